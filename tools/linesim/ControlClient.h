#pragma once

// The client side of the simulator's control socket, for tests and
// benchmarks: one line at a time, answered once it has taken effect.

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace linesim {

// One connection to the control socket, kept open between lines. Every wait
// ends after the time-out, so a simulator that stops answering costs that
// long and no more.
class ControlConnection
{
public:
    explicit ControlConnection(std::string socketPath, int timeoutMs = 5000)
        : FPath(std::move(socketPath)), FTimeoutMs(timeoutMs)
    {
    }
    ~ControlConnection() { Close(); }
    ControlConnection(const ControlConnection &) = delete;
    ControlConnection &operator=(const ControlConnection &) = delete;

    // The answer without its line end: "ok" or "error WHY". Empty when the
    // socket cannot be reached, closes or does not answer in time; the
    // connection is then dropped, and the next line connects again.
    std::string Ask(const std::string &line)
    {
        if (FFd < 0 && !Connect())
            return {};
        const std::string sent = line + '\n';
        std::string answer;
        if (Send(sent) && Receive(answer))
            return answer;
        Close();
        return {};
    }

    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FPending.clear();
    }

private:
    bool Connect()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (FPath.empty() || FPath.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, FPath.data(), FPath.size());
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd >= 0 && ::connect(FFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return true;
        Close();
        return false;
    }

    bool Send(const std::string &bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }

    bool Receive(std::string &line)
    {
        const long long deadline = NowMs() + FTimeoutMs;
        for (;;) {
            if (const auto end = FPending.find('\n'); end != std::string::npos) {
                line = FPending.substr(0, end);
                FPending.erase(0, end + 1);
                return true;
            }
            const long long left = deadline - NowMs();
            if (left <= 0)
                return false;
            pollfd p{FFd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[256];
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            FPending.append(buffer, std::size_t(n));
        }
    }

    static long long NowMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    }

    std::string FPath;
    int FTimeoutMs;
    int FFd = -1;
    std::string FPending; // received past the last answer
};

// One line on a connection of its own; true when the simulator took it.
inline bool Control(const std::string &socketPath, const std::string &line)
{
    return ControlConnection(socketPath).Ask(line) == "ok";
}

} // namespace linesim
