#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

TBenchLine::TBenchLine() = default;

TBenchLine::~TBenchLine()
{
    if (FSimulator.state() != QProcess::NotRunning) {
        FSimulator.terminate();
        FSimulator.waitForFinished();
    }
}

bool TBenchLine::Start(const QStringList &arguments)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/korval-linesim"));
    FSimulator.start(program, QStringList{QStringLiteral("--socket"), Socket()} + arguments);
    // It prints a line once it listens.
    if (FSimulator.waitForReadyRead(5000))
        return true;
    std::fprintf(stderr, "the simulator did not start\n");
    return false;
}

bool TBenchLine::WriteSettings(const QByteArray &lines)
{
    QFile ini(FilePath(QStringLiteral("KORVALRC.INI")));
    return ini.open(QIODevice::WriteOnly)
        && ini.write("[Settings]\nPipename=" + QFile::encodeName(Socket()) + "\nSound=0\n" + lines) >= 0;
}

void PreferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
