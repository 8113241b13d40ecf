#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A line server that answers each command correctly, its reply ended by a
// zero byte, and then streams bytes at the client until the next command
// comes: as much as the socket takes, as fast as it takes it. Listens on a
// Unix socket on its own thread; every connection floods on its own.
class FloodingServer
{
public:
    using Handler = std::function<QByteArray(const QByteArray &command)>;

    // Each reply waits replyDelayMs first: long enough, and the client
    // waits for it in its event loop. Without flood, the same server quiet
    // between its replies, to compare with.
    FloodingServer(QString path, Handler handler, int replyDelayMs = 0, bool flood = true);
    ~FloodingServer();
    FloodingServer(const FloodingServer &) = delete;
    FloodingServer &operator=(const FloodingServer &) = delete;

    bool isListening() const { return FListenFd >= 0; }
    const QString &path() const { return FPath; }
    QByteArrayList received() const;
    int connections() const { return FConnections; }
    // Bytes streamed so far, over every connection.
    qint64 flooded() const { return FFlooded; }
    // Since the last command, the client's socket has taken no more: what
    // the client leaves unread fills the system's buffer.
    bool stalled() const { return FStalled; }

private:
    void run();

    QString FPath;
    Handler FHandler;
    int FDelayMs;
    bool FFlood;
    mutable std::mutex FMutex;
    QByteArrayList FReceived;
    std::atomic<int> FConnections{0};
    std::atomic<qint64> FFlooded{0};
    std::atomic<bool> FStalled{false};
    std::atomic<bool> FStop{false};
    int FListenFd = -1;
    int FWakeFd[2] = {-1, -1};
    std::thread FThread;
};
