#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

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

// The four things the command client needs of the operating system's pipe,
// as coroutines. Every wait is bounded by the time-out.
class TPipeTransport
{
public:
    static constexpr qsizetype MaxReply = 100;
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    virtual ~TPipeTransport() = default;

    // Opens the existing pipe at path; the bytes reach the system unchanged.
    // False when there is none or it does not answer within the time-out.
    virtual QCoro::Task<bool> Open(QByteArray path) = 0;
    // Drops whatever the server sent that nobody asked for, then writes the
    // bytes. True when every byte went out; false when the server has gone.
    virtual QCoro::Task<bool> Write(QByteArray bytes) = 0;
    // One reply of at most MaxReply bytes; nothing on a failure, a time-out
    // or a longer reply (whose tail goes before the next command).
    virtual QCoro::Task<std::optional<QByteArray>> Read() = 0;
    // Safe to call when nothing is open.
    virtual void Close() = 0;

    // The wait under way, and every later one, ends at once with
    // korval::EAbandoned. Only waits in the event loop can be abandoned.
    virtual void Abandon() = 0;
    virtual void SetWaits(TPipeWaits waits) = 0;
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
