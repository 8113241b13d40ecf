// One refresh tick of the main window (both channels against the simulator,
// with the panel updates) beside two raw write/read round trips of the same
// commands over the same kind of socket, in one run. The tick runs the
// window's way: its exchanges wait in the event loop, which runs meanwhile.
// As in bench_pipe, Google Benchmark's figures first, then every operation
// called in turn, each call timed, on which the target is judged.
//   bench_refresh [google benchmark flags]

#include "BenchLine.h"
#include "Interleaved.h"
#include "Main.h"
#include "RawSocket.h"
#include "RatioReporter.h"
#include "Timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace {

QString Socket;
TMainForm *Form = nullptr;

// Two raw write/read round trips of the tick's commands on a connection of
// their own.
class TRawPair
{
public:
    bool Open() const { return FSocket.Open(); }
    bool RoundTrips() { return FSocket.RoundTrip("CHANNELSTATUS 0") && FSocket.RoundTrip("CHANNELSTATUS 1"); }

private:
    TRawSocket FSocket{QFile::encodeName(Socket).toStdString()};
};

// A tick as the timer starts it, run to its end in a loop of its own: the
// repaints that its first channel's updates ask for happen while the second
// channel's reply is awaited, as in the window.
bool Tick()
{
    QCoro::waitFor(Form->timerRefreshTimer(nullptr));
    return true;
}

// The same, with the rest of the repaint done at once.
bool PaintedTick()
{
    Tick();
    QCoreApplication::processEvents();
    return true;
}

void BM_RawRoundTrips(benchmark::State &state)
{
    TRawPair raw;
    if (!raw.Open()) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state)
        if (!raw.RoundTrips()) {
            state.SkipWithError("round trip failed");
            break;
        }
}
BENCHMARK(BM_RawRoundTrips)->UseRealTime()->Apply(FixedIterations);

void BM_RefreshTick(benchmark::State &state)
{
    for (auto _ : state)
        Tick();
}
BENCHMARK(BM_RefreshTick)->UseRealTime()->Apply(FixedIterations);

void BM_RefreshTickPainted(benchmark::State &state)
{
    for (auto _ : state)
        PaintedTick();
}
BENCHMARK(BM_RefreshTickPainted)->UseRealTime()->Apply(FixedIterations);

// Until the window has connected and listed the users.
bool Settle(QApplication &app)
{
    QElapsedTimer clock;
    clock.start();
    app.processEvents();
    while (Form->Busy() && clock.elapsed() < 10000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    return !Form->Busy();
}

// Every operation in turn, each call timed; the verdicts.
bool Interleaved()
{
    TRawPair raw;
    if (!raw.Open())
        return false;
    TInterleaved run;
    run.Add("two raw round trips", [&] { return raw.RoundTrips(); });
    run.Add("refresh tick", Tick);
    run.Add("refresh tick, painted", PaintedTick);
    if (!run.Run(100000, 20))
        return false;
    std::printf("\nevery operation in turn, each call timed:\n");
    run.PrintTimes();
    run.PrintRatio("refresh tick vs two raw round trips", "refresh tick", "two raw round trips", 2.5);
    run.PrintRatio("refresh tick with its repaint vs two raw round trips", "refresh tick, painted",
                   "two raw round trips", 2.5);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    PreferOffscreen();
    InterleaveRepetitions(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    TBenchLine line;
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("1:alice"), QStringLiteral("--online"),
                     QStringLiteral("2:bob")})
        || !line.WriteSettings())
        return 1;
    Socket = line.Socket();

    TMainForm form(line.Folder());
    Form = &form;
    form.show();
    if (!Settle(app))
        return std::fprintf(stderr, "the window did not connect\n"), 1;
    form.timerRefresh->SetEnabled(false); // ticks come from the benchmark

    RatioReporter reporter;
    int status = 0;
    // From inside the running loop, as the timer's ticks run.
    QTimer::singleShot(0, &app, [&] {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nGoogle Benchmark, medians of the repetitions; in brackets, the ratio of each repetition to "
                    "its counterpart\n");
        reporter.PrintRatio("refresh tick vs two raw round trips", "BM_RefreshTick", "BM_RawRoundTrips", 2.5);
        reporter.PrintRatio("refresh tick with its repaint vs two raw round trips", "BM_RefreshTickPainted",
                            "BM_RawRoundTrips", 2.5);
        if (!qEnvironmentVariableIsSet("KORVAL_BENCH_ITERATIONS") && !Interleaved())
            status = 1;
        QCoreApplication::exit(0);
    });
    app.exec();
    benchmark::Shutdown();
    return status;
}
