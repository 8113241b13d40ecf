#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A line server inside the test: listens on a Unix socket on its own thread
// and answers each command as the test's handler says. It records every
// command and counts connections, so a test can see what went over the wire.
class ScriptedServer
{
public:
    struct Action
    {
        enum Kind { Reply, Silent, Close } kind = Reply;
        QByteArray bytes;  // for Reply: written in one write, unless cut
        int delayMs = 0;   // for Reply: wait this long first
        // For Reply: written in pieces, cut at these offsets, gapMs apart, as
        // a stream may carry it (a forwarding hop, a server writing twice).
        QList<qsizetype> cuts = {};
        int gapMs = 0;
    };
    static Action reply(QByteArray bytes, int delayMs = 0) { return {Action::Reply, std::move(bytes), delayMs}; }
    static Action pieces(QByteArray bytes, QList<qsizetype> cuts, int gapMs = 40)
    {
        return {Action::Reply, std::move(bytes), 0, std::move(cuts), gapMs};
    }
    static Action silent() { return {Action::Silent, {}, 0}; }
    static Action close() { return {Action::Close, {}, 0}; }

    using Handler = std::function<Action(const QByteArray &command)>;

    // backlog 0 and acceptConnections false make a server whose queue is full.
    explicit ScriptedServer(QString path, Handler handler = {}, bool acceptConnections = true);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    bool isListening() const { return FListenFd >= 0; }
    const QString &path() const { return FPath; }
    void setHandler(Handler handler);
    QByteArrayList received() const;
    int connections() const { return FConnections; }
    // Closes every open client connection (the server stays listening).
    void dropClients();

private:
    void run();
    void wake();

    QString FPath;
    Handler FHandler;
    mutable std::mutex FMutex;
    QByteArrayList FReceived;
    std::atomic<int> FConnections{0};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDrop{false};
    bool FAccept;
    int FListenFd = -1;
    int FWakeFd[2] = {-1, -1};
    std::thread FThread;
};
