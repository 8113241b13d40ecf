#pragma once

#include "LineHistory.h"

#include <QObject>
#include <QString>

#include <memory>

namespace korval {

class TNotifier;
class TTrayIcon;

// What the History window stands for, alive from start-up whether the
// window is open or not: the line's history, the call log file and the
// desktop notifications, with their two switches in section "History" of the
// settings file ("CallLogFile" and "Notifications", 1 or 0, both off on a new
// install).
//
// With the call log file on, every finished call is appended to
// KORVALCALLS.CSV beside the settings file, and the file is read back into
// the history at start-up. With notifications on, the desktop hears when a
// channel comes online ("alice online on channel 1") and when a call ends
// that this program did not hang up ("Line to alice dropped after 0:12:30");
// never for a hang-up given here, and once per change at most.
class THistoryService : public QObject
{
    Q_OBJECT

public:
    // settingsFile: KORVALRC.INI's full path; tray: for the fallback message
    // (may be null). With the call log file on, reads it back into Line().
    THistoryService(QString settingsFile, TTrayIcon *tray, QObject *parent = nullptr);
    ~THistoryService() override;

    TLineHistory &Line() { return FLine; }
    const TLineHistory &Line() const { return FLine; }

    bool CallLogFile() const { return FCallLogFile; }
    bool Notifications() const { return FNotifications; }
    // Each switch is stored at once; throws korval::TIniWriteError (naming
    // the file) when it cannot be. The new value holds for the run either
    // way: the user asked for it, and only keeping it failed.
    void SetCallLogFile(bool on);
    void SetNotifications(bool on);

    QString CallLogPath() const;
    const QString &SettingsFile() const { return FSettingsFile; }

    // The texts of the notifications.
    static QString OnlineText(int channel, const QByteArray &user);
    static QString DroppedText(const TCall &call);

signals:
    // A finished call could not be appended to the log file.
    void CallLogError(const QString &text);

private:
    QString FSettingsFile;
    TLineHistory FLine;
    std::unique_ptr<TNotifier> FNotifier;
    bool FCallLogFile = false;
    bool FNotifications = false;
};

} // namespace korval
