#pragma once

// The D-Bus side of a StatusNotifier tray, for tests on a bus of their own
// (PrivateBus.h): a watcher with a host registered, which is what makes Qt
// take its StatusNotifier tray, and the calls a tray host makes on an item.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>

class TWatcherService;

// Registers as org.kde.StatusNotifierWatcher, says a host is registered,
// and records every RegisterStatusNotifierItem. Qt asks the watcher with
// blocking calls from its GUI thread, so the watcher answers from a thread
// of its own.
class TStatusNotifierWatcher
{
public:
    TStatusNotifierWatcher();
    ~TStatusNotifierWatcher();

    // Connects to the bus and takes the watcher's name; false when either
    // fails.
    bool Start(const QString &busAddress);

    // What each RegisterStatusNotifierItem named, in order.
    QStringList Registrations() const;
    // The items registered and still on the bus, as the watcher's property
    // lists them: "SERVICE/PATH".
    QStringList Items() const;

private:
    QThread FThread;
    TWatcherService *FService = nullptr;
};

// One entry of an item's menu (com.canonical.dbusmenu's layout).
struct TDBusMenuEntry
{
    int Id = -1;
    QVariantMap Properties;
    QList<TDBusMenuEntry> Children;

    // The label without its mnemonic mark ("_Dial" is "Dial").
    QString Label() const;
    bool IsSeparator() const;
};

// A StatusNotifier item as a tray host reaches it. Every call waits for its
// reply with the event loop running: the item may be served by this very
// thread. A failed call gives an empty value and says why in LastError().
class TStatusNotifierItem
{
public:
    // entry: as the watcher lists it, "SERVICE/PATH".
    TStatusNotifierItem(const QDBusConnection &bus, const QString &entry);

    QVariant Property(const QString &name) const;
    QString Title() const { return Property(QStringLiteral("Title")).toString(); }
    // The pictures of IconPixmap, in the order the item gives them.
    QList<QImage> IconPixmap() const;
    // ToolTip's title: the tip.
    QString ToolTipTitle() const;

    // A left click in the host; false when the call fails.
    bool Activate(int x = 0, int y = 0) const;

    // The menu's layout from its root; an entry with Id -1 when it cannot be
    // had.
    TDBusMenuEntry MenuLayout() const;
    // The host is about to show the submenu (0: the menu itself).
    bool MenuAboutToShow(int id) const;
    // The user chose the entry.
    bool MenuClicked(int id) const;

    const QString &LastError() const { return FLastError; }

private:
    QDBusMessage Call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments) const;
    QString MenuPath() const;

    QDBusConnection FBus;
    QString FService;
    QString FPath;
    mutable QString FLastError;
};
