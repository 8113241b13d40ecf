/*
 * Passes what the line history reports on to the log file and the desktop. The handlers look up
 * the switches when a signal comes, so a changed switch counts from the next event on. The log's
 * size is taken at construction, before this service appends anything, and the later load reads
 * only up to it.
 */
#include "HistoryService.h"

#include "settings.h"
#include "NameText.h"
#include "Notifier.h"
#include "TimeText.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace korval {

THistoryService::THistoryService(TSettings &settings, TTrayIcon *tray, QObject *parent)
    : QObject(parent)
    , FSettings(settings)
    , FNotifier(std::make_unique<TNotifier>(tray))
{
    // A stat, not a read: the reading waits for LoadCallLog.
    FCallLogSize = QFileInfo(CallLogPath()).size();

    // Changes only: a call found up at start-up or after a reconnect is none.
    connect(&FLine, &TLineHistory::CallStarted, this, [this](int channel, const QByteArray &user, bool seenComingUp) {
        if (seenComingUp && Notifications())
            FNotifier->Notify(OnlineText(channel, user));
    });
    connect(&FLine, &TLineHistory::CallEnded, this, [this](const TCall &call) {
        if (CallLogFile()) {
            QString error;
            // A failed append is only reported: the call stays in the history, and the
            // notification below still goes out.
            if (!TCallLogFile(CallLogPath()).Append(call, &error))
                emit CallLogError(error);
        }
        // A call lost with the server was told of as contact lost.
        if (Notifications() && call.Ended == TCallEnd::EndedByServer)
            FNotifier->Notify(DroppedText(call));
    });
    connect(&FLine, &TLineHistory::ContactLost, this, [this] {
        if (Notifications())
            FNotifier->Notify(ContactLostText());
    });
}

THistoryService::~THistoryService() = default;

void THistoryService::LoadCallLog()
{
    // The exchange comes first, so a call made with the switch off also uses up the one load;
    // turning the switch on later and calling again reads nothing.
    if (std::exchange(FCallLogLoaded, true) || !CallLogFile())
        return;
    QString error;
    // With 4000 bytes at construction and 80 appended since, only the first 4000 are read: the
    // call in those 80 came from FLine itself and would otherwise be listed twice.
    FLine.AddLoggedCalls(TCallLogFile(CallLogPath()).LoadUpTo(FCallLogSize, TLineHistory::MaxCalls, nullptr, &error));
    if (!error.isEmpty())
        emit CallLogError(error);
}

bool THistoryService::CallLogFile() const
{
    return FSettings.CallLogFile();
}

bool THistoryService::Notifications() const
{
    return FSettings.Notifications();
}

void THistoryService::SetCallLogFile(bool on)
{
    FSettings.SetCallLogFile(on);
}

void THistoryService::SetNotifications(bool on)
{
    FSettings.SetNotifications(on);
}

void THistoryService::NotifyCommandFailed(const QString &text)
{
    FNotifier->Notify(text);
}

QString THistoryService::CallLogPath() const
{
    return QFileInfo(FSettings.IniFileName).absoluteDir().filePath(QStringLiteral("KORVALCALLS.CSV"));
}

QString THistoryService::OnlineText(int channel, const QByteArray &user)
{
    return tr("%1 online on channel %2").arg(NameText(user)).arg(channel + 1);
}

QString THistoryService::DroppedText(const TCall &call)
{
    // A clock set back during the call can put its end before its start; a duration of -5 seconds
    // is then told as zero.
    return tr("Line to %1 dropped after %2")
        .arg(NameText(call.User), DurationText(std::max<qint64>(call.DurationSeconds(), 0)));
}

QString THistoryService::ContactLostText()
{
    return tr("Lost contact with the line server");
}

} // namespace korval
