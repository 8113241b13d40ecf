#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The program's three settings and their home in the settings file,
// section "Settings". Fields are public: the dialog and the window read and
// write them directly; only Save touches the file.
class TSettings
{
public:
    static const QByteArray DefaultPipeName; // "\pipe\korval.cmd"

    // Defaults first, then whatever the file holds.
    explicit TSettings(QString iniFileName);

    void SetDefaults();
    void Load();
    // Throws korval::TIniWriteError naming the file; the keys after the
    // failed one are not written, and the fields keep their values.
    void Save();

    QString IniFileName;
    QByteArray PipeName;
    std::int32_t Interval = 1000;
    bool Sound = true;
};

// The one instance, owned by the main window from its creation to its end.
extern TSettings *Settings;
