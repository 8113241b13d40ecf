// The pipe over QLocalSocket. On Unix the socket is connected here and then
// handed to QLocalSocket: its name handling takes the path as text, which
// would lose the bytes of a path that is not valid in the locale's encoding.
// Commands go out with MSG_NOSIGNAL, so a server that has gone never raises
// SIGPIPE whatever the process's signal settings; every wait ends at the
// time-out. Connecting ourselves also gives connect()'s own reason when the
// pipe does not open, where QLocalSocket's errors are vaguer.

#include "PipeTransport.h"

#include "Waiting.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace korval {

namespace {

using Clock = TPipeTransport::Clock;
using std::chrono::milliseconds;

std::atomic<milliseconds::rep> DefaultTimeout{TPipeTransport::DefaultTimeout.count()};

// A server whose queue of connections (or whose buffer) is full is tried
// again this often.
constexpr milliseconds Retry{20};
#ifndef Q_OS_UNIX
// Reads of leftovers dropped before one command at most; a server that sends
// more than this unasked floods the pipe.
constexpr int MaxDiscardRounds = 256;
#endif
#ifdef Q_OS_UNIX
// A server on this machine answers within tens of microseconds. For so
// long the window waits on the socket itself: a trip through the event loop
// would cost more than the answer, and both channels' updates of a tick
// are painted together. A slower server is waited for in the event loop.
constexpr std::chrono::microseconds QuickReply{1000};

// Closes a descriptor unless it was handed on.
class TDescriptor
{
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

// Why connect() failed at path. A file or a folder at the path refuses a
// connection just as a socket nobody listens on does: only a look at what
// is there tells them apart.
TOpenFailure ConnectFailure(int error, const QByteArray &path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {TOpenFailure::NoSuchFile, error};
    case EACCES:
    case EPERM:
        return {TOpenFailure::PermissionDenied, error};
    case ECONNREFUSED: {
        struct stat info{};
        if (::stat(path.constData(), &info) == 0 && !S_ISSOCK(info.st_mode))
            return {TOpenFailure::NotASocket, error};
        return {TOpenFailure::Refused, error};
    }
    case EAGAIN:
        return {TOpenFailure::NoAnswer, error};
    default:
        return {TOpenFailure::Other, error};
    }
}
#else
TOpenFailure ConnectFailure(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::ServerNotFoundError: return {TOpenFailure::NoSuchFile, 0};
    case QLocalSocket::SocketAccessError: return {TOpenFailure::PermissionDenied, 0};
    case QLocalSocket::ConnectionRefusedError: return {TOpenFailure::Refused, 0};
    case QLocalSocket::SocketTimeoutError: return {TOpenFailure::NoAnswer, 0};
    default: return {TOpenFailure::Other, 0};
    }
}
#endif

class TLocalPipe final : public TPipeTransport
{
public:
    TLocalPipe(TPipeWaits waits, milliseconds timeout)
        : FWaits(waits), FTimeout(timeout)
    {
    }

    QCoro::Task<bool> Open(QByteArray path) override;
    TOpenFailure OpenFailure() const override { return FFailure; }
    QCoro::Task<bool> Write(QByteArray bytes) override;
    QCoro::Task<TPipeRead> Read(qsizetype max, Clock::time_point deadline) override;
    TPipeLeftover DropLeftover() override;
    qsizetype Held() const override { return FSocket ? FSocket->bytesAvailable() : 0; }
    void Close() override;
    void Abandon() override { FWait.Abandon(); }
    void SetWaits(TPipeWaits waits) override { FWaits = waits; }
    milliseconds Timeout() const override { return FTimeout; }
    void SetTimeout(milliseconds timeout) override { FTimeout = timeout; }

private:
    // A socket of its own for each connection: one that Qt is still busy
    // with is never reused.
    QLocalSocket &NewSocket();
    bool Connected() const { return FSocket && FSocket->state() == QLocalSocket::ConnectedState; }
    // Waits in the event loop end once the pipe is abandoned; the blocking
    // last hang-up at exit still goes out.
    void ThrowIfAbandoned() const
    {
        if (FWaits == TPipeWaits::EventLoop && FWait.Abandoned())
            throw EAbandoned();
    }
    // Waits for the socket to change (bytes in or out, connected, closed,
    // failed) or for the time to pass; false when the deadline has passed.
    QCoro::Task<bool> WaitForSocket(Clock::time_point deadline, bool writing);
    QCoro::Task<> Pause(milliseconds pause);
#ifdef Q_OS_UNIX
    // True when bytes, or the end of the connection, came within QuickReply
    // (and before the deadline); read is then what Read returns.
    bool QuickRead(qsizetype max, Clock::time_point deadline, TPipeRead &read);
#endif

    TWaitPoint FWait;
    // Owns the sockets, the closed ones until Qt has left them.
    QObject FSockets;
    QLocalSocket *FSocket = nullptr;
    TOpenFailure FFailure;
    TPipeWaits FWaits;
    milliseconds FTimeout;
};

void TLocalPipe::Close()
{
    if (!FSocket)
        return;
    // The pipe may be closed from inside one of the socket's own signals,
    // and Qt goes on with the object after the signal: it goes later.
    FSocket->disconnect();
    FSocket->abort();
    FSocket->deleteLater();
    FSocket = nullptr;
}

QLocalSocket &TLocalPipe::NewSocket()
{
    Close();
    FSocket = new QLocalSocket(&FSockets);
    QLocalSocket *socket = FSocket;
    // Qt reads whatever comes whenever the event loop runs, and would keep
    // all of it: a server that streams between exchanges would fill memory.
    socket->setReadBufferSize(PipeReadBound);
    // Whatever the socket has to tell, the waiting exchange looks again.
    const auto wake = [this] { FWait.Wake(); };
    QObject::connect(socket, &QLocalSocket::readyRead, &FWait, wake);
    QObject::connect(socket, &QLocalSocket::bytesWritten, &FWait, wake);
    QObject::connect(socket, &QLocalSocket::connected, &FWait, wake);
    QObject::connect(socket, &QLocalSocket::disconnected, &FWait, wake);
    QObject::connect(socket, &QLocalSocket::errorOccurred, &FWait, wake);
    return *socket;
}

QCoro::Task<bool> TLocalPipe::WaitForSocket(Clock::time_point deadline, bool writing)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        co_return false;
    if (FWaits == TPipeWaits::Blocking) {
        const int ms = int(std::min<milliseconds::rep>(left.count(), INT_MAX));
        bool changed;
        if (FSocket->state() == QLocalSocket::ConnectingState)
            changed = FSocket->waitForConnected(ms);
        else if (writing)
            changed = FSocket->waitForBytesWritten(ms);
        else
            changed = FSocket->waitForReadyRead(ms);
        co_return changed || Clock::now() < deadline;
    }
    const TWaitPoint::TResult result = co_await FWait.Wait(left);
    co_return result == TWaitPoint::Woken;
}

QCoro::Task<> TLocalPipe::Pause(milliseconds pause)
{
    if (FWaits == TPipeWaits::Blocking)
        std::this_thread::sleep_for(pause);
    else
        co_await FWait.Wait(pause);
}

QCoro::Task<bool> TLocalPipe::Open(QByteArray path)
{
    ThrowIfAbandoned();
    Close();
    FFailure = {};
    const auto deadline = Clock::now() + FTimeout;
#ifdef Q_OS_UNIX
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A NUL inside the path would silently name another socket.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path) || path.contains('\0')) {
        FFailure = {TOpenFailure::BadPath, 0};
        co_return false;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    TDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) {
        FFailure = {TOpenFailure::Other, errno};
        co_return false;
    }
    for (;;) {
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        const int error = errno;
        if (error == EINTR)
            continue;
        // EAGAIN: the server's queue of connections is full.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (error != EAGAIN || left.count() <= 0) {
            FFailure = ConnectFailure(error, path);
            co_return false;
        }
        co_await Pause(std::min(Retry, left));
    }
    if (!NewSocket().setSocketDescriptor(fd.Get(), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        FFailure = {TOpenFailure::Other, 0};
        Close();
        co_return false;
    }
    fd.Release();
    co_return true;
#else
    NewSocket().connectToServer(QString::fromLocal8Bit(path));
    while (FSocket->state() == QLocalSocket::ConnectingState) {
        const bool changed = co_await WaitForSocket(deadline, false);
        if (!changed)
            break;
    }
    if (!Connected()) {
        FFailure = FSocket->state() == QLocalSocket::ConnectingState ? TOpenFailure{TOpenFailure::NoAnswer, 0}
                                                                     : ConnectFailure(FSocket->error());
        Close();
        co_return false;
    }
    co_return true;
#endif
}

TPipeLeftover TLocalPipe::DropLeftover()
{
    if (!Connected())
        return TPipeLeftover::Ended;
    // What Qt holds, and what it has not read yet. (readAll sets aside a
    // 16 KB buffer even when there is nothing to read.)
    qsizetype dropped = FSocket->bytesAvailable();
    if (dropped > 0)
        FSocket->readAll();
#ifdef Q_OS_UNIX
    // A late reply and a stray piece or two fit in the bound; a server that
    // sent more unasked streams, and would keep the loop here for as long
    // as it likes.
    char scrap[PipeReadBound + 1];
    while (dropped <= PipeReadBound) {
        const ssize_t n = ::recv(int(FSocket->socketDescriptor()), scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) {
            dropped += n;
            continue;
        }
        if (n == 0)
            return TPipeLeftover::Ended;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return TPipeLeftover::Ended;
        return dropped > 0 ? TPipeLeftover::Dropped : TPipeLeftover::None;
    }
    return TPipeLeftover::Flooded;
#else
    for (int round = 0; round < MaxDiscardRounds && FSocket->waitForReadyRead(0); ++round)
        dropped += FSocket->readAll().size();
    if (!Connected())
        return TPipeLeftover::Ended;
    if (FSocket->bytesAvailable() > 0)
        return TPipeLeftover::Flooded;
    return dropped > 0 ? TPipeLeftover::Dropped : TPipeLeftover::None;
#endif
}

QCoro::Task<bool> TLocalPipe::Write(QByteArray bytes)
{
    // Abandoned: nothing more goes out, even what would leave at once.
    ThrowIfAbandoned();
    if (!Connected())
        co_return false;
    const auto deadline = Clock::now() + FTimeout;
#ifdef Q_OS_UNIX
    const int fd = int(FSocket->socketDescriptor());
    const char *next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, next, std::size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            next += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A server that has stopped reading until its buffer is full: look
        // again shortly, until the time-out.
        const auto wait = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || wait.count() <= 0)
            co_return false;
        co_await Pause(std::min(Retry, wait));
    }
    co_return true;
#else
    if (FSocket->write(bytes) != bytes.size())
        co_return false;
    FSocket->flush();
    while (Connected() && FSocket->bytesToWrite() > 0) {
        const bool changed = co_await WaitForSocket(deadline, true);
        if (!changed)
            co_return false;
    }
    co_return Connected();
#endif
}

#ifdef Q_OS_UNIX
bool TLocalPipe::QuickRead(qsizetype max, Clock::time_point deadline, TPipeRead &read)
{
    const int fd = int(FSocket->socketDescriptor());
    pollfd readable{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    const auto quick = std::min<std::chrono::nanoseconds>(QuickReply, std::max(left, std::chrono::nanoseconds(0)));
    const timespec wait{0, long(quick.count())};
    // A signal cuts the wait short; the event loop then deals with it.
    if (::ppoll(&readable, 1, &wait, nullptr) <= 0)
        return false;
    // Read past QLocalSocket, as the leftovers are: Qt only reads once its
    // event loop has seen the socket ready, and then finds nothing left.
    QByteArray bytes(max, Qt::Uninitialized);
    const ssize_t n = ::recv(fd, bytes.data(), std::size_t(bytes.size()), MSG_DONTWAIT);
    if (n < 0)
        return false; // the event loop finds out what went wrong
    if (n == 0) {
        read.Status = TPipeRead::Ended;
        return true;
    }
    bytes.truncate(n);
    read = {TPipeRead::Bytes, std::move(bytes)};
    return true;
}
#endif

QCoro::Task<TPipeRead> TLocalPipe::Read(qsizetype max, Clock::time_point deadline)
{
    ThrowIfAbandoned();
#ifdef Q_OS_UNIX
    if (FWaits == TPipeWaits::EventLoop && Connected() && FSocket->bytesAvailable() == 0) {
        TPipeRead read;
        if (QuickRead(max, deadline, read))
            co_return read;
    }
#endif
    while (!FSocket || FSocket->bytesAvailable() == 0) {
        if (!Connected())
            co_return TPipeRead{TPipeRead::Ended, {}};
        const bool changed = co_await WaitForSocket(deadline, false);
        if (!changed)
            co_return TPipeRead{TPipeRead::TimedOut, {}};
    }
    // (readAll would set aside 16 KB for a few bytes.)
    co_return TPipeRead{TPipeRead::Bytes, FSocket->read(max)};
}

} // namespace

QString OpenFailureText(const TOpenFailure &failure)
{
    switch (failure.Reason) {
    case TOpenFailure::Unknown: return {};
    case TOpenFailure::BadPath:
        return QCoreApplication::translate("TOpenFailure", "not a usable socket path (empty or too long)");
    case TOpenFailure::NoSuchFile: return QCoreApplication::translate("TOpenFailure", "no such file");
    case TOpenFailure::NotASocket: return QCoreApplication::translate("TOpenFailure", "not a socket");
    case TOpenFailure::PermissionDenied: return QCoreApplication::translate("TOpenFailure", "permission denied");
    case TOpenFailure::Refused:
        return QCoreApplication::translate("TOpenFailure", "connection refused (no server is listening)");
    case TOpenFailure::NoAnswer:
        return QCoreApplication::translate("TOpenFailure", "the server takes no connections");
    case TOpenFailure::Other: break;
    }
    // The system's own words, in the language of the process's locale.
    if (failure.SystemError != 0)
        return QString::fromLocal8Bit(std::strerror(failure.SystemError));
    return QCoreApplication::translate("TOpenFailure", "unknown error");
}

milliseconds DefaultPipeTimeout()
{
    return milliseconds(DefaultTimeout.load());
}

void SetDefaultPipeTimeout(milliseconds timeout)
{
    DefaultTimeout = timeout.count();
}

std::unique_ptr<TPipeTransport> MakePipeTransport(TPipeWaits waits, milliseconds timeout)
{
    return std::make_unique<TLocalPipe>(waits, timeout);
}

} // namespace korval
