// The running program's CPU use at the default interval (1000 ms), against
// the simulator with both channels online, over a span of seconds.
//   bench_cpu [SECONDS]      (default 30; offscreen unless DISPLAY is set)

#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

// User plus system time of a process, in clock ticks.
long long CpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold blanks, in brackets.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    PreferOffscreen();

    TBenchLine line;
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("0:alice"), QStringLiteral("--online"),
                     QStringLiteral("1:bob")})
        || !line.WriteSettings())
        return 1;
    // The program reads the settings file beside itself: a copy with its own.
    const QString program = line.FilePath(QStringLiteral("KORVALRemote"));
    QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/KORVALRemote")), program);

    QProcess client;
    client.start(program, {});
    if (!client.waitForStarted())
        return 1;
    QThread::sleep(3); // past start-up
    const long long start = CpuTicks(client.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    const long long end = CpuTicks(client.processId());
    const double wall = clock.nsecsElapsed() / 1e9;
    client.terminate();
    client.waitForFinished(10000);
    if (start < 0 || end < 0)
        return std::fprintf(stderr, "the program ended early\n"), 1;

    const double cpu = double(end - start) / double(::sysconf(_SC_CLK_TCK));
    const double percent = 100.0 * cpu / wall;
    std::printf("CPU over %.1f s at the default interval: %.3f s = %.3f %% of one core (target < 0.5 %%): %s\n", wall,
                cpu, percent, percent < 0.5 ? "met" : "MISSED");
    return 0;
}
