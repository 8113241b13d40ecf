#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>

namespace korval {

// Thrown out of a wait that was abandoned: the program is ending, and the
// coroutine that waited unwinds without doing anything more.
class EAbandoned : public std::exception
{
public:
    const char *what() const noexcept override { return "abandoned"; }
};

// A place where one coroutine at a time waits without blocking the event
// loop: until Wake, until its time runs out, or until the wait is abandoned.
// Wake resumes the coroutine at once, inside the caller, so it is called from
// event handlers (a socket's signal), never from the waiting coroutine
// itself. Where the coroutine may then run to its end and take the signal's
// sender with it (a dialog in its frame), WakeLater resumes it from the
// event loop instead, once the sender has left its signal.
class TWaitPoint : public QObject
{
    Q_OBJECT

public:
    enum TResult { Woken, TimedOut };

    explicit TWaitPoint(QObject *parent = nullptr);
    ~TWaitPoint() override;

    class TAwaiter
    {
    public:
        explicit TAwaiter(TWaitPoint &point, std::chrono::milliseconds timeout)
            : FPoint(point), FTimeout(timeout)
        {
        }
        bool await_ready() const noexcept { return FPoint.FAbandoned; }
        void await_suspend(std::coroutine_handle<> waiter);
        TResult await_resume() const;

    private:
        TWaitPoint &FPoint;
        std::chrono::milliseconds FTimeout;
    };

    // co_await Wait(t): Woken or TimedOut; throws EAbandoned once the point
    // is abandoned. A negative timeout waits until woken.
    [[nodiscard]] TAwaiter Wait(std::chrono::milliseconds timeout) { return TAwaiter(*this, timeout); }

    // Resumes the waiting coroutine, if any.
    void Wake() { Resume(Woken); }
    void WakeLater();
    // Every wait from now on ends at once with EAbandoned, the current one too.
    void Abandon();
    bool Abandoned() const { return FAbandoned; }
    bool Waiting() const { return bool(FWaiter); }

private:
    void Resume(TResult result);

    std::coroutine_handle<> FWaiter;
    QTimer FTimer;
    TResult FResult = Woken;
    bool FAbandoned = false;
};

} // namespace korval
