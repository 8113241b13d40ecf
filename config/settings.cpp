#include "settings.h"

#include <utility>

namespace {

// Every value the settings own: where it lives, and the text that stands for
// it while the file holds none. Plain arrays, not QByteArray objects: nothing
// here depends on the order in which static objects are built.
struct TValueKey
{
    const char *Section;
    const char *Key;
    const char *Default;
};

constexpr TValueKey PipeNameKey{"Settings", "Pipename", "/run/korval/korval.cmd"};
// The default of the Windows program. A file that still holds it was never
// pointed at a server of this machine: it reads as the default, and so asks
// again at start. Only a save from the dialog replaces it in the file.
constexpr const char *WindowsDefaultPipeName = "\\pipe\\korval.cmd";
// The file's key has always been spelled this way; existing files depend on it.
constexpr TValueKey IntervalKey{"Settings", "Intervall", "1000"};
constexpr TValueKey SoundKey{"Settings", "Sound", "1"};
// Read only: there is no control for it, and a file's own value stays.
constexpr TValueKey ReconnectKey{"Settings", "ReconnectSeconds", "10"};
constexpr TValueKey LastUserKey{"LastUser", "LastUser", ""};
constexpr TValueKey CallLogFileKey{"History", "CallLogFile", "0"};
constexpr TValueKey NotificationsKey{"History", "Notifications", "0"};

// The sections read in the one pass: the values above, and the windows'
// placements.
const char *const Sections[] = {"Settings", "LastUser", "History", "TMainForm", "THistoryForm"};

korval::TIniEntry Entry(const TValueKey &k, const QByteArray &value)
{
    return {k.Section, k.Key, value};
}

} // namespace

const QByteArray TSettings::DefaultPipeName = QByteArray(PipeNameKey.Default);

TSettings *Settings = nullptr;

TSettings::TSettings(QString iniFileName) : IniFileName(std::move(iniFileName))
{
    SetDefaults();
    Load();
}

void TSettings::SetDefaults()
{
    PipeName = PipeNameKey.Default;
    Interval = korval::IniInteger(IntervalKey.Default, 0);
    Sound = korval::IniInteger(SoundKey.Default, 0) != 0;
    ReconnectSeconds = korval::IniInteger(ReconnectKey.Default, 0);
}

void TSettings::Load()
{
    QList<QByteArray> sections;
    for (const char *s : Sections)
        sections << s;
    FSnapshot = korval::TIniSnapshot(IniFileName, sections);
    // Each field is its own default, so a missing key or a value that is no
    // number leaves the field as it was.
    PipeName = FSnapshot.ReadString(PipeNameKey.Section, PipeNameKey.Key, PipeName);
    if (PipeName == WindowsDefaultPipeName)
        PipeName = PipeNameKey.Default;
    Interval = FSnapshot.ReadInteger(IntervalKey.Section, IntervalKey.Key, Interval);
    Sound = FSnapshot.ReadBool(SoundKey.Section, SoundKey.Key, Sound);
    ReconnectSeconds = FSnapshot.ReadInteger(ReconnectKey.Section, ReconnectKey.Key, ReconnectSeconds);
}

void TSettings::Save()
{
    // In the order they have always been added to a file that lacks them.
    WriteStrings({Entry(PipeNameKey, PipeName), Entry(IntervalKey, korval::IniText(Interval)),
                  Entry(SoundKey, korval::IniText(Sound))});
}

QByteArray TSettings::LastUser() const
{
    return ReadString(LastUserKey.Section, LastUserKey.Key, LastUserKey.Default);
}

bool TSettings::CallLogFile() const
{
    return ReadBool(CallLogFileKey.Section, CallLogFileKey.Key, korval::IniInteger(CallLogFileKey.Default, 0) != 0);
}

bool TSettings::Notifications() const
{
    return ReadBool(NotificationsKey.Section, NotificationsKey.Key,
                    korval::IniInteger(NotificationsKey.Default, 0) != 0);
}

void TSettings::SetLastUser(const QByteArray &user)
{
    WriteStrings({Entry(LastUserKey, user)});
}

void TSettings::SetCallLogFile(bool on)
{
    WriteStrings({Entry(CallLogFileKey, korval::IniText(on))});
}

void TSettings::SetNotifications(bool on)
{
    WriteStrings({Entry(NotificationsKey, korval::IniText(on))});
}

QByteArray TSettings::ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const
{
    if (FSnapshot.Holds(section))
        return FSnapshot.ReadString(section, key, def);
    return korval::TIniFile(IniFileName).ReadString(section, key, def);
}

void TSettings::WriteStrings(const QList<korval::TIniEntry> &entries)
{
    const korval::TIniFile ini(IniFileName);
    ini.CheckStorable(entries);
    // The values hold for the run before the file has them: the user asked
    // for them, and only keeping them may fail.
    for (const korval::TIniEntry &e : entries)
        FSnapshot.Put(e.Section, e.Key, e.Value);
    ini.WriteStrings(entries);
}
