#include "HistoryService.h"

#include "IniProfile.h"
#include "NameText.h"
#include "Notifier.h"
#include "TimeText.h"

#include <QDir>
#include <QFileInfo>

namespace korval {

namespace {

const QByteArray Section = QByteArrayLiteral("History");
const QByteArray CallLogFileKey = QByteArrayLiteral("CallLogFile");
const QByteArray NotificationsKey = QByteArrayLiteral("Notifications");

} // namespace

THistoryService::THistoryService(QString settingsFile, TTrayIcon *tray, QObject *parent)
    : QObject(parent)
    , FSettingsFile(std::move(settingsFile))
    , FNotifier(std::make_unique<TNotifier>(tray))
{
    const TIniFile ini(FSettingsFile);
    FCallLogFile = ini.ReadBool(Section, CallLogFileKey, false);
    FNotifications = ini.ReadBool(Section, NotificationsKey, false);
    if (FCallLogFile)
        FLine.AddLoggedCalls(TCallLogFile(CallLogPath()).Load(TLineHistory::MaxCalls));

    connect(&FLine, &TLineHistory::CallStarted, this, [this](int channel, const QByteArray &user) {
        if (FNotifications)
            FNotifier->Notify(OnlineText(channel, user));
    });
    connect(&FLine, &TLineHistory::CallEnded, this, [this](const TCall &call) {
        if (FCallLogFile) {
            QString error;
            if (!TCallLogFile(CallLogPath()).Append(call, &error))
                emit CallLogError(error);
        }
        if (FNotifications && call.Ended != TCallEnd::HungUpHere)
            FNotifier->Notify(DroppedText(call));
    });
}

THistoryService::~THistoryService() = default;

// The switch takes the new value before the write: the user asked for it,
// and it holds for this run even when the file cannot keep it.
void THistoryService::SetCallLogFile(bool on)
{
    FCallLogFile = on;
    TIniFile(FSettingsFile).WriteBool(Section, CallLogFileKey, on);
}

void THistoryService::SetNotifications(bool on)
{
    FNotifications = on;
    TIniFile(FSettingsFile).WriteBool(Section, NotificationsKey, on);
}

QString THistoryService::CallLogPath() const
{
    return QFileInfo(FSettingsFile).absoluteDir().filePath(QStringLiteral("KORVALCALLS.CSV"));
}

QString THistoryService::OnlineText(int channel, const QByteArray &user)
{
    return QStringLiteral("%1 online on channel %2").arg(NameText(user)).arg(channel + 1);
}

QString THistoryService::DroppedText(const TCall &call)
{
    return QStringLiteral("Line to %1 dropped after %2")
        .arg(NameText(call.User), DurationText(std::max<qint64>(call.DurationSeconds(), 0)));
}

} // namespace korval
