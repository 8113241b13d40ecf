// Memory under a flood: the window (offscreen) and korvalctl watch against a
// server that answers every command right and then streams bytes at them
// until the next, and against the same server quiet between its replies.
// Reports each one's peak and resident memory (VmHWM, VmRSS) after the given
// seconds, and the difference the flood makes.
//   bench_flood [SECONDS]      (default 10 a run, four runs; 1 s interval)

#include "BenchLine.h"
#include "FloodingServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

struct TMemory
{
    long PeakKb = -1;
    long ResidentKb = -1;
};

TMemory MemoryOf(qint64 pid)
{
    TMemory memory;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            memory.PeakKb = line.mid(6).trimmed().split(' ').first().toLong();
        else if (line.startsWith("VmRSS:"))
            memory.ResidentKb = line.mid(6).trimmed().split(' ').first().toLong();
    }
    return memory;
}

QByteArray Reply(const QByteArray &command)
{
    if (command == "FIRSTUSER")
        return "USER alice";
    if (command == "NEXTUSER")
        return "END";
    if (command == "CHANNELSTATUS 0")
        return "CHANNELSTATUS 0 alice G 512 TX 640 RX 90";
    if (command == "CHANNELSTATUS 1")
        return "CHANNELSTATUS 1 - R 0 TX 0 RX 0";
    return "OK";
}

// One run of program against the server, flooding or quiet.
TMemory Run(const QString &program, const QStringList &arguments, const QString &socket, bool flood, int seconds,
            qint64 &flooded)
{
    // A moment late, so that both wait for replies in their event loops.
    FloodingServer server(socket, Reply, 20, flood);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    QThread::sleep(seconds);
    const TMemory memory = MemoryOf(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    flooded = server.flooded();
    return memory;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    PreferOffscreen();

    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("line.sock"));
    // The window reads the settings file beside itself: a copy with its own.
    const QString bin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/"));
    const QString window = dir.filePath(QStringLiteral("KORVALRemote"));
    QFile ini(dir.filePath(QStringLiteral("KORVALRC.INI")));
    if (!QFile::copy(bin + QStringLiteral("KORVALRemote"), window) || !ini.open(QIODevice::WriteOnly)
        || ini.write("[Settings]\nPipename=" + QFile::encodeName(socket) + "\nSound=0\nIntervall=1000\n") < 0)
        return std::fprintf(stderr, "cannot set up the window in %s\n", qPrintable(dir.path())), 1;
    ini.close();

    struct TProgram
    {
        const char *Name;
        QString Path;
        QStringList Arguments;
    };
    const TProgram programs[] = {
        {"window", window, {}},
        {"korvalctl watch", bin + QStringLiteral("korvalctl"),
         {QStringLiteral("--pipe"), socket, QStringLiteral("watch"), QStringLiteral("--interval"),
          QStringLiteral("1000")}},
    };
    std::printf("%d s a run, 1 s interval, replies 20 ms late:\n", seconds);
    int failed = 0;
    for (const TProgram &p : programs) {
        qint64 none = 0, flooded = 0;
        const TMemory quiet = Run(p.Path, p.Arguments, socket, false, seconds, none);
        const TMemory flood = Run(p.Path, p.Arguments, socket, true, seconds, flooded);
        if (quiet.PeakKb < 0 || flood.PeakKb < 0) {
            std::fprintf(stderr, "%s ended early\n", p.Name);
            ++failed;
            continue;
        }
        const long growth = flood.PeakKb - quiet.PeakKb;
        std::printf("  %-16s quiet: peak %6ld kB, resident %6ld kB; flooded (%.1f MB sent): peak %6ld kB, resident "
                    "%6ld kB; peak %+.1f MB, ratio %.2f (target < 4 MB): %s\n",
                    p.Name, quiet.PeakKb, quiet.ResidentKb, double(flooded) / 1e6, flood.PeakKb, flood.ResidentKb,
                    double(growth) / 1024.0, double(flood.PeakKb) / double(quiet.PeakKb),
                    growth < 4 * 1024 ? "met" : "MISSED");
    }
    return failed;
}
