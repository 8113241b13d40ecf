// A second start with the same settings file: how long until it has handed
// over to the running program and ended (target: within a second), against
// the same executable's --version in the same run (the cost of starting a
// Qt program at all), started alternately.
//   bench_handover [STARTS]     (default 20; offscreen unless DISPLAY is set)

#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Milliseconds from start to exit, or -1 when it fails or exits non-zero.
double Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    PreferOffscreen();

    TBenchLine line;
    if (!line.Start({}) || !line.WriteSettings())
        return 1;
    const QString program = line.FilePath(QStringLiteral("KORVALRemote"));
    QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/KORVALRemote")), program);

    QProcess first;
    first.start(program, {});
    if (!first.waitForStarted())
        return 1;
    QThread::sleep(3); // listening, the users listed

    std::vector<double> handover, version;
    for (int i = 0; i < starts; ++i) {
        const double h = Run(program, {});
        const double v = Run(program, {QStringLiteral("--version")});
        if (h < 0 || v < 0) {
            std::fprintf(stderr, "a start failed or did not end\n");
            first.kill();
            return 1;
        }
        handover.push_back(h);
        version.push_back(v);
    }
    const bool firstAlive = first.state() == QProcess::Running;
    first.terminate();
    first.waitForFinished(10000);
    if (!firstAlive)
        return std::fprintf(stderr, "the first program ended meanwhile\n"), 1;

    const double worst = *std::max_element(handover.begin(), handover.end());
    std::printf("second start, handed over and ended: median %.0f ms, slowest %.0f ms (target < 1000 ms): %s\n",
                Median(handover), worst, worst < 1000 ? "met" : "MISSED");
    std::printf("--version alone: median %.0f ms; handover / --version: %.2f\n", Median(version),
                Median(handover) / Median(version));
    return 0;
}
