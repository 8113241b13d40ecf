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
// The signal the loop has not come for yet, 0 when none waits.
volatile std::sig_atomic_t Pending = 0;
// The loop takes up a request in far less time whenever it runs at all.
constexpr unsigned StuckSeconds = 10;

// Only async-signal-safe work here: the loop picks the byte up.
void OnSignal(int signal)
{
    if (Pending == 0) {
        Pending = signal;
        ::alarm(StuckSeconds);
    }
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(SignalFds[0], &byte, 1);
}

// The loop never came for the request (something blocks it): the program
// ends as the signal would have ended it unhandled, rather than not at all.
void OnStuck(int)
{
    const int signal = Pending;
    if (signal == 0)
        return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void Catch(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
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
        Pending = 0;
        ::alarm(0);
        handler();
    });
    Catch(SIGALRM, OnStuck);
    Catch(SIGTERM, OnSignal);
    Catch(SIGINT, OnSignal);
    // A hang-up (the terminal closed) ends the program as a logout does;
    // started under nohup, it stays ignored.
    struct sigaction hangUp = {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN)
        Catch(SIGHUP, OnSignal);
}

#else

// Windows ends a GUI program through its session messages, which Qt turns
// into the ordinary close of the windows.
void OnTerminationRequest(std::function<void()>) {}

#endif

} // namespace korval
