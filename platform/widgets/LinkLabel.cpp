/*
 * Shows a clickable caption and passes its address to the desktop on a left press; other buttons
 * keep QLabel's handling.
 */
#include "LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace korval {

TLinkLabel::TLinkLabel(QWidget *parent)
    : QLabel(parent)
{
    // Markup in the caption is shown as typed, so the reader sees the same characters that Url()
    // falls back on.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Only these attributes are the label's own; family and size follow the parent.
    QFont font;
    font.setUnderline(true);
    setFont(font);
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(Qt::blue));
    setPalette(palette);
}

QUrl TLinkLabel::Url() const
{
    return QUrl::fromUserInput(FLink.isEmpty() ? text() : FLink);
}

void TLinkLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    QDesktopServices::openUrl(Url());
}

} // namespace korval
