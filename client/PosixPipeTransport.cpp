// The pipe on POSIX systems: a Unix-domain stream socket at the configured
// path. Every wait is bounded by the time-out, so a hung server costs the
// window at most that long, and a server that goes away mid-exchange gives a
// failed exchange, never a SIGPIPE.

#include "PipeTransport.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace korval {

namespace {

using Clock = std::chrono::steady_clock;

class TPosixPipeTransport final : public TPipeTransport
{
public:
    explicit TPosixPipeTransport(std::chrono::milliseconds timeout)
        : FTimeout(timeout)
    {
    }

    ~TPosixPipeTransport() override { Close(); }

    bool Open(const std::string &path) override
    {
        Close();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A NUL inside the path would silently name another socket.
        if (path.empty() || path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos)
            return false;
        std::memcpy(address.sun_path, path.data(), path.size());

        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A blocking connect to a server whose backlog is full waits for room;
        // the send time-out bounds that wait.
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(FTimeout.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((FTimeout.count() % 1000) * 1000);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            ::close(fd);
            return false;
        }
        FFd = fd;
        return true;
    }

    std::size_t Write(std::string_view bytes) override
    {
        if (FFd < 0 || !DiscardPending())
            return 0;
        const auto deadline = Clock::now() + FTimeout;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(FFd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFor(POLLOUT, deadline))
                    break;
            } else {
                break;
            }
        }
        return written;
    }

    std::size_t Read(char (&buffer)[MaxReply]) override
    {
        if (FFd < 0)
            return 0;
        const auto deadline = Clock::now() + FTimeout;
        // One byte more than a reply may have tells an over-long reply apart.
        char incoming[MaxReply + 1];
        for (;;) {
            if (!WaitFor(POLLIN, deadline))
                return 0;
            const ssize_t n = ::recv(FFd, incoming, sizeof incoming, MSG_DONTWAIT);
            if (n > 0 && static_cast<std::size_t>(n) <= MaxReply) {
                std::memcpy(buffer, incoming, static_cast<std::size_t>(n));
                return static_cast<std::size_t>(n);
            }
            if (n >= 0)
                return 0; // over-long (its tail goes before the next command), or closed
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return 0;
        }
    }

    void Close() override
    {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

private:
    // Late replies and tails of over-long ones must never pass for the
    // answer to the next command. False when the server has gone.
    bool DiscardPending()
    {
        char scrap[512];
        for (;;) {
            const ssize_t n = ::recv(FFd, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

    bool WaitFor(short events, Clock::time_point deadline)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{FFd, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r > 0)
                return true; // readable, writable, or an error the next call reports
            if (r == 0 || errno != EINTR)
                return false;
        }
    }

    std::chrono::milliseconds FTimeout;
    int FFd = -1;
};

} // namespace

std::unique_ptr<TPipeTransport> MakePipeTransport(std::chrono::milliseconds timeout)
{
    return std::make_unique<TPosixPipeTransport>(timeout);
}

} // namespace korval
