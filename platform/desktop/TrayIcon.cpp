#include "TrayIcon.h"

#include "PlainText.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QMenu>
#include <QSystemTrayIcon>

namespace korval {

namespace {

// Tray tips held 63 UTF-16 units (64 with the terminating zero) where the
// program began; they are cut the same way on every desktop.
constexpr qsizetype MaxTipLength = 63;

} // namespace

TTrayIcon::TTrayIcon(QObject *parent)
    : QObject(parent), FTray(new QSystemTrayIcon(this))
{
    // Asked now, as Qt has just asked it for the QSystemTrayIcon: a watcher
    // that came later would not change Qt's choice either.
    StatusNotifierHost();
    connect(FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The right button is QSystemTrayIcon's (the context menu).
                // A single click in an XEmbed tray is the first half of a
                // double click, and does nothing by itself.
                if (reason == QSystemTrayIcon::DoubleClick) {
                    emit DblClick();
                    emit Activated();
                } else if (reason == QSystemTrayIcon::Trigger && StatusNotifierHost()) {
                    emit Activated();
                }
            });
}

TTrayIcon::~TTrayIcon() = default;

bool TTrayIcon::IsAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetIcon(const QIcon &icon)
{
    // The same picture again (every offline tick) costs the tray nothing.
    if (!FIcon.isNull() && icon.cacheKey() == FIcon.cacheKey())
        return;
    FIcon = icon;
    FTray->setIcon(icon);
    UpdateVisible();
}

void TTrayIcon::SetHint(const QString &hint)
{
    if (hint == FHint)
        return;
    FHint = hint;
    FTray->setToolTip(TipMarkup(ShownTip(hint)));
}

QString TTrayIcon::TipMarkup(const QString &tip)
{
    if (tip.isEmpty())
        return tip;
    // Both kinds of tray take the tip as markup when it looks like markup:
    // Qt's own tip window guesses, and a StatusNotifier host reads markup. A
    // user name like "<b>x</b>" is shown as it stands either way.
    return StatusNotifierHost() ? tip.toHtmlEscaped() : PlainTextMarkup(tip);
}

bool TTrayIcon::StatusNotifierHost()
{
    // Qt takes the D-Bus StatusNotifier tray when the watcher says a host is
    // registered, read through the watcher's introspection as here (a
    // watcher that does not declare the property there gets the XEmbed
    // tray), and decides so once; so do we.
    static const bool host = [] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        const QDBusInterface tray(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
        return tray.isValid() && tray.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return host;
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

void TTrayIcon::ShowMessage(const QString &title, const QString &text)
{
    // Qt's own balloon shows both texts as plain text; a StatusNotifier tray
    // passes them to the desktop's notification service.
    if (IsAvailable())
        FTray->showMessage(title, text, FIcon);
}

void TTrayIcon::SetAccessibleName(const QString &name)
{
    FAccessibleName = name;
    ApplyAccessibleName();
}

void TTrayIcon::ApplyAccessibleName()
{
    // QSystemTrayIcon has no accessible name of its own. In an XEmbed tray
    // the icon is a small widget of Qt's (one per icon, and the program has
    // one). Once embedded it is no top-level window of ours any more, so
    // Qt's accessibility bridge does not reach it; the tray host does, and
    // reads the window's title. It gets the name both ways. A StatusNotifier
    // host reads the icon's tooltip itself.
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
            widget->setAccessibleName(FAccessibleName);
            widget->setWindowTitle(FAccessibleName);
        }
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
    FTray->setContextMenu(menu);
}

void TTrayIcon::SetActive(bool active)
{
    FActive = active;
    UpdateVisible();
}

void TTrayIcon::UpdateVisible()
{
    // QSystemTrayIcon shows nothing without a picture, only a warning. A tray
    // that appears after show() is picked up by Qt itself (on xcb it docks
    // when the tray manager announces itself), so showing once is enough.
    FTray->setVisible(FActive && !FIcon.isNull());
    ApplyAccessibleName();
}

} // namespace korval
