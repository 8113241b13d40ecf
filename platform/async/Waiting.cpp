#include "Waiting.h"

#include <utility>

namespace korval {

TWaitPoint::TWaitPoint(QObject *parent)
    : QObject(parent)
{
    FTimer.setSingleShot(true);
    // Precise: a coarse timer may fire 5 % late, which a 5 s time-out turns
    // into a quarter of a second.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] { Resume(TimedOut); });
}

TWaitPoint::~TWaitPoint()
{
    // Owners abandon their waits before they go; a coroutine left waiting
    // here would never be resumed.
    Q_ASSERT(!FWaiter);
}

void TWaitPoint::TAwaiter::await_suspend(std::coroutine_handle<> waiter)
{
    Q_ASSERT(!FPoint.FWaiter); // one waiter at a time
    FPoint.FWaiter = waiter;
    if (FTimeout.count() >= 0)
        FPoint.FTimer.start(FTimeout);
}

TWaitPoint::TResult TWaitPoint::TAwaiter::await_resume() const
{
    if (FPoint.FAbandoned)
        throw EAbandoned();
    return FPoint.FResult;
}

void TWaitPoint::Abandon()
{
    FAbandoned = true;
    Resume(Woken);
}

void TWaitPoint::WakeLater()
{
    QMetaObject::invokeMethod(this, &TWaitPoint::Wake, Qt::QueuedConnection);
}

void TWaitPoint::Resume(TResult result)
{
    FTimer.stop();
    if (const std::coroutine_handle<> waiter = std::exchange(FWaiter, nullptr)) {
        FResult = result;
        waiter.resume();
    }
}

} // namespace korval
