#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

#include <chrono>

// The line beneath the channel panels where the window tells what became of
// a command: one line of plain text for a while, then empty again. A text
// too long for the line is cut with an ellipsis; the tooltip holds all of it.
// The text may come from the server: it is never taken as markup, and line
// breaks and other control characters show as blanks.
class TStatusLine : public QLabel
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultShowFor{10000};

    explicit TStatusLine(QWidget *parent = nullptr);

    // Shows text for ShowFor(), in place of whatever showed.
    void ShowMessage(const QString &text);
    void ClearMessage();
    // The whole text shown (not cut); empty when nothing is.
    const QString &Message() const { return FMessage; }

    std::chrono::milliseconds ShowFor() const { return FShowFor; }
    void SetShowFor(std::chrono::milliseconds showFor) { FShowFor = showFor; }

    // Text as one line: control characters as blanks, runs of blanks as one.
    static QString OneLine(const QString &text);

signals:
    // A message came or went.
    void MessageChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Fit();

    QString FMessage;
    QTimer FExpire;
    std::chrono::milliseconds FShowFor = DefaultShowFor;
};
