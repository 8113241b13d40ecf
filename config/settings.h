#pragma once

#include "IniProfile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The owner of the settings file, KORVALRC.INI: every part of the program
// that keeps something there reads and writes it through here.
//
//   "Settings"      Pipename, Intervall, Sound: the public fields below, for
//                   the dialog and the window; only Save stores them.
//                   ReconnectSeconds: read only (no control sets it).
//   "LastUser"      the user selected at exit, for the next start.
//   "History"       the History window's switches CallLogFile and
//                   Notifications.
//   "TMainForm",    the windows' placements, for TFormPlacement through the
//   "THistoryForm"  TProfileStore interface.
//
// The file is read once, when the object is made (or on Load): later reads
// give what that reading found, plus whatever this object has written since.
// Every write reads the file as it is on disk then, so lines another program
// changed meanwhile stay, and replaces it once, however many keys change.
// A section not listed above is read from and written to the file directly.
class TSettings : public korval::TProfileStore
{
public:
    // "/run/korval/korval.cmd"; a file holding the Windows program's default,
    // "\pipe\korval.cmd", reads as this one.
    static const QByteArray DefaultPipeName;

    // Defaults first, then whatever the file holds.
    explicit TSettings(QString iniFileName);

    // The three fields' defaults; the file is not touched.
    void SetDefaults();
    // Reads the file again; a field whose key is missing or unreadable keeps
    // its value.
    void Load();
    // Stores the three fields in one write. Throws korval::TIniWriteError
    // naming the file; then nothing is written, and the fields keep their
    // values.
    void Save();

    // The remembered user's name, as bytes; empty when none is stored.
    QByteArray LastUser() const;
    bool CallLogFile() const;
    bool Notifications() const;
    // Each stores its value at once, and throws korval::TIniWriteError
    // naming the file when it cannot. The value holds for this run either
    // way, unless the file could never hold it (a line break): then it is
    // refused, and the old value stays.
    void SetLastUser(const QByteArray &user);
    void SetCallLogFile(bool on);
    void SetNotifications(bool on);

    // korval::TProfileStore: the placements' reads, and writes of any keys,
    // all of them in one write. A write that the file refuses changes
    // nothing; one that fails on the way is kept in memory still.
    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const override;
    void WriteStrings(const QList<korval::TIniEntry> &entries) override;

    QString IniFileName;
    QByteArray PipeName;
    std::int32_t Interval = 1000;
    bool Sound = true;
    // How long the window waits in the no-server look before it tries to
    // reach the server again by itself; 0 or less: never.
    std::int32_t ReconnectSeconds = 10;

private:
    korval::TIniSnapshot FSnapshot;
};

// The one instance, owned by the main window from its creation to its end.
extern TSettings *Settings;
