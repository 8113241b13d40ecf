/*
 * Gives a benchmark its simulator and the settings file that leads the program to its socket, plus
 * two helpers for the process environment and memory.
 */
#include "BenchLine.h"

#include <QDir>
#include <QFile>

#include <cstdio>

TBenchLine::TBenchLine() = default;

TBenchLine::~TBenchLine() = default;

bool TBenchLine::Start(const QStringList &arguments)
{
    if (FSimulator.start(arguments))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(FSimulator.error()));
    return false;
}

bool TBenchLine::WriteSettings(const QByteArray &lines)
{
    QFile ini(FilePath(QStringLiteral("KORVALRC.INI")));
    return ini.open(QIODevice::WriteOnly)
        && ini.write("[Settings]\nPipename=" + QFile::encodeName(Socket()) + "\nSound=0\n" + lines) >= 0;
}

bool TBenchLine::WriteSettingsIn(const QString &folder, const QByteArray &lines, const QByteArray &sections) const
{
    // The order of the appended parts matters: lines still belong to [Settings], while sections
    // opens new ones. mkpath also succeeds when the folder already exists.
    QFile ini(QDir(folder).filePath(QStringLiteral("KORVALRC.INI")));
    return QDir().mkpath(folder) && ini.open(QIODevice::WriteOnly)
        && ini.write("[Settings]\nPipename=" + QFile::encodeName(Socket()) + "\nSound=0\n" + lines + sections) >= 0;
}

void PreferOffscreen()
{
    // A platform chosen by the caller is kept. The variable goes into this process's environment,
    // so programs started afterwards inherit it.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // "VmRSS:   5124 kB" loses its label, then its padding, and the part before the space gives
    // 5124.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}
