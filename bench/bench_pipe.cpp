// The channel-status exchange of the command client against a raw
// write/read round trip of the same bytes over the same kind of socket.
// The client's own work (draining stale bytes, bounded waits, parsing the
// nine words) should cost little beside the trip to the server and back.

#include "KORVAL.h"
#include "RatioReporter.h"

#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char Reply[] = "CHANNELSTATUS 0 alice G 1234567 TX 7654321 RX 5400";
constexpr char Command[] = "CHANNELSTATUS 0";

// Answers every command on every connection with the same status reply.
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
        if (::write(fd, Command, sizeof Command - 1) != sizeof Command - 1 || ::read(fd, buffer, sizeof buffer) <= 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    ::close(fd);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Repetitions(5);

void BM_GetChannelStatus(benchmark::State &state)
{
    TKorval client;
    if (!client.OpenPipe(QByteArray::fromStdString(Server().Path()))) {
        state.SkipWithError("OpenPipe failed");
        return;
    }
    QByteArray user;
    char letter = 0;
    double time = 0;
    std::int32_t received = 0, sent = 0;
    for (auto _ : state) {
        if (!client.GetChannelStatus(0, user, letter, time, received, sent)) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(sent);
    }
}
BENCHMARK(BM_GetChannelStatus)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    Server();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("GetChannelStatus exchange vs raw round trip", "BM_GetChannelStatus", "BM_RawRoundTrip", 1.5);
    benchmark::Shutdown();
    return 0;
}
