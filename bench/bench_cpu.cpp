// The running program's CPU use at the default interval (1000 ms), against
// the simulator with both channels online, over a span of seconds: the
// window shown, every label and meter moving each tick.
//   bench_cpu [SECONDS]      (default 60; offscreen unless DISPLAY is set)

#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TUsage
{
    long long CpuNs = -1; // on a processor, every thread together
    long long Switches = 0; // times a thread left the processor
};

// From the scheduler's own accounts, to the nanosecond: the clock ticks of
// /proc/PID/stat are 10 ms, as coarse as the whole figure.
TUsage Usage(qint64 pid)
{
    TUsage usage;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return usage;
    usage.CpuNs = 0;
    for (const QString &thread : threads) {
        QFile schedstat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue; // the thread has just ended
        const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
        if (fields.size() == 3) {
            usage.CpuNs += fields[0].toLongLong();
            usage.Switches += fields[2].toLongLong();
        }
    }
    return usage;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    PreferOffscreen();

    TBenchLine line;
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("1:alice"), QStringLiteral("--online"),
                     QStringLiteral("2:bob")})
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
    // Spans of WindowSeconds, so that a busy spell of the shared machine
    // (which costs the program cache misses, so processor time) shows as one
    // bad span instead of moving the whole figure: the median span counts.
    constexpr int WindowSeconds = 5;
    std::vector<double> percents;
    TUsage first = Usage(client.processId()), last = first;
    QElapsedTimer clock, window;
    clock.start();
    for (int done = 0; done < seconds; done += WindowSeconds) {
        window.start();
        QThread::sleep(std::min(WindowSeconds, seconds - done));
        const TUsage now = Usage(client.processId());
        if (now.CpuNs < 0)
            break;
        percents.push_back(100.0 * double(now.CpuNs - last.CpuNs) / double(window.nsecsElapsed()));
        last = now;
    }
    const double wall = clock.nsecsElapsed() / 1e9;
    client.terminate();
    client.waitForFinished(10000);
    if (first.CpuNs < 0 || last.CpuNs < 0 || percents.empty())
        return std::fprintf(stderr, "the program ended early\n"), 1;

    const double cpu = double(last.CpuNs - first.CpuNs) / 1e9;
    std::vector<double> sorted = percents;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // One tick a second at the default interval.
    std::printf("CPU over %.1f s at the default interval: %.1f ms = %.3f %% of one core, %.2f ms a tick,"
                " %.1f switches a tick\n",
                wall, cpu * 1e3, 100.0 * cpu / wall, cpu * 1e3 / wall, double(last.Switches - first.Switches) / wall);
    std::printf("spans of %d s: median %.3f %%, lowest %.3f %%, highest %.3f %% of one core (target < 0.1 %%): %s\n",
                WindowSeconds, median, sorted.front(), sorted.back(), median < 0.1 ? "met" : "MISSED");
    return 0;
}
