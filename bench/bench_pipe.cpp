// The channel-status exchange of the command client, in both of its ways of
// waiting, each beside a bare QLocalSocket write/read round trip that waits
// the same way and a raw write/read round trip on the same kind of socket,
// all against one server in this process:
//   - korvalctl's way: the transport waits inside the call;
//   - the window's way: it waits in the event loop, which runs meanwhile.
// The client's own work (draining stale bytes, bounded waits, coroutine
// frames, parsing the nine words) should cost little beside the trip.
//   bench_pipe [google benchmark flags]

#include "KORVAL.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char Reply[] = "CHANNELSTATUS 0 alice G 1234567 TX 7654321 RX 5400";
constexpr char Command[] = "CHANNELSTATUS 0";
constexpr qint64 CommandLength = sizeof Command - 1;
constexpr int WaitMs = 5000;

// Answers every command on every connection with the same status reply,
// each connection on a blocking thread of its own: as quick a server as
// there can be, so what is measured is the client's side.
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
        FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(FListen, 8) != 0)
            std::abort();
        FThread = std::thread([this] { Serve(); });
    }
    ~StatusServer()
    {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FThread.detach(); // blocked in accept or read; the process is ending
        ::unlink(FPath.c_str());
    }
    const std::string &Path() const { return FPath; }

private:
    void Serve()
    {
        for (;;) {
            const int c = ::accept(FListen, nullptr, nullptr);
            if (c < 0)
                return;
            std::thread([c] {
                char buffer[256];
                while (::read(c, buffer, sizeof buffer) > 0)
                    if (::write(c, Reply, sizeof Reply - 1) < 0)
                        break;
                ::close(c);
            }).detach();
        }
    }

    std::string FPath;
    int FListen = -1;
    std::thread FThread;
};

// KORVAL_BENCH_ITERATIONS=N runs each benchmark N times exactly, no more:
// for counting system calls or instructions per round trip (strace -c,
// valgrind --tool=callgrind).
void FixedIterations(benchmark::internal::Benchmark *benchmark)
{
    if (const char *n = std::getenv("KORVAL_BENCH_ITERATIONS"))
        benchmark->Iterations(std::max(1, std::atoi(n)));
}

StatusServer &Server()
{
    static StatusServer server;
    return server;
}

void BM_RawRoundTrip(benchmark::State &state)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Server().Path().c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    char buffer[100];
    for (auto _ : state) {
        if (::write(fd, Command, CommandLength) != CommandLength || ::read(fd, buffer, sizeof buffer) <= 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    ::close(fd);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Apply(FixedIterations);

bool ConnectBare(QLocalSocket &socket)
{
    socket.connectToServer(QString::fromStdString(Server().Path()));
    return socket.waitForConnected(WaitMs);
}

// What a program that waits inside the call does with QLocalSocket alone.
void BM_BareLocalSocketBlocking(benchmark::State &state)
{
    QLocalSocket socket;
    if (!ConnectBare(socket)) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        if (socket.write(Command, CommandLength) != CommandLength || !socket.waitForBytesWritten(WaitMs)
            || !socket.waitForReadyRead(WaitMs)) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(socket.readAll());
    }
}
BENCHMARK(BM_BareLocalSocketBlocking)->UseRealTime()->Apply(FixedIterations);

// What a program that waits in its event loop does with QLocalSocket alone.
void BM_BareLocalSocketEventLoop(benchmark::State &state)
{
    QLocalSocket socket;
    if (!ConnectBare(socket)) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        // One loop per round trip, as QCoro::waitFor makes for the client.
        // No time-out: bounding the wait is part of what the client adds.
        QEventLoop loop;
        QObject::connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
        if (socket.write(Command, CommandLength) != CommandLength) {
            state.SkipWithError("round trip failed");
            break;
        }
        loop.exec();
        benchmark::DoNotOptimize(socket.readAll());
    }
}
BENCHMARK(BM_BareLocalSocketEventLoop)->UseRealTime()->Apply(FixedIterations);

void Exchange(benchmark::State &state, korval::TPipeWaits waits)
{
    TKorval client(korval::MakePipeTransport(waits));
    if (!QCoro::waitFor(client.OpenPipe(QByteArray::fromStdString(Server().Path())))) {
        state.SkipWithError("OpenPipe failed");
        return;
    }
    for (auto _ : state) {
        const std::optional<TChannelStatus> status = QCoro::waitFor(client.GetChannelStatus(0));
        if (!status) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(status->BytesSent);
    }
}

// korvalctl's way: the task has finished when it is returned.
void BM_ExchangeBlocking(benchmark::State &state)
{
    Exchange(state, korval::TPipeWaits::Blocking);
}
BENCHMARK(BM_ExchangeBlocking)->UseRealTime()->Apply(FixedIterations);

// The window's way: the coroutine is resumed from the socket's signal.
void BM_ExchangeEventLoop(benchmark::State &state)
{
    Exchange(state, korval::TPipeWaits::EventLoop);
}
BENCHMARK(BM_ExchangeEventLoop)->UseRealTime()->Apply(FixedIterations);

} // namespace

int main(int argc, char **argv)
{
    InterleaveRepetitions(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server();
    RatioReporter reporter;
    // From inside the running loop, as the window's exchanges run.
    QTimer::singleShot(0, &app, [&reporter] {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        QCoreApplication::exit(0);
    });
    app.exec();

    std::printf("\nmedians of the repetitions; in brackets, the ratio of each repetition to its counterpart\n");
    reporter.PrintRatio("bare QLocalSocket, waiting in the call, vs raw", "BM_BareLocalSocketBlocking",
                        "BM_RawRoundTrip", 1.8);
    reporter.PrintRatio("bare QLocalSocket, waiting in the loop, vs raw", "BM_BareLocalSocketEventLoop",
                        "BM_RawRoundTrip", 1.8);
    reporter.PrintRatio("korvalctl's exchange vs bare QLocalSocket", "BM_ExchangeBlocking",
                        "BM_BareLocalSocketBlocking", 1.1);
    reporter.PrintRatio("korvalctl's exchange vs raw", "BM_ExchangeBlocking", "BM_RawRoundTrip", 1.6);
    reporter.PrintRatio("window's exchange vs bare QLocalSocket", "BM_ExchangeEventLoop",
                        "BM_BareLocalSocketEventLoop", 1.1);
    reporter.PrintRatio("window's exchange vs raw", "BM_ExchangeEventLoop", "BM_RawRoundTrip", 1.6);
    benchmark::Shutdown();
    return 0;
}
