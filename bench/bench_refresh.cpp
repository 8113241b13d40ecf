// One refresh tick of the main window (both channels against the simulator,
// with the panel updates) beside two raw write/read round trips of the same
// commands over the same kind of socket, in one run.
//   bench_refresh [google benchmark flags]

#include "BenchLine.h"
#include "Main.h"
#include "RatioReporter.h"
#include "Timer.h"

#include <QApplication>
#include <QFile>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString Socket;
TMainForm *Form = nullptr;

void BM_RawRoundTrips(benchmark::State &state)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Socket);
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    char buffer[100];
    for (auto _ : state) {
        for (const char *command : {"CHANNELSTATUS 0", "CHANNELSTATUS 1"}) {
            const auto length = std::strlen(command);
            if (::write(fd, command, length) != ssize_t(length) || ::read(fd, buffer, sizeof buffer) <= 0) {
                state.SkipWithError("round trip failed");
                break;
            }
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RawRoundTrips)->UseRealTime()->Repetitions(5);

void BM_RefreshTick(benchmark::State &state)
{
    for (auto _ : state)
        Form->timerRefreshTimer(nullptr);
}
BENCHMARK(BM_RefreshTick)->UseRealTime()->Repetitions(5);

// The same, with the repaint the updates cause done at once.
void BM_RefreshTickPainted(benchmark::State &state)
{
    for (auto _ : state) {
        Form->timerRefreshTimer(nullptr);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshTickPainted)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    PreferOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    TBenchLine line;
    if (!line.Start({QStringLiteral("--online"), QStringLiteral("0:alice"), QStringLiteral("--online"),
                     QStringLiteral("1:bob")})
        || !line.WriteSettings())
        return 1;
    Socket = line.Socket();

    TMainForm form(line.Folder());
    Form = &form;
    form.timerRefresh->SetEnabled(false); // ticks come from the benchmark
    form.show();
    QCoreApplication::processEvents();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("refresh tick vs two raw round trips", "BM_RefreshTick", "BM_RawRoundTrips", 3.0);
    reporter.PrintRatio("refresh tick with its repaint vs two raw round trips", "BM_RefreshTickPainted",
                        "BM_RawRoundTrips", 3.0);
    benchmark::Shutdown();
    return 0;
}
