// The channel-status exchange of the command client, in both of its ways of
// waiting, each beside a bare QLocalSocket write/read round trip that waits
// the same way and a raw write/read round trip on the same kind of socket,
// all against one server in another process:
//   - korvalctl's way: the transport waits inside the call;
//   - the window's way: it waits in the event loop, which runs meanwhile
//     (every benchmark here runs from inside the running loop).
// The client's own work (draining stale bytes, bounded waits, coroutine
// frames, parsing the nine words) should cost little beside the trip.
//
// Two measurements of the same operations: Google Benchmark's (repetitions
// of each in turn), and then every operation called in turn, round after
// round, each call timed, which a busy shared machine disturbs least; the
// targets are judged on the second.
//   bench_pipe [google benchmark flags]
//   KORVAL_BENCH_ITERATIONS=N bench_pipe   (exactly N iterations, for strace -c
//                                           or callgrind)

#include "Interleaved.h"
#include "KORVAL.h"
#include "RawSocket.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char Reply[] = "CHANNELSTATUS 0 alice G 1234567 TX 7654321 RX 5400";
constexpr char Command[] = "CHANNELSTATUS 0";
constexpr qint64 CommandLength = sizeof Command - 1;
constexpr int WaitMs = 5000;

// Answers every command on every connection with the same status reply,
// from a process of its own, as the line server is one: the kernel's
// cross-process wake-up is in every kind of round trip alike, and what
// differs between them is the client's side.
class StatusServer
{
public:
    StatusServer()
    {
        FPath = "/tmp/korval-bench-" + std::to_string(::getpid()) + ".sock";
        ::unlink(FPath.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listening, 8) != 0)
            std::abort();
        FChild = ::fork();
        if (FChild < 0)
            std::abort();
        if (FChild == 0) {
            Serve(listening);
            ::_exit(0);
        }
        ::close(listening);
    }
    ~StatusServer()
    {
        ::kill(FChild, SIGTERM);
        ::waitpid(FChild, nullptr, 0);
        ::unlink(FPath.c_str());
    }
    const std::string &Path() const { return FPath; }

private:
    // One thread, all connections: nothing but system calls after the fork.
    static void Serve(int listening)
    {
        std::vector<pollfd> fds{{listening, POLLIN, 0}};
        char buffer[256];
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            for (std::size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents)
                    continue;
                if (::read(fds[i].fd, buffer, sizeof buffer) > 0 && ::write(fds[i].fd, Reply, sizeof Reply - 1) > 0)
                    continue;
                ::close(fds[i].fd);
                fds.erase(fds.begin() + std::ptrdiff_t(i));
            }
            if (fds[0].revents & POLLIN)
                if (const int c = ::accept(listening, nullptr, nullptr); c >= 0)
                    fds.push_back({c, POLLIN, 0});
        }
    }

    std::string FPath;
    pid_t FChild = -1;
};

StatusServer &Server()
{
    static StatusServer server;
    return server;
}

// Each kind of round trip on a connection of its own; RoundTrip is one call.
class TRaw
{
public:
    bool Open() const { return FSocket.Open(); }
    bool RoundTrip() { return FSocket.RoundTrip({Command, std::size_t(CommandLength)}); }

private:
    TRawSocket FSocket{Server().Path()};
};

class TBare
{
public:
    explicit TBare(korval::TPipeWaits waits)
        : FWaits(waits)
    {
        FSocket.connectToServer(QString::fromStdString(Server().Path()));
        FSocket.waitForConnected(WaitMs);
    }
    bool Open() const { return FSocket.state() == QLocalSocket::ConnectedState; }
    bool RoundTrip()
    {
        if (FWaits == korval::TPipeWaits::Blocking) {
            // What a program that waits inside the call does with QLocalSocket alone.
            if (FSocket.write(Command, CommandLength) != CommandLength || !FSocket.waitForBytesWritten(WaitMs)
                || !FSocket.waitForReadyRead(WaitMs))
                return false;
        } else {
            // What a program that waits in its event loop does: one loop per
            // round trip, as QCoro::waitFor makes for the client, and no
            // time-out (bounding the wait is part of what the client adds).
            QEventLoop loop;
            QObject::connect(&FSocket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
            if (FSocket.write(Command, CommandLength) != CommandLength)
                return false;
            loop.exec();
        }
        return !FSocket.readAll().isEmpty();
    }

private:
    korval::TPipeWaits FWaits;
    QLocalSocket FSocket;
};

template <class T>
QCoro::Task<> Into(QCoro::Task<T> task, std::optional<T> &value)
{
    value.emplace(co_await std::move(task));
}

// A task's result the way korvalctl takes it: with a blocking transport it
// has finished when it is returned, and no event loop is started; otherwise
// a loop of its own runs until it ends, as QCoro::waitFor does.
template <class T>
T Result(QCoro::Task<T> task)
{
    std::optional<T> value;
    QCoro::Task<> taken = Into(std::move(task), value);
    if (!taken.isReady())
        QCoro::waitFor(std::move(taken));
    return std::move(*value);
}

class TExchange
{
public:
    explicit TExchange(korval::TPipeWaits waits)
        : FClient(korval::MakePipeTransport(waits))
    {
        FOpen = Result(FClient.OpenPipe(QByteArray::fromStdString(Server().Path())));
    }
    bool Open() const { return FOpen; }
    bool RoundTrip()
    {
        const std::optional<TChannelStatus> status = Result(FClient.GetChannelStatus(0));
        return status && status->BytesSent == 1234567;
    }

private:
    TKorval FClient;
    bool FOpen = false;
};

template <class T, class... Arguments>
void Loop(benchmark::State &state, Arguments... arguments)
{
    T connection(arguments...);
    if (!connection.Open()) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state)
        if (!connection.RoundTrip()) {
            state.SkipWithError("round trip failed");
            break;
        }
}

void BM_RawRoundTrip(benchmark::State &state)
{
    Loop<TRaw>(state);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Apply(FixedIterations);

void BM_BareLocalSocketBlocking(benchmark::State &state)
{
    Loop<TBare>(state, korval::TPipeWaits::Blocking);
}
BENCHMARK(BM_BareLocalSocketBlocking)->UseRealTime()->Apply(FixedIterations);

void BM_BareLocalSocketEventLoop(benchmark::State &state)
{
    Loop<TBare>(state, korval::TPipeWaits::EventLoop);
}
BENCHMARK(BM_BareLocalSocketEventLoop)->UseRealTime()->Apply(FixedIterations);

// korvalctl's way: the task has finished when it is returned.
void BM_ExchangeBlocking(benchmark::State &state)
{
    Loop<TExchange>(state, korval::TPipeWaits::Blocking);
}
BENCHMARK(BM_ExchangeBlocking)->UseRealTime()->Apply(FixedIterations);

// The window's way: the coroutine is resumed from the socket's signal.
void BM_ExchangeEventLoop(benchmark::State &state)
{
    Loop<TExchange>(state, korval::TPipeWaits::EventLoop);
}
BENCHMARK(BM_ExchangeEventLoop)->UseRealTime()->Apply(FixedIterations);

// Every operation in turn, each call timed; the verdicts.
bool Interleaved()
{
    TRaw raw;
    TBare bareBlocking(korval::TPipeWaits::Blocking), bareLoop(korval::TPipeWaits::EventLoop);
    TExchange blocking(korval::TPipeWaits::Blocking), loop(korval::TPipeWaits::EventLoop);
    if (!raw.Open() || !bareBlocking.Open() || !bareLoop.Open() || !blocking.Open() || !loop.Open())
        return false;
    TInterleaved run;
    run.Add("raw", [&] { return raw.RoundTrip(); });
    run.Add("bare QLocalSocket, call", [&] { return bareBlocking.RoundTrip(); });
    run.Add("bare QLocalSocket, loop", [&] { return bareLoop.RoundTrip(); });
    run.Add("korvalctl's exchange", [&] { return blocking.RoundTrip(); });
    run.Add("window's exchange", [&] { return loop.RoundTrip(); });
    if (!run.Run(200000, 20))
        return false;
    std::printf("\nevery operation in turn, each call timed:\n");
    run.PrintTimes();
    run.PrintRatio("bare QLocalSocket, waiting in the call, vs raw (for reference)", "bare QLocalSocket, call", "raw",
                   1.8);
    run.PrintRatio("bare QLocalSocket, waiting in the loop, vs raw (for reference)", "bare QLocalSocket, loop", "raw",
                   1.8);
    run.PrintRatio("korvalctl's exchange vs bare QLocalSocket", "korvalctl's exchange", "bare QLocalSocket, call", 1.1);
    run.PrintRatio("korvalctl's exchange vs raw", "korvalctl's exchange", "raw", 1.6);
    run.PrintRatio("window's exchange vs bare QLocalSocket", "window's exchange", "bare QLocalSocket, loop", 1.1);
    run.PrintRatio("window's exchange vs raw", "window's exchange", "raw", 1.6);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    InterleaveRepetitions(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server();
    RatioReporter reporter;
    int status = 0;
    // From inside the running loop, as the window's exchanges run.
    QTimer::singleShot(0, &app, [&] {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nGoogle Benchmark, medians of the repetitions; in brackets, the ratio of each repetition to "
                    "its counterpart\n");
        reporter.PrintRatio("korvalctl's exchange vs bare QLocalSocket", "BM_ExchangeBlocking",
                            "BM_BareLocalSocketBlocking", 1.1);
        reporter.PrintRatio("korvalctl's exchange vs raw", "BM_ExchangeBlocking", "BM_RawRoundTrip", 1.6);
        reporter.PrintRatio("window's exchange vs bare QLocalSocket", "BM_ExchangeEventLoop",
                            "BM_BareLocalSocketEventLoop", 1.1);
        reporter.PrintRatio("window's exchange vs raw", "BM_ExchangeEventLoop", "BM_RawRoundTrip", 1.6);
        if (!qEnvironmentVariableIsSet("KORVAL_BENCH_ITERATIONS") && !Interleaved())
            status = 1;
        QCoreApplication::exit(0);
    });
    app.exec();
    benchmark::Shutdown();
    return status;
}
