// Start-up to the first shown window, and peak memory, of the program
// against the line-server simulator, beside a minimal Qt window with a tray
// icon, in one run. The two are started in turn, many times; the medians
// are compared.
//   bench_startup [RUNS]      (default 25; offscreen unless DISPLAY is set)

#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Sample
{
    double ms;     // start to first paint
    double loadMs; // start to main: the process, the libraries, static set-up
    double cpuMs;  // processor time to the first paint: what a busy machine disturbs least
    double peakKb;
};

long long NowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool RunOnce(const QString &program, const QString &folder, Sample &sample)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardErrorFile(QProcess::nullDevice());
    const long long start = NowNs();
    p.start(program, {});
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    sample.ms = (NowNs() - start) / 1e6;
    p.waitForFinished(10000);
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 5 || words[0] != "painted")
        return false;
    sample.cpuMs = words[4].toLongLong() / 1e6;
    sample.peakKb = words[1].toDouble();
    sample.loadMs = (words[2].toLongLong() - start) / 1e6;
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 25;
    PreferOffscreen();
    const QString bench = QCoreApplication::applicationDirPath();

    TBenchLine line;
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("1:erin")}) || !line.WriteSettings())
        return 1;
    // The program reads the settings file beside itself: a copy with its own.
    const QString program = line.FilePath(QStringLiteral("startup_program"));
    QFile::copy(QDir(bench).filePath(QStringLiteral("startup_program")), program);

    std::vector<double> minimalMs, minimalLoad, minimalCpu, minimalKb, programMs, programLoad, programCpu, programKb;
    Sample s{};
    const QString minimal = QDir(bench).filePath(QStringLiteral("startup_minimal"));
    RunOnce(minimal, line.Folder(), s); // warm the caches for both
    RunOnce(program, line.Folder(), s);
    for (int i = 0; i < runs; ++i) {
        if (!RunOnce(minimal, line.Folder(), s))
            return std::fprintf(stderr, "the minimal window did not paint\n"), 1;
        minimalMs.push_back(s.ms);
        minimalLoad.push_back(s.loadMs);
        minimalCpu.push_back(s.cpuMs);
        minimalKb.push_back(s.peakKb);
        if (!RunOnce(program, line.Folder(), s))
            return std::fprintf(stderr, "the program did not paint\n"), 1;
        programMs.push_back(s.ms);
        programLoad.push_back(s.loadMs);
        programCpu.push_back(s.cpuMs);
        programKb.push_back(s.peakKb);
    }

    const double tm = Median(minimalMs), tp = Median(programMs);
    const double mm = Median(minimalKb), mp = Median(programKb);
    std::printf("start-up to first paint (median of %d, %s): minimal %.1f ms, program %.1f ms\n", runs,
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")).toLocal8Bit().constData(), tm, tp);
    std::printf("  of which before main (process, libraries): minimal %.1f ms, program %.1f ms\n",
                Median(minimalLoad), Median(programLoad));
    std::printf("  processor time to the first paint: minimal %.1f ms, program %.1f ms, ratio %.2f\n",
                Median(minimalCpu), Median(programCpu), Median(programCpu) / Median(minimalCpu));
    std::printf("  spread (lowest..highest): minimal %.1f..%.1f ms, program %.1f..%.1f ms\n",
                *std::min_element(minimalMs.begin(), minimalMs.end()),
                *std::max_element(minimalMs.begin(), minimalMs.end()),
                *std::min_element(programMs.begin(), programMs.end()),
                *std::max_element(programMs.begin(), programMs.end()));
    std::printf("peak resident memory: minimal %.1f MB, program %.1f MB\n", mm / 1024, mp / 1024);
    const double ratio = tp / tm, extraMb = (mp - mm) / 1024;
    std::printf("start-up ratio program / minimal = %.2f (target <= 1.20): %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
    // A shared machine only ever adds time: the fastest runs show the two
    // programs' own cost with the least noise in it.
    const double bm = *std::min_element(minimalMs.begin(), minimalMs.end());
    const double bp = *std::min_element(programMs.begin(), programMs.end());
    std::printf("fastest runs: minimal %.1f ms, program %.1f ms, ratio %.2f\n", bm, bp, bp / bm);
    std::printf("extra peak memory = %.1f MB (target <= 10.0): %s\n", extraMb, extraMb <= 10 ? "met" : "MISSED");
    return 0;
}
