#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>

namespace korval {

// A label that opens its link with the desktop's URL handler when the left
// mouse button is pressed on it (on pressing, not on release). Blue and
// underlined in its parent's font, with the hand pointer; the colour stays
// the same after a visit, and whether the opening worked is not looked at.
// Tests observe the opening with QDesktopServices::setUrlHandler.
class TLinkLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString link READ Link WRITE SetLink)

public:
    explicit TLinkLabel(QWidget *parent = nullptr);

    // The address opened; the caption when empty. Without a scheme a web
    // address is assumed, as the shell does with "www." names.
    const QString &Link() const { return FLink; }
    void SetLink(const QString &link) { FLink = link; }
    QUrl Url() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString FLink;
};

} // namespace korval
