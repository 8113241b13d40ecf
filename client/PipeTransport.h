#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace korval {

// How a transport waits for the server.
enum class TPipeWaits {
    // In the caller, like a blocking call: korvalctl, and the last hang-up
    // at exit. The operations have finished when they return their task.
    Blocking,
    // In the event loop: the window goes on painting and answering input
    // while the server takes its time.
    EventLoop,
};

// What one read brought.
struct TPipeRead
{
    enum TStatus {
        Bytes,    // Data holds at least one byte
        TimedOut, // nothing came before the deadline
        Ended,    // the server closed the connection, or it failed
    } Status = TimedOut;
    QByteArray Data;
};

// What was waiting on the connection, unasked, before a command.
enum class TPipeLeftover {
    None,
    Dropped, // bytes were there and are gone now
    Ended,   // the server has gone
    Flooded, // more than any late reply could be: the server floods the pipe
};

// What a transport keeps of the server's bytes that nobody has read yet, at
// most: a whole reply (100 bytes) with room to spare. Whatever the server
// sends beyond it waits in the system's socket buffer, and a server that
// floods the pipe between exchanges is held back by it, not by our memory.
constexpr qsizetype PipeReadBound = 512;

// Why a pipe did not open, in the terms a user can act on.
struct TOpenFailure
{
    enum TReason {
        Unknown,          // the transport cannot tell
        BadPath,          // empty, too long for a socket, or holding a zero byte
        NoSuchFile,       // nothing at the path, or a folder on the way is missing
        NotASocket,       // something else is there: a file, a folder
        PermissionDenied, // the socket, or a folder on the way to it, is closed to us
        Refused,          // a socket that nobody listens on
        NoAnswer,         // the server's queue of connections stayed full
        Other,            // SystemError tells
    } Reason = Unknown;
    int SystemError = 0; // errno of the call that failed, when one did
    bool operator==(const TOpenFailure &) const = default;
};

// The reason in the user's language, to follow a colon ("no such file");
// empty when it is unknown.
QString OpenFailureText(const TOpenFailure &failure);

// The things the command client needs of the operating system's pipe, as
// coroutines. A stream keeps no message boundaries: reads bring whatever
// has come, and the client puts replies together from them.
class TPipeTransport
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    virtual ~TPipeTransport() = default;

    // Opens the existing pipe at path; the bytes reach the system unchanged.
    // False when there is none or it does not answer within the time-out.
    virtual QCoro::Task<bool> Open(QByteArray path) = 0;
    // Why the last Open failed.
    virtual TOpenFailure OpenFailure() const { return {}; }
    // Writes the bytes. True when every byte went out within the time-out;
    // false when the server has gone.
    virtual QCoro::Task<bool> Write(QByteArray bytes) = 0;
    // At most max bytes of what has come; waits for the first of them until
    // the deadline, and not at all for more.
    virtual QCoro::Task<TPipeRead> Read(qsizetype max, Clock::time_point deadline) = 0;
    // Takes off whatever has come unasked, without waiting.
    virtual TPipeLeftover DropLeftover() = 0;
    // Bytes the transport has taken from the system and not handed on yet.
    virtual qsizetype Held() const { return 0; }
    // Safe to call when nothing is open.
    virtual void Close() = 0;

    // The wait under way, and every later one, ends at once with
    // korval::EAbandoned. Only waits in the event loop can be abandoned.
    virtual void Abandon() = 0;
    virtual void SetWaits(TPipeWaits waits) = 0;
    // Bounds opening and writing; the client bounds its exchanges by it too.
    virtual std::chrono::milliseconds Timeout() const = 0;
    virtual void SetTimeout(std::chrono::milliseconds timeout) = 0;
};

// The time-out new transports get unless told otherwise (5 s); tests of
// hung servers shorten it for their whole process.
std::chrono::milliseconds DefaultPipeTimeout();
void SetDefaultPipeTimeout(std::chrono::milliseconds timeout);

// The transport over QLocalSocket: on Unix a stream socket at the path, on
// Windows the named pipe.
std::unique_ptr<TPipeTransport> MakePipeTransport(TPipeWaits waits = TPipeWaits::Blocking,
                                                  std::chrono::milliseconds timeout = DefaultPipeTimeout());

} // namespace korval
