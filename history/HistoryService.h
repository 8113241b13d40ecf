#pragma once

#include "LineHistory.h"

#include <QObject>
#include <QString>

#include <memory>

class TSettings;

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
// the history by LoadCallLog. With notifications on, the desktop hears when a
// channel comes online ("alice online on channel 1"; not for a call already
// up at start-up or when the line is opened again), when the server ends a
// call ("Line to alice dropped after 0:12:30"; never for a hang-up given
// here) and when contact with the server is lost while a call is up ("Lost
// contact with the line server"; the call is not called dropped, and when the
// server is back and the call still up, nothing more is said), once per
// change at most.
class THistoryService : public QObject
{
    Q_OBJECT

public:
    // settings: where the switches are kept (and the log file beside it);
    // it outlives the service. tray: for the fallback message (may be null).
    // Reads no call log: only the log file's size, for LoadCallLog.
    THistoryService(TSettings &settings, TTrayIcon *tray, QObject *parent = nullptr);
    ~THistoryService() override;

    // Reads the last calls of the log file back into Line(), below the calls
    // of this run; meant for once the window has first been painted, since
    // a long log takes a while. Reads only what the file held when the
    // service was made, so a call this run has logged since is not read
    // back a second time. Nothing with the call log file off, nor after the
    // first time. A log that cannot be read (or is no file) is told through
    // CallLogError.
    void LoadCallLog();

    TLineHistory &Line() { return FLine; }
    const TLineHistory &Line() const { return FLine; }

    bool CallLogFile() const;
    bool Notifications() const;
    // Each switch is stored at once; throws korval::TIniWriteError (naming
    // the file) when it cannot be. The new value holds for the run either
    // way: the user asked for it, and only keeping it failed.
    void SetCallLogFile(bool on);
    void SetNotifications(bool on);

    // A Dial or Hangup the user gave did not go through, and the window is
    // out of sight: the desktop is told whatever the notifications switch
    // says. The switch is about what the line does by itself; this answers
    // a command the user gave from the tray and is waiting on.
    void NotifyCommandFailed(const QString &text);

    QString CallLogPath() const;
    TSettings &Settings() const { return FSettings; }

    // The texts of the notifications.
    static QString OnlineText(int channel, const QByteArray &user);
    static QString DroppedText(const TCall &call);
    static QString ContactLostText();

signals:
    // The log file could not be read back, or a finished call not appended.
    void CallLogError(const QString &text);

private:
    TSettings &FSettings;
    TLineHistory FLine;
    std::unique_ptr<TNotifier> FNotifier;
    qint64 FCallLogSize = 0; // when the service was made
    bool FCallLogLoaded = false;
};

} // namespace korval
