// Start-up to the first shown window, and peak memory, of the program
// against the line-server simulator, in one run, beside two floors: a
// minimal Qt window with a tray icon, and the program's window layout alone
// (the same controls and fonts, no program behind them). Beside it too, the
// program with a 100 MB call log to read back, which should not hold up
// the first paint. All are started in turn, many times; the medians are
// compared.
//   bench_startup [RUNS]      (default 25; offscreen unless DISPLAY is set)

#include "BenchLine.h"
#include "CallLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <vector>

namespace {

struct Sample
{
    double ms;     // start to first paint
    double loadMs; // start to main: the process, the libraries, static set-up
    double cpuMs;  // processor time to the first paint: what a busy machine disturbs least
    double peakKb;
};

// One program as it is started, and what its runs gave.
struct TVariant
{
    const char *Name;
    QString Program;
    QString Folder; // its working folder
    std::vector<double> Ms, LoadMs, CpuMs, PeakKb;

    void Add(const Sample &s)
    {
        Ms.push_back(s.ms);
        LoadMs.push_back(s.loadMs);
        CpuMs.push_back(s.cpuMs);
        PeakKb.push_back(s.peakKb);
    }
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

double Lowest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

double Highest(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// A call log of at least the given size, as the program writes it: the
// header, then one call after another, each later than the last, on both
// channels, with a few names that need quoting or hex.
bool WriteCallLog(const QString &path, qint64 bytes)
{
    // Without TZ the C library looks at /etc/localtime again for every local
    // time, which more than doubles the writing. The same zone, named, for
    // the writing only: the programs started later see the environment as
    // it was.
    struct TZone
    {
        const bool Had = qEnvironmentVariableIsSet("TZ");
        TZone()
        {
            if (!Had)
                qputenv("TZ", ":/etc/localtime");
        }
        ~TZone()
        {
            if (!Had)
                qunsetenv("TZ");
        }
    } zone;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(korval::CallCsvHeader()) < 0)
        return false;
    static const QByteArray names[] = {"erin",  "alice",    "bob",  "carol, office", "dave \"hq\"", "M\xfcller",
                                       "frank", "=sum(a1)", "ivan", "grace-lab",     "heidi",       "judy"};
    QDateTime start(QDate(2020, 1, 6), QTime(8, 0), Qt::UTC);
    QByteArray chunk;
    for (qint64 written = 0, i = 0; written < bytes; ++i) {
        korval::TCall call;
        call.Channel = int(i % 2);
        call.User = names[i % std::size(names)];
        call.Start = start;
        const qint64 seconds = 30 + (i * 7919) % 5400;
        call.End = start.addSecs(seconds);
        call.Sent = seconds * (300 + i % 700);
        call.Received = seconds * (1500 + i % 3000);
        call.Ended = korval::TCallEnd(i % 3);
        start = call.End.addSecs(60 + i % 900);
        chunk += korval::CallCsvLine(call);
        if (chunk.size() >= 1 << 20) {
            if (file.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size() && file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 25;
    PreferOffscreen();
    const QString bench = QCoreApplication::applicationDirPath();

    // The program reads the settings file beside itself: each variant gets
    // a copy in a folder with its own. Without the log, the switch is off
    // and there is no file; with it, both.
    TBenchLine line;
    const QString logFolder = line.FilePath(QStringLiteral("calllog"));
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("2:erin")})
        || !line.WriteSettingsIn(line.Folder(), {}, "[History]\nCallLogFile=0\n")
        || !line.WriteSettingsIn(logFolder, {}, "[History]\nCallLogFile=1\n"))
        return std::fprintf(stderr, "cannot write the settings files\n"), 1;
    const QString logFile = QDir(logFolder).filePath(QStringLiteral("KORVALCALLS.CSV"));
    if (!WriteCallLog(logFile, 100LL * 1024 * 1024))
        return std::fprintf(stderr, "cannot write %s\n", qPrintable(logFile)), 1;
    const QString built = QDir(bench).filePath(QStringLiteral("startup_program"));
    const QString program = line.FilePath(QStringLiteral("startup_program"));
    const QString programWithLog = QDir(logFolder).filePath(QStringLiteral("startup_program"));
    if (!QFile::copy(built, program) || !QFile::copy(built, programWithLog))
        return std::fprintf(stderr, "cannot copy %s\n", qPrintable(built)), 1;

    TVariant minimal{"minimal", QDir(bench).filePath(QStringLiteral("startup_minimal")), line.Folder(), {}, {}, {}, {}};
    TVariant layout{"layout", QDir(bench).filePath(QStringLiteral("startup_layout")), line.Folder(), {}, {}, {}, {}};
    TVariant plain{"program", program, line.Folder(), {}, {}, {}, {}};
    TVariant logged{"program with the call log", programWithLog, logFolder, {}, {}, {}, {}};
    TVariant *const variants[] = {&minimal, &layout, &plain, &logged};
    constexpr int count = int(std::size(variants));

    Sample s{};
    for (TVariant *v : variants) // warm the caches for all
        RunOnce(v->Program, v->Folder, s);
    for (int i = 0; i < runs; ++i)
        // Each round starts with the next one: none always follows the same.
        for (int k = 0; k < count; ++k) {
            TVariant &v = *variants[(i + k) % count];
            if (!RunOnce(v.Program, v.Folder, s))
                return std::fprintf(stderr, "%s did not paint\n", v.Name), 1;
            v.Add(s);
        }

    const double tm = Median(minimal.Ms), tl = Median(layout.Ms), tp = Median(plain.Ms), tc = Median(logged.Ms);
    const double mm = Median(minimal.PeakKb), ml = Median(layout.PeakKb), mp = Median(plain.PeakKb),
                 mc = Median(logged.PeakKb);
    std::printf("start-up to first paint (median of %d, %s): minimal %.1f ms, layout %.1f ms, program %.1f ms, "
                "program with a %.0f MB call log %.1f ms\n",
                runs, qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")).toLocal8Bit().constData(), tm,
                tl, tp, QFileInfo(logFile).size() / 1048576.0, tc);
    std::printf("  of which before main (process, libraries): minimal %.1f ms, layout %.1f ms, program %.1f ms, "
                "with the log %.1f ms\n",
                Median(minimal.LoadMs), Median(layout.LoadMs), Median(plain.LoadMs), Median(logged.LoadMs));
    // What the loader does is the same whatever the settings say: with it
    // left out, the log's own part is seen with less of the noise.
    const auto afterMain = [](const TVariant &v) {
        std::vector<double> ms;
        for (size_t i = 0; i < v.Ms.size(); ++i)
            ms.push_back(v.Ms[i] - v.LoadMs[i]);
        return Median(ms);
    };
    const double am = afterMain(minimal), al = afterMain(layout), ap = afterMain(plain), ac = afterMain(logged);
    std::printf("  from main to the first paint: minimal %.1f ms, layout %.1f ms, program %.1f ms, with the log "
                "%.1f ms; program / layout %.2f, with the log / without %.2f\n",
                am, al, ap, ac, ap / al, ac / ap);
    const double cm = Median(minimal.CpuMs), cl = Median(layout.CpuMs), cp = Median(plain.CpuMs),
                 cc = Median(logged.CpuMs);
    std::printf("  processor time to the first paint: minimal %.1f ms, layout %.1f ms, program %.1f ms, with the log "
                "%.1f ms; ratio %.2f (program / layout %.2f, with the log / without %.2f)\n",
                cm, cl, cp, cc, cp / cm, cp / cl, cc / cp);
    std::printf("  spread (lowest..highest): minimal %.1f..%.1f ms, layout %.1f..%.1f ms, program %.1f..%.1f ms, "
                "with the log %.1f..%.1f ms\n",
                Lowest(minimal.Ms), Highest(minimal.Ms), Lowest(layout.Ms), Highest(layout.Ms), Lowest(plain.Ms),
                Highest(plain.Ms), Lowest(logged.Ms), Highest(logged.Ms));
    std::printf("peak resident memory: minimal %.1f MB, layout %.1f MB, program %.1f MB, with the log %.1f MB\n",
                mm / 1024, ml / 1024, mp / 1024, mc / 1024);
    const auto verdict = [](double value, double target) { return value <= target ? "met" : "MISSED"; };
    const double ratio = tp / tm, ratioLayout = tp / tl, ratioLog = tc / tp, extraMb = (mp - mm) / 1024;
    std::printf("start-up ratio program / minimal = %.2f (target <= 1.20): %s\n", ratio, verdict(ratio, 1.2));
    std::printf("start-up ratio program / layout = %.2f (target <= 1.10): %s\n", ratioLayout,
                verdict(ratioLayout, 1.1));
    std::printf("start-up ratio with the call log / without = %.2f (target <= 1.05): %s\n", ratioLog,
                verdict(ratioLog, 1.05));
    // A shared machine only ever adds time: the fastest runs show the
    // programs' own cost with the least noise in it.
    const double bm = Lowest(minimal.Ms), bl = Lowest(layout.Ms), bp = Lowest(plain.Ms), bc = Lowest(logged.Ms);
    std::printf("fastest runs: minimal %.1f ms, layout %.1f ms, program %.1f ms, with the log %.1f ms; ratio %.2f "
                "(program / layout %.2f, with the log / without %.2f)\n",
                bm, bl, bp, bc, bp / bm, bp / bl, bc / bp);
    std::printf("extra peak memory = %.1f MB (target <= 10.0): %s\n", extraMb, verdict(extraMb, 10));
    return 0;
}
