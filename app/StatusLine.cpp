#include "StatusLine.h"

#include "PlainText.h"

#include <QResizeEvent>

#include <utility>

TStatusLine::TStatusLine(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Its text never widens the fixed-size window: the line takes the room
    // the window gives it, and the text is cut to that.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(1);
    FExpire.setSingleShot(true);
    connect(&FExpire, &QTimer::timeout, this, &TStatusLine::ClearMessage);
}

QString TStatusLine::OneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line.simplified();
}

void TStatusLine::ShowMessage(const QString &text)
{
    const QString before = std::exchange(FMessage, OneLine(text));
    // A tooltip is taken as markup when it looks like it.
    setToolTip(FMessage.isEmpty() ? QString() : korval::PlainTextMarkup(FMessage));
    setAccessibleDescription(FMessage);
    Fit();
    if (FMessage.isEmpty())
        FExpire.stop();
    else
        FExpire.start(FShowFor);
    if (FMessage != before)
        emit MessageChanged();
}

void TStatusLine::ClearMessage()
{
    ShowMessage(QString());
}

void TStatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void TStatusLine::Fit()
{
    const int room = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
    setText(fontMetrics().elidedText(FMessage, Qt::ElideRight, std::max(room, 0)));
}
