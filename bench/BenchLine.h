#pragma once

#include "LineSim.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What the benchmarks that run the program need around it: the simulator on
// a socket in a folder of its own, and a settings file in that folder that
// points the program there, with sound off.
class TBenchLine
{
public:
    TBenchLine();
    ~TBenchLine();

    // Starts build/bin/korval-linesim on Socket() with the extra arguments
    // and waits until it listens; false (with a line on stderr) when it does
    // not come up.
    bool Start(const QStringList &arguments);
    // Writes KORVALRC.INI into Folder(): the pipe, sound off, and the given
    // "Key=Value\n" lines of section Settings.
    bool WriteSettings(const QByteArray &lines = QByteArray());
    // The same file in another folder (made when missing), for a variant of
    // the program that reads settings of its own; sections: whole further
    // sections ("[History]\nCallLogFile=1\n").
    bool WriteSettingsIn(const QString &folder, const QByteArray &lines = QByteArray(),
                         const QByteArray &sections = QByteArray()) const;

    QString Folder() const { return FDir.path(); }
    QString FilePath(const QString &name) const { return FDir.filePath(name); }
    QString Socket() const { return FSimulator.socketPath(); }

private:
    QTemporaryDir FDir;
    LineSim FSimulator{FDir.path()}; // after the folder it lives in
};

// The benchmarks run without a display unless one is given.
void PreferOffscreen();

// This process's resident memory in kB (VmRSS), or -1.
long ResidentKb();
