#include "Notifier.h"

#include "TrayIcon.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

// A service that hangs must not hold back the notifications for long.
constexpr int CapabilitiesTimeoutMs = 5000;
// Notifications are rare; this many waiting means the service is stuck.
constexpr qsizetype MaxWaiting = 16;

// Nobody on the bus takes notifications: the name has no owner and nothing
// could be started for it, or the bus went away.
bool NoService(const QDBusError &error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

// Reads the same as plain text and as markup.
bool SameAsMarkup(const QString &text)
{
    return text.toHtmlEscaped() == text;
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

void TNotifier::Notify(const QString &summary, const QString &body)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        Fallback(summary, body);
        return;
    }
    if (FMarkup != TMarkup::Unknown && FMarkup != TMarkup::Asking) {
        Send(summary, body);
        return;
    }
    if (SameAsMarkup(body) && FWaiting.isEmpty()) {
        Send(summary, body);
        return;
    }
    // Sent escaped to a service that shows plain text, "&" would read
    // "&amp;"; sent as it stands to one that reads markup, a name could
    // bring its own. So the body waits until the service has said which.
    if (FWaiting.size() == MaxWaiting)
        FWaiting.removeFirst();
    FWaiting.append({summary, body});
    if (FMarkup == TMarkup::Unknown)
        AskCapabilities();
}

void TNotifier::AskCapabilities()
{
    FMarkup = TMarkup::Asking;
    const QDBusMessage message = QDBusMessage::createMethodCall(Service, ObjectPath, Service,
                                                                QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(message, CapabilitiesTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        const QList<TWaiting> waiting = std::exchange(FWaiting, {});
        if (reply.isError() && NoService(reply.error())) {
            // Asked again with the next notification: a service may come.
            FMarkup = TMarkup::Unknown;
            for (const TWaiting &w : waiting)
                Fallback(w.Summary, w.Body);
            return;
        }
        if (reply.isError())
            FMarkup = TMarkup::Unanswered;
        else
            FMarkup = reply.value().contains(QStringLiteral("body-markup")) ? TMarkup::Markup : TMarkup::Plain;
        for (const TWaiting &w : waiting)
            Send(w.Summary, w.Body);
    });
}

void TNotifier::Send(const QString &summary, const QString &body)
{
    // The summary is plain text to every service; only the body may be read
    // as markup.
    QDBusMessage message = QDBusMessage::createMethodCall(Service, ObjectPath, Service, QStringLiteral("Notify"));
    message << AppName << uint(0) << AppId << summary << (FMarkup == TMarkup::Plain ? body : body.toHtmlEscaped())
            << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), AppId}} << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, summary, body](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError() && NoService(call->error()))
            Fallback(summary, body);
    });
}

void TNotifier::Fallback(const QString &summary, const QString &body)
{
    if (FFallback)
        FFallback(summary, body);
    else if (FTray)
        FTray->ShowMessage(summary, body);
}

} // namespace korval
