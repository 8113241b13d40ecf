#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

// The handlers that talk to the line server take turns on it: one at a time,
// the others in the order they asked. A timer tick that finds the line in
// use is skipped instead of queued (TryTake), so ticks never pile up behind
// a slow server.
class TTurns : public QObject
{
    Q_OBJECT

public:
    // Held while a handler uses the line; the next one gets it when this goes.
    class TTurn
    {
    public:
        explicit TTurn(TTurns *owner) : FOwner(owner) {}
        TTurn(TTurn &&other) noexcept : FOwner(std::exchange(other.FOwner, nullptr)) {}
        TTurn &operator=(TTurn &&) = delete;
        ~TTurn()
        {
            if (FOwner)
                FOwner->Release();
        }

    private:
        TTurns *FOwner;
    };

    class TAwaiter
    {
    public:
        explicit TAwaiter(TTurns &turns) : FTurns(turns) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter) { FTurns.FWaiting.push_back(waiter); }
        TTurn await_resume();

    private:
        TTurns &FTurns;
    };

    explicit TTurns(QObject *parent = nullptr);
    ~TTurns() override;

    // co_await Take(): the turn, after everyone who asked before. Throws
    // korval::EAbandoned once the turns are abandoned.
    [[nodiscard]] TAwaiter Take() { return TAwaiter(*this); }
    // The turn at once, or nothing when someone holds it or waits for it.
    std::optional<TTurn> TryTake();
    bool Busy() const { return FHeld; }

    // The program is ending: everyone waiting gives up with EAbandoned, and
    // so does everyone who asks from now on.
    void Abandon();

private:
    void Release();
    void ResumeGranted();

    std::deque<std::coroutine_handle<>> FWaiting;
    // Handed the turn, to be resumed from the event loop.
    std::coroutine_handle<> FGranted;
    bool FHeld = false;
    bool FAbandoned = false;
};
