/*
 * Runs a Unix-socket server for tests that records what clients send, answers through a handler
 * and, if asked, then keeps writing filler to the client until its socket takes no more. One
 * background thread does the socket work in a poll loop; the constructor starts it, and the
 * destructor wakes and joins it. The received commands are shared with callers under a mutex,
 * while a stall flag and a byte counter track the flood.
 */
#include "FloodingServer.h"

#include "UnixSocket.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

FloodingServer::FloodingServer(QString path, Handler handler, int replyDelayMs, bool flood)
    : FPath(std::move(path))
    , FHandler(std::move(handler))
    , FDelayMs(replyDelayMs)
    , FFlood(flood)
{
    const int fd = testfiles::ListeningSocket(QFile::encodeName(FPath), 16, SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (::pipe2(FWakeFd, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    // Set before the thread starts, since run() reads it; on the failure paths above no thread
    // runs.
    FListenFd = fd;
    FThread = std::thread([this] { run(); });
}

FloodingServer::~FloodingServer()
{
    // The flag comes before the wake-up byte, as poll() waits without a timeout, and the join
    // before the closes, as run() still uses the descriptors. A reply delay under way is waited
    // out.
    FStop = true;
    if (FWakeFd[1] >= 0) {
        [[maybe_unused]] const auto n = ::write(FWakeFd[1], "x", 1);
    }
    if (FThread.joinable())
        FThread.join();
    for (int fd : {FListenFd, FWakeFd[0], FWakeFd[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(QFile::encodeName(FPath).constData());
}

QByteArrayList FloodingServer::received() const
{
    std::lock_guard lock(FMutex);
    return FReceived;
}

void FloodingServer::run()
{
    // Any bytes will do; these show in a trace for what they are.
    QByteArray flood;
    // Whole words are added until the size reaches 4096: 683 times 6 bytes gives 4098.
    while (flood.size() < 4096)
        flood += "FLOOD ";
    struct Client
    {
        int fd;
        bool flooding;
    };
    std::vector<Client> clients;
    while (!FStop) {
        // Slots 0 and 1 are the wake pipe and the listener, so clients[k] sits at fds[k + 2]. A
        // client accepted in this pass has no slot until the next one.
        std::vector<pollfd> fds{{FWakeFd[0], POLLIN, 0}, {FListenFd, POLLIN, 0}};
        // POLLOUT is asked for only while flooding; an idle writable socket would otherwise make
        // poll() return at once, over and over.
        for (const Client &c : clients)
            fds.push_back({c.fd, short(POLLIN | (c.flooding ? POLLOUT : 0)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                clients.push_back({c, false});
                ++FConnections;
            }
        }
        // Removal waits until the loop below is over, because erasing inside it would shift
        // clients against fds.
        std::vector<int> gone;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Client &client = clients[i - 2];
            const short events = fds[i].revents;
            if (events & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    gone.push_back(client.fd);
                    continue;
                }
                const QByteArray command(buffer, n);
                {
                    std::lock_guard lock(FMutex);
                    FReceived.append(command);
                }
                // Before the reply goes: a client that has it sees no stall
                // of an earlier flood.
                FStalled = false;
                const QByteArray reply = FHandler(command) + '\0';
                if (FDelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(FDelayMs));
                // The reply goes out whole: the flood has stalled, or the
                // client, waiting for it, has read the socket empty.
                qsizetype sent = 0;
                while (sent < reply.size() && !FStop) {
                    const ssize_t m = ::send(client.fd, reply.constData() + sent, std::size_t(reply.size() - sent),
                                             MSG_NOSIGNAL);
                    if (m > 0)
                        sent += m;
                    else if (m < 0 && errno != EAGAIN && errno != EINTR)
                        break;
                    else
                        ::poll(std::array<pollfd, 1>{{{client.fd, POLLOUT, 0}}}.data(), 1, 100);
                }
                client.flooding = FFlood;
            } else if (events & (POLLHUP | POLLERR)) {
                gone.push_back(client.fd);
                continue;
            }
            if (client.flooding && (events & POLLOUT)) {
                // Fills the socket until send() would block, so FFlooded counts bytes the kernel
                // took, not bytes the client read.
                for (;;) {
                    const ssize_t m = ::send(client.fd, flood.constData(), std::size_t(flood.size()),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (m > 0) {
                        FFlooded += m;
                        continue;
                    }
                    if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        FStalled = true;
                    else if (m < 0 && errno != EINTR)
                        gone.push_back(client.fd);
                    break;
                }
            }
        }
        for (int fd : gone) {
            ::close(fd);
            std::erase_if(clients, [fd](const Client &c) { return c.fd == fd; });
        }
    }
    for (const Client &c : clients)
        ::close(c.fd);
}
