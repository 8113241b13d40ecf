/*
 * Plays the tray's side of the StatusNotifier protocol over D-Bus: one object owns the watcher's
 * name and collects registrations, another makes a host's calls on an item. The bus object lives
 * in a thread of its own, and its lists are shared with the test's thread under a mutex. Until
 * Start() has run, the lists read as empty. An entry from Items() is what TStatusNotifierItem
 * splits into service and path; its calls then go through Call(), which runs a local event loop
 * until the reply comes. Pictures() and MenuEntry() unpack the nested values of those replies.
 */
#include "StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

namespace {

// TWatcherService repeats this name as a literal in its class info, where moc takes no constant;
// the two must stay the same.
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// Stands in wherever only a service is named: in a registration by bus name and in an item entry
// without a path.
const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");

} // namespace

// The watcher's object on the bus. Its properties are declared in its
// introspection data, as a real watcher's are: Qt reads them through it.
class TWatcherService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.kde.StatusNotifierWatcher\">\n"
                "    <method name=\"RegisterStatusNotifierItem\">\n"
                "      <arg name=\"service\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"RegisterStatusNotifierHost\">\n"
                "      <arg name=\"service\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>\n"
                "    <property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>\n"
                "    <signal name=\"StatusNotifierItemRegistered\">\n"
                "      <arg type=\"s\"/>\n"
                "    </signal>\n"
                "    <signal name=\"StatusNotifierItemUnregistered\">\n"
                "      <arg type=\"s\"/>\n"
                "    </signal>\n"
                "    <signal name=\"StatusNotifierHostRegistered\"/>\n"
                "  </interface>\n")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    // The name is given up before the object, so no client finds the name with nothing behind it.
    // Qt keeps named connections for the whole process, so without the disconnect a later watcher
    // would be handed this one, whatever address it asked for.
    ~TWatcherService() override
    {
        if (!FBus.isConnected())
            return;
        FBus.unregisterService(WatcherService);
        FBus.unregisterObject(WatcherPath);
        QDBusConnection::disconnectFromBus(FBus.name());
    }

    // In the watcher's thread.
    Q_INVOKABLE bool Open(const QString &address)
    {
        FBus = QDBusConnection::connectToBus(address, QStringLiteral("korval-test-statusnotifierwatcher"));
        if (!FBus.isConnected())
            return false;
        // Starts without an item to watch; RegisterStatusNotifierItem adds each owner. Made here
        // and not in a constructor, so that it belongs to the watcher's thread and Forget runs
        // there.
        FGone = new QDBusServiceWatcher(QString(), FBus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(FGone, &QDBusServiceWatcher::serviceUnregistered, this, &TWatcherService::Forget);
        // The object goes up before the name: a client that reacts to the name's appearance must
        // find the object answering. If the object cannot be registered, the name is not asked
        // for.
        return FBus.registerObject(WatcherPath, this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                       | QDBusConnection::ExportAllProperties)
            && FBus.registerService(WatcherService);
    }

    // Called from both sides, by the bus in the watcher's thread and by Items() in the caller's,
    // hence a copy taken under the lock.
    QStringList RegisteredStatusNotifierItems() const
    {
        const QMutexLocker lock(&FMutex);
        return FItems;
    }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    QStringList Registrations() const
    {
        const QMutexLocker lock(&FMutex);
        return FRegistrations;
    }

public slots:
    // Qt fills the trailing message parameter with the call itself; it is no argument on the bus.
    // From caller ":1.7", "/Tray" becomes ":1.7/Tray"; the bus name "org.example.App" becomes
    // "org.example.App/StatusNotifierItem".
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // A path names an object of the caller; a bus name, that service's
        // item at the usual path.
        const bool path = service.startsWith(QLatin1Char('/'));
        const QString owner = path ? message.service() : service;
        const QString item = owner + (path ? service : ItemPath);
        {
            const QMutexLocker lock(&FMutex);
            // The log keeps repeats, the item list does not: registering the same item twice gives
            // two registrations and one item.
            FRegistrations << service;
            if (!FItems.contains(item))
                FItems << item;
        }
        // The lock is released by now. A slot connected directly to the signal could read the item
        // list, and the mutex is not recursive.
        FGone->addWatchedService(owner);
        emit StatusNotifierItemRegistered(item);
    }

    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    // Runs when a watched name leaves the bus. The slash in the prefix keeps ":1.7" from taking
    // the items of ":1.70" along. The items are gathered first because the list must not change
    // while it is iterated, and announced after the lock is released.
    void Forget(const QString &owner)
    {
        QStringList gone;
        {
            const QMutexLocker lock(&FMutex);
            for (const QString &item : std::as_const(FItems))
                if (item.startsWith(owner + QLatin1Char('/')))
                    gone << item;
            for (const QString &item : std::as_const(gone))
                FItems.removeAll(item);
        }
        FGone->removeWatchedService(owner);
        for (const QString &item : std::as_const(gone))
            emit StatusNotifierItemUnregistered(item);
    }

    QDBusConnection FBus{QString()};
    QDBusServiceWatcher *FGone = nullptr;
    // Guards both lists below: the watcher's thread writes them, the test's thread reads them.
    mutable QMutex FMutex;
    QStringList FRegistrations;
    QStringList FItems;
};

TStatusNotifierWatcher::TStatusNotifierWatcher()
{
    FThread.setObjectName(QStringLiteral("StatusNotifierWatcher"));
}

TStatusNotifierWatcher::~TStatusNotifierWatcher()
{
    // The service is deleted in its own thread, where its child and its bus calls live, and before
    // quit(): with no event loop left, the blocking call would never return. For the same reason
    // the destructor must not run in FThread.
    if (FService)
        QMetaObject::invokeMethod(FService, [service = FService] { delete service; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

// Works once per object: FService is set even when Open fails, so a second call returns false
// without trying again.
bool TStatusNotifierWatcher::Start(const QString &busAddress)
{
    if (FService)
        return false;
    FThread.start();
    FService = new TWatcherService;
    FService->moveToThread(&FThread);
    bool opened = false;
    // Blocks until Open has run in the watcher's thread, so the result is written before it is
    // read, and a true return means the name is already taken.
    QMetaObject::invokeMethod(FService, "Open", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, busAddress));
    return opened;
}

QStringList TStatusNotifierWatcher::Registrations() const
{
    return FService ? FService->Registrations() : QStringList();
}

QStringList TStatusNotifierWatcher::Items() const
{
    return FService ? FService->RegisteredStatusNotifierItems() : QStringList();
}

namespace {

// IconPixmap's pictures: a(iiay), each pixel ARGB in network byte order.
QList<QImage> Pictures(const QDBusArgument &argument)
{
    // Reads from the argument's current position and leaves it after the array, so ToolTipTitle
    // can go on with the fields behind it.
    QList<QImage> pictures;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> data;
        argument.endStructure();
        // A picture of 22 by 22 needs 1936 bytes. One that does not add up becomes a null image
        // instead of being skipped, so positions in the list still match the item's. Widening
        // before the product keeps large sizes from overflowing int.
        if (width <= 0 || height <= 0 || data.size() != qsizetype(width) * height * 4) {
            pictures << QImage();
            continue;
        }
        QImage picture(width, height, QImage::Format_ARGB32);
        const auto *pixel = reinterpret_cast<const uchar *>(data.constData());
        // Taken byte by byte, so the machine's byte order does not matter: FF 10 20 30 is alpha
        // FF, red 10, green 20, blue 30.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += 4)
                picture.setPixel(x, y, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
        pictures << picture;
    }
    argument.endArray();
    return pictures;
}

// An entry is (ia{sv}av): id, properties, children. Each child is a variant around another such
// structure, hence the recursion. The fields must be read in this order.
TDBusMenuEntry MenuEntry(const QDBusArgument &argument)
{
    TDBusMenuEntry entry;
    argument.beginStructure();
    argument >> entry.Id >> entry.Properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.Children << MenuEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

} // namespace

QString TDBusMenuEntry::Label() const
{
    const QString label = Properties.value(QStringLiteral("label")).toString();
    QString shown;
    // "_Dial" gives "Dial", "a__b" gives "a_b" and "___x" gives "_x"; a single underscore at the
    // end is dropped.
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == u'_') {
            // "__" is an underscore; a single one marks the mnemonic.
            if (i + 1 < label.size() && label.at(i + 1) == u'_')
                shown += label.at(++i);
            continue;
        }
        shown += label.at(i);
    }
    return shown;
}

bool TDBusMenuEntry::IsSeparator() const
{
    return Properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
}

TStatusNotifierItem::TStatusNotifierItem(const QDBusConnection &bus, const QString &entry)
    : FBus(bus)
{
    // A bus name holds no slash, so the first one starts the path: ":1.7/StatusNotifierItem"
    // splits into ":1.7" and "/StatusNotifierItem".
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    FService = slash < 0 ? entry : entry.left(slash);
    FPath = slash < 0 ? ItemPath : entry.mid(slash);
}

QDBusMessage TStatusNotifierItem::Call(const QString &path, const QString &interface, const QString &method,
                                       const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(FService, path, interface, method);
    message.setArguments(arguments);
    // D-Bus gives up after 10 seconds and delivers that as an error reply; the 15-second timer
    // below only ends the loop if even this does not arrive.
    const QDBusPendingCall pending = FBus.asyncCall(message, 10000);
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        // The reply may have come since the check above; then there is nothing to wait for.
        if (!watcher.isFinished())
            loop.exec();
    }
    if (!pending.isFinished()) {
        FLastError = QStringLiteral("no reply to ") + method;
        return {};
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        FLastError = method + QStringLiteral(": ") + reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    // Cleared on success, so LastError() speaks of the latest call only.
    FLastError.clear();
    return reply;
}

QVariant TStatusNotifierItem::Property(const QString &name) const
{
    const QDBusMessage reply = Call(FPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {ItemInterface, name});
    if (reply.arguments().isEmpty())
        return {};
    // Get answers with a variant, which Qt hands over wrapped in a QDBusVariant; callers get the
    // value inside.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QList<QImage> TStatusNotifierItem::IconPixmap() const
{
    const QVariant pictures = Property(QStringLiteral("IconPixmap"));
    // Qt leaves a structured type it has no registered class for as a QDBusArgument. A failed call
    // gives an invalid value, which stops here too.
    if (!pictures.canConvert<QDBusArgument>())
        return {};
    return Pictures(pictures.value<QDBusArgument>());
}

QString TStatusNotifierItem::ToolTipTitle() const
{
    // (sa(iiay)ss): icon name, pictures, title, text.
    const QVariant tip = Property(QStringLiteral("ToolTip"));
    if (!tip.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = tip.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // Read only to get past the pictures: the fields come in sequence, and the title lies behind
    // them.
    Pictures(argument);
    argument >> title >> text;
    argument.endStructure();
    return title;
}

bool TStatusNotifierItem::Activate(int x, int y) const
{
    return Call(FPath, ItemInterface, QStringLiteral("Activate"), {x, y}).type() == QDBusMessage::ReplyMessage;
}

QString TStatusNotifierItem::MenuPath() const
{
    return Property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

TDBusMenuEntry TStatusNotifierItem::MenuLayout() const
{
    const QString path = MenuPath();
    if (path.isEmpty())
        return {};
    // Asks from entry 0, the root, to depth -1, the whole tree, with no property names, which
    // means all of them. The reply holds the layout's revision first, then the layout.
    const QDBusMessage reply =
        Call(path, MenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.arguments().size() < 2)
        return {};
    return MenuEntry(reply.arguments().at(1).value<QDBusArgument>());
}

// True means the item answered; the answer itself, whether the menu needs an update, is not looked
// at.
bool TStatusNotifierItem::MenuAboutToShow(int id) const
{
    const QString path = MenuPath();
    return !path.isEmpty()
        && Call(path, MenuInterface, QStringLiteral("AboutToShow"), {id}).type() == QDBusMessage::ReplyMessage;
}

bool TStatusNotifierItem::MenuClicked(int id) const
{
    const QString path = MenuPath();
    // Event takes (isvu), so the data must be wrapped as a variant and the timestamp be unsigned,
    // or the signature would not match.
    return !path.isEmpty()
        && Call(path, MenuInterface, QStringLiteral("Event"),
                {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
                   .type()
               == QDBusMessage::ReplyMessage;
}

#include "StatusNotifierWatcher.moc"
