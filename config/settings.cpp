#include "settings.h"

#include "IniProfile.h"

#include <utility>

namespace {

// Plain arrays, not QByteArray objects: nothing here depends on the order in
// which static objects are built.
constexpr char SectionName[] = "Settings";
constexpr char PipeNameKey[] = "Pipename";
// The file's key has always been spelled this way; existing files depend on it.
constexpr char IntervalKey[] = "Intervall";
constexpr char SoundKey[] = "Sound";

} // namespace

const QByteArray TSettings::DefaultPipeName = QByteArrayLiteral("\\pipe\\korval.cmd");

TSettings *Settings = nullptr;

TSettings::TSettings(QString iniFileName) : IniFileName(std::move(iniFileName))
{
    SetDefaults();
    Load();
}

void TSettings::SetDefaults()
{
    PipeName = DefaultPipeName;
    Interval = 1000;
    Sound = true;
}

void TSettings::Load()
{
    // Each field is its own default, so a missing key or a value that is no
    // number leaves the field as it was.
    const korval::TIniFile ini(IniFileName);
    PipeName = ini.ReadString(SectionName, PipeNameKey, PipeName);
    Interval = ini.ReadInteger(SectionName, IntervalKey, Interval);
    Sound = ini.ReadBool(SectionName, SoundKey, Sound);
}

void TSettings::Save()
{
    const korval::TIniFile ini(IniFileName);
    ini.WriteString(SectionName, PipeNameKey, PipeName);
    ini.WriteInteger(SectionName, IntervalKey, Interval);
    ini.WriteBool(SectionName, SoundKey, Sound);
}
