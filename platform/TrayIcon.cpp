#include "TrayIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace korval {

namespace {

// The notification area of the old shell kept 64 UTF-16 units including
// the terminating zero; tips are cut the same way everywhere.
constexpr qsizetype MaxTipLength = 63;

} // namespace

TTrayIcon::TTrayIcon(QObject *parent)
    : QObject(parent), FTray(new QSystemTrayIcon(this))
{
    connect(FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A single click (Trigger) and the right button have no handler here;
                // the context menu is opened by QSystemTrayIcon itself.
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit DblClick();
            });
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::IsAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetIcon(const QIcon &icon)
{
    FIcon = icon;
    FTray->setIcon(icon);
    UpdateVisible();
}

void TTrayIcon::SetHint(const QString &hint)
{
    if (hint == FHint)
        return;
    FHint = hint;
    FTray->setToolTip(ShownTip(hint));
}

QString TTrayIcon::ShownTip(const QString &hint)
{
    QString tip = hint.left(hint.indexOf(u'|')); // left(-1) is the whole text
    if (tip.size() > MaxTipLength) {
        qsizetype length = MaxTipLength;
        // Never keep half of a surrogate pair.
        if (tip.at(length - 1).isHighSurrogate())
            --length;
        tip.truncate(length);
    }
    return tip;
}

void TTrayIcon::SetPopupMenu(QMenu *menu)
{
    if (FPopupMenu)
        disconnect(FPopupMenu, &QObject::destroyed, this, nullptr);
    FPopupMenu = menu;
    if (menu) {
        // The menu belongs to the window; forget it if it goes first.
        connect(menu, &QObject::destroyed, this, [this] { FPopupMenu = nullptr; });
    }
    (void)0;
}

void TTrayIcon::SetActive(bool active)
{
    FActive = active;
    UpdateVisible();
}

void TTrayIcon::UpdateVisible()
{
    // QSystemTrayIcon refuses to show without a picture. A tray that appears
    // after show() is picked up by Qt itself (xcb re-docks on the tray
    // manager's announcement), so showing once is enough.
    FTray->setVisible(FActive && !FIcon.isNull());
}

} // namespace korval
