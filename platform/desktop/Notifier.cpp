#include "Notifier.h"

#include "TrayIcon.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace korval {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString AppName = QStringLiteral("KORVAL Remote Control");
// The icon by name and the menu entry it belongs to, as the desktop looks
// them up.
const QString AppId = QStringLiteral("org.example.KorvalRemote");

// Nobody on the bus takes notifications: the name has no owner and nothing
// could be started for it, or the bus went away.
bool NoService(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

TNotifier::TNotifier(TTrayIcon *tray, QObject *parent)
    : QObject(parent)
    , FTray(tray)
{
}

TNotifier::~TNotifier() = default;

void TNotifier::SetFallback(TFallback fallback)
{
    FFallback = std::move(fallback);
}

void TNotifier::Notify(const QString &text)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        Fallback(text);
        return;
    }
    // The summary is plain text to every service; a body might be read as
    // markup, so there is none.
    QDBusMessage message = QDBusMessage::createMethodCall(Service, ObjectPath, Service, QStringLiteral("Notify"));
    message << AppName << uint(0) << AppId << text << QString() << QStringList()
            << QVariantMap{{QStringLiteral("desktop-entry"), AppId}} << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError() && NoService(call->error()))
            Fallback(text);
    });
}

void TNotifier::Fallback(const QString &text)
{
    if (FFallback)
        FFallback(text);
    else if (FTray)
        FTray->ShowMessage(text, QString());
}

} // namespace korval
