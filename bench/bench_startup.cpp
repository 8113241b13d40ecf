// Start-up to the first shown window, and peak memory, of the program
// against the line-server simulator, beside a minimal Qt window with a tray
// icon, in one run. The two are started in turn, many times; the medians
// are compared.
//   bench_startup [RUNS]      (default 25; offscreen unless DISPLAY is set)

#include "BenchLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double ms;
    double peakKb;
};

bool RunOnce(const QString &program, const QString &folder, Sample &sample)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    sample.ms = clock.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "painted")
        return false;
    sample.peakKb = words[1].toDouble();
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

    std::vector<double> minimalMs, minimalKb, programMs, programKb;
    Sample s{};
    const QString minimal = QDir(bench).filePath(QStringLiteral("startup_minimal"));
    RunOnce(minimal, line.Folder(), s); // warm the caches for both
    RunOnce(program, line.Folder(), s);
    for (int i = 0; i < runs; ++i) {
        if (!RunOnce(minimal, line.Folder(), s))
            return std::fprintf(stderr, "the minimal window did not paint\n"), 1;
        minimalMs.push_back(s.ms);
        minimalKb.push_back(s.peakKb);
        if (!RunOnce(program, line.Folder(), s))
            return std::fprintf(stderr, "the program did not paint\n"), 1;
        programMs.push_back(s.ms);
        programKb.push_back(s.peakKb);
    }

    const double tm = Median(minimalMs), tp = Median(programMs);
    const double mm = Median(minimalKb), mp = Median(programKb);
    std::printf("start-up to first paint (median of %d): minimal %.1f ms, program %.1f ms\n", runs, tm, tp);
    std::printf("peak resident memory: minimal %.1f MB, program %.1f MB\n", mm / 1024, mp / 1024);
    const double ratio = tp / tm, extraMb = (mp - mm) / 1024;
    std::printf("start-up ratio program / minimal = %.2f (target <= 1.50): %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    // A shared machine only ever adds time: the fastest runs show the two
    // programs' own cost with the least noise in it.
    const double bm = *std::min_element(minimalMs.begin(), minimalMs.end());
    const double bp = *std::min_element(programMs.begin(), programMs.end());
    std::printf("fastest runs: minimal %.1f ms, program %.1f ms, ratio %.2f\n", bm, bp, bp / bm);
    std::printf("extra peak memory = %.1f MB (target <= 10.0): %s\n", extraMb, extraMb <= 10 ? "met" : "MISSED");
    return 0;
}
