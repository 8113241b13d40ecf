#include "Turns.h"

#include "Waiting.h"

TTurns::TTurns(QObject *parent)
    : QObject(parent)
{
}

TTurns::~TTurns()
{
    // Owners abandon the turns before they go; nobody may be left waiting.
    Q_ASSERT(FWaiting.empty() && !FGranted);
}

bool TTurns::TAwaiter::await_ready()
{
    if (FTurns.FAbandoned)
        return true;
    if (FTurns.FHeld)
        return false;
    FTurns.FHeld = true;
    return true;
}

TTurns::TTurn TTurns::TAwaiter::await_resume()
{
    if (FTurns.FAbandoned)
        throw korval::EAbandoned();
    return TTurn(&FTurns);
}

std::optional<TTurns::TTurn> TTurns::TryTake()
{
    if (FHeld || FAbandoned)
        return std::nullopt;
    FHeld = true;
    return TTurn(this);
}

void TTurns::Release()
{
    if (FWaiting.empty() || FAbandoned) {
        FHeld = false;
        return;
    }
    // The turn passes straight on, so no tick slips in between; the next
    // handler resumes from the event loop, not inside the one that ends.
    FGranted = FWaiting.front();
    FWaiting.pop_front();
    QMetaObject::invokeMethod(this, &TTurns::ResumeGranted, Qt::QueuedConnection);
}

void TTurns::ResumeGranted()
{
    if (const std::coroutine_handle<> granted = std::exchange(FGranted, nullptr))
        granted.resume();
}

void TTurns::Abandon()
{
    FAbandoned = true;
    std::deque<std::coroutine_handle<>> waiting;
    waiting.swap(FWaiting);
    if (FGranted)
        waiting.push_front(std::exchange(FGranted, nullptr));
    for (const std::coroutine_handle<> waiter : waiting)
        waiter.resume();
}
