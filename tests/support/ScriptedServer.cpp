/*
 * Serves a Unix socket from one background thread, answering what clients send with whatever
 * action the handler returns: a reply, a close or nothing. The constructor opens the socket and
 * starts run(), which polls the listener, the clients and a wake pipe. Other threads set a flag
 * and write to that pipe to get its attention, while a mutex guards the handler and the record of
 * commands.
 */
#include "ScriptedServer.h"

#include "UnixSocket.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ScriptedServer::ScriptedServer(QString path, Handler handler, bool acceptConnections)
    : FPath(std::move(path))
    , FHandler(std::move(handler))
    , FAccept(acceptConnections)
{
    const int fd = testfiles::ListeningSocket(QFile::encodeName(FPath), FAccept ? 16 : 0);
    if (fd < 0)
        return;
    FListenFd = fd;
    if (::pipe2(FWakeFd, O_CLOEXEC) != 0)
        return;
    FThread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    // The flag is set before the wake, so the loop sees it once poll returns. The descriptors are
    // closed only after the join, because run() still polls them until then.
    FStop = true;
    wake();
    if (FThread.joinable())
        FThread.join();
    for (int fd : {FListenFd, FWakeFd[0], FWakeFd[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(QFile::encodeName(FPath).constData());
}

void ScriptedServer::wake()
{
    if (FWakeFd[1] >= 0) {
        [[maybe_unused]] const auto n = ::write(FWakeFd[1], "x", 1);
    }
}

void ScriptedServer::setHandler(Handler handler)
{
    std::lock_guard lock(FMutex);
    FHandler = std::move(handler);
}

QByteArrayList ScriptedServer::received() const
{
    std::lock_guard lock(FMutex);
    return FReceived;
}

void ScriptedServer::dropClients()
{
    FDrop = true;
    wake();
    // Returns only once run() has closed the clients and cleared the flag, so it needs that thread
    // running and must not be called from a handler, which runs on it.
    while (FDrop)
        std::this_thread::yield();
}

void ScriptedServer::run()
{
    std::vector<int> clients;
    while (!FStop) {
        std::vector<pollfd> fds{{FWakeFd[0], POLLIN, 0}};
        if (FAccept)
            fds.push_back({FListenFd, POLLIN, 0});
        for (int c : clients)
            fds.push_back({c, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char scrap[16];
            // Emptying the pipe keeps the next poll from returning at once.
            [[maybe_unused]] const auto n = ::read(FWakeFd[0], scrap, sizeof scrap);
            if (FDrop) {
                for (int c : clients)
                    ::close(c);
                clients.clear();
                FDrop = false;
            }
            // Starts over with a fresh fds, since the old one may list clients just closed, and
            // checks FStop again.
            continue;
        }
        if (FAccept && fds[1].revents & POLLIN) {
            const int c = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                clients.push_back(c);
                ++FConnections;
            }
        }
        for (std::size_t i = FAccept ? 2 : 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int c = fds[i].fd;
            char buffer[4096];
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            // Stays in force when recv gives 0 or an error, so a client that hung up is closed and
            // forgotten.
            Action action = Action{Action::Close, {}, 0};
            if (n > 0) {
                const QByteArray command(buffer, n);
                Handler handler;
                {
                    std::lock_guard lock(FMutex);
                    FReceived.append(command);
                    // Copied so that the handler runs without the lock and may itself call
                    // received() or setHandler().
                    handler = FHandler;
                }
                action = handler ? handler(command) : silent();
            }
            if (action.kind == Action::Reply) {
                // Sleeps on the only thread, so every other client waits too.
                if (action.delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
                qsizetype from = 0;
                QList<qsizetype> cuts = action.cuts;
                cuts.append(action.bytes.size());
                for (const qsizetype cut : cuts) {
                    // With 10 bytes and cuts 4 and 20, sends bytes 0-3, waits gapMs, then sends
                    // 4-9; the final cut at 10 adds nothing.
                    const qsizetype to = std::clamp(cut, from, action.bytes.size());
                    if (from > 0 && to > from)
                        std::this_thread::sleep_for(std::chrono::milliseconds(action.gapMs));
                    if (to > from) {
                        [[maybe_unused]] const auto sent =
                            ::send(c, action.bytes.constData() + from, std::size_t(to - from), MSG_NOSIGNAL);
                    }
                    from = to;
                }
            } else if (action.kind == Action::Close) {
                ::close(c);
                std::erase(clients, c);
            }
        }
    }
    for (int c : clients)
        ::close(c);
}
