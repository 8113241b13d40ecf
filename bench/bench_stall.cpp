// How long the program's event loop is held while the line server misbehaves,
// and how quickly the program ends under a hung server.
//
// The program runs as itself (its own entry, with the probe of
// stall_program in its loop) against the simulator, at the default interval,
// through these spells, each measured as the longest gap between two 10 ms
// timer events in the window's loop:
//   normal     the server answers at once
//   hang       it takes every command and never answers
//   recovery   it answers again
//   slow       it answers each command after 200 ms
//   restart    it is restarted (all connections dropped) every 1.5 s
//   down/up    it is away for 2 s at a time
// Beside it, in the same spells, a process with the same timer and nothing
// else shows what the busy machine alone does to a 10 ms timer.
// Then, with the last user selected, so the way out hangs up: the time from
// Program > Exit to the end of the process, and from SIGTERM to the end of
// the real program, both while the server hangs (and, for comparison, while
// it answers).
//   bench_stall [RUNS]      (exit runs of each kind, default 3; offscreen
//                            unless DISPLAY is set)

#include "BenchLine.h"
#include "ControlClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double StallLimitMs = 50;
constexpr double ExitLimitMs = 2000;

long long NowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void Sleep(double seconds)
{
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

class TBench
{
public:
    bool Setup()
    {
        FControl = FLine.FilePath(QStringLiteral("control.sock"));
        if (!FLine.Start({QStringLiteral("--control"), FControl, QStringLiteral("--online"), QStringLiteral("1:alice"),
                          QStringLiteral("--online"), QStringLiteral("2:bob"), QStringLiteral("--late-ms"),
                          QStringLiteral("200")})
            || !FLine.WriteSettings())
            return false;
        // The last user comes back selected, so the way out hangs up.
        QFile ini(FLine.FilePath(QStringLiteral("KORVALRC.INI")));
        if (!ini.open(QIODevice::Append) || ini.write("[LastUser]\nLastUser=alice\n") < 0)
            return false;
        ini.close();
        // The programs read the settings file beside themselves: copies with it.
        const QDir bench(QCoreApplication::applicationDirPath());
        FProbe = FLine.FilePath(QStringLiteral("stall_program"));
        FProgram = FLine.FilePath(QStringLiteral("KORVALRemote"));
        return QFile::copy(bench.filePath(QStringLiteral("stall_program")), FProbe)
            && QFile::copy(bench.filePath(QStringLiteral("../bin/KORVALRemote")), FProgram);
    }

    bool Control(const char *line)
    {
        const std::string answer =
            linesim::ControlConnection(QFile::encodeName(FControl).toStdString()).Ask(line);
        if (answer != "ok")
            std::fprintf(stderr, "simulator: %s: %s\n", line, answer.c_str());
        return answer == "ok";
    }

    bool Start(QProcess &process, const QString &program, const QStringList &arguments = {})
    {
        process.setWorkingDirectory(FLine.Folder());
        // Qt's start-up chatter (no runtime folder, no tray) would bury the figures.
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForStarted();
    }

    // One answer line of the probe.
    static QByteArray Ask(QProcess &probe, const QByteArray &command)
    {
        probe.write(command + '\n');
        probe.waitForBytesWritten(5000);
        while (!probe.canReadLine())
            if (!probe.waitForReadyRead(10000))
                return {};
        return probe.readLine().trimmed();
    }

    // The spells, with the probe in the program and the reference beside it.
    bool Spells()
    {
        QProcess probe, reference;
        if (!Start(probe, FProbe) || !Start(reference, FProbe, {QStringLiteral("--reference")}))
            return false;
        Sleep(3); // past start-up and the first connection
        const auto spell = [&](const char *name, const auto &during) {
            Ask(probe, "gap");
            Ask(reference, "gap");
            Ask(probe, "paints");
            during();
            const QList<QByteArray> window = Ask(probe, "gap").split(' ');
            const QList<QByteArray> alone = Ask(reference, "gap").split(' ');
            const QByteArray paints = Ask(probe, "paints");
            if (window.size() != 6 || alone.size() != 6) {
                std::printf("%-9s no answer from the probe\n", name);
                FAllMet = false;
                return;
            }
            const double gap = window[1].toDouble();
            const bool met = gap <= StallLimitMs;
            FAllMet = FAllMet && met;
            std::printf("%-9s longest gap %6.1f ms (thread CPU in it %5.1f ms, waits %s, preempted %s; %s events)"
                        "  machine alone %6.1f ms  (target <= %.0f ms): %s\n",
                        name, gap, window[2].toDouble(), window[3].constData(), window[4].constData(),
                        window[5].constData(), alone[1].toDouble(), StallLimitMs, met ? "met" : "MISSED");
            if (qEnvironmentVariableIsSet("KORVAL_BENCH_PAINTS"))
                std::printf("          %s\n", paints.constData());
            std::fflush(stdout);
        };
        spell("normal", [] { Sleep(5); });
        spell("hang", [this] {
            Control("fault hang");
            Sleep(14); // a time-out, the reconnection after it, and the next
        });
        spell("recovery", [this] {
            Control("fault none");
            Sleep(8);
        });
        spell("slow", [this] {
            Control("fault late");
            Sleep(8);
        });
        spell("restart", [this] {
            Control("fault none");
            for (int i = 0; i < 6; ++i) {
                Sleep(1.5);
                Control("restart");
            }
            Sleep(1.5);
        });
        spell("down/up", [this] {
            for (int i = 0; i < 2; ++i) {
                Control("down");
                Sleep(2);
                Control("up");
                Sleep(2);
            }
        });
        Control("fault none");
        probe.closeWriteChannel();
        reference.closeWriteChannel();
        for (QProcess *p : {&probe, &reference}) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
        }
        return true;
    }

    // Milliseconds from the request to the end of the process; negative when
    // it did not come.
    double ExitOnce(bool hung, bool signal)
    {
        QProcess process;
        if (!Start(process, signal ? FProgram : FProbe))
            return -1;
        Sleep(2.5); // connected, the last user selected
        if (hung) {
            Control("fault hang");
            Sleep(1.5); // a tick now waits for its reply
        }
        long long asked = 0;
        if (signal) {
            asked = NowNs();
            ::kill(pid_t(process.processId()), SIGTERM);
        } else {
            const QList<QByteArray> answer = Ask(process, "exit").split(' ');
            asked = answer.size() == 2 ? answer[1].toLongLong() : 0;
        }
        const bool ended = process.waitForFinished(30000);
        const long long end = NowNs();
        Control("fault none");
        if (!ended) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return asked ? (end - asked) / 1e6 : -1;
    }

    void Exits(int runs)
    {
        struct TKind
        {
            const char *Name;
            bool Hung, Signal;
        };
        for (const TKind kind : {TKind{"Exit, server hung", true, false}, TKind{"SIGTERM, server hung", true, true},
                                 TKind{"Exit, server answering", false, false},
                                 TKind{"SIGTERM, server answering", false, true}}) {
            std::vector<double> ms;
            for (int i = 0; i < runs; ++i)
                ms.push_back(ExitOnce(kind.Hung, kind.Signal));
            std::sort(ms.begin(), ms.end());
            const bool failed = ms.front() < 0;
            const double median = ms[ms.size() / 2], worst = ms.back();
            const bool met = !failed && worst <= ExitLimitMs;
            if (kind.Hung)
                FAllMet = FAllMet && met;
            std::printf("%-26s to the end of the process: median %.0f ms, slowest %.0f ms of %d%s", kind.Name,
                        median, worst, runs, failed ? " (a run did not end)" : "");
            if (kind.Hung)
                std::printf(" (target <= %.0f ms): %s", ExitLimitMs, met ? "met" : "MISSED");
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    bool AllMet() const { return FAllMet; }

private:
    TBenchLine FLine;
    QString FControl, FProbe, FProgram;
    bool FAllMet = true;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    PreferOffscreen();

    TBench bench;
    if (!bench.Setup())
        return std::fprintf(stderr, "no simulator or no copies of the programs\n"), 1;
    std::printf("event loop of the window, 10 ms timer, default interval (1000 ms):\n");
    if (!bench.Spells())
        return std::fprintf(stderr, "the probe did not start\n"), 1;
    bench.Exits(runs);
    std::printf("all targets %s\n", bench.AllMet() ? "met" : "NOT met");
    return 0;
}
