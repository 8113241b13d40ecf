#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korval {

#ifdef Q_OS_UNIX

namespace {

int SignalFds[2] = {-1, -1};

// Only async-signal-safe work here: the loop picks the byte up.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(SignalFds[0], &byte, 1);
}

} // namespace

void OnTerminationRequest(std::function<void()> handler)
{
    if (SignalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalFds) != 0)
        return;
    auto *notifier = new QSocketNotifier(SignalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char scrap[16];
        while (::read(SignalFds[1], scrap, sizeof scrap) > 0) {
        }
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#else

// Windows ends a GUI program through its session messages, which Qt turns
// into the ordinary close of the windows.
void OnTerminationRequest(std::function<void()>) {}

#endif

} // namespace korval
