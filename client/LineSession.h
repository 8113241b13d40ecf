#pragma once

#include "KORVAL.h"
#include "Turns.h"
#include "Waiting.h"

#include <QByteArray>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korval {

// The one owner of the line to the server: the command client with its
// connection (and whatever reply is still owed on it), the turns its users
// take on it, and the way a lost line is opened again. The window and
// korvalctl go through it, so the rules hold for both.
//
// Whoever talks to the server holds a turn for the whole of its exchanges;
// the others wait in the order they asked. What a command acts on is decided
// when it is given, not when its turn comes: the caller takes its arguments
// before it asks for the turn.
class TLineSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int OpenAttempts = 3;
    static constexpr std::chrono::milliseconds BetweenAttempts{500};

    explicit TLineSession(std::unique_ptr<TPipeTransport> transport, QObject *parent = nullptr);
    ~TLineSession() override;

    TKorval &Client() { return FClient; }
    const TKorval &Client() const { return FClient; }

    // co_await Take(): the line, after everyone who asked before.
    [[nodiscard]] TTurns::TAwaiter Take() { return FTurns.Take(); }
    // The line at once, or nothing when it is in use (a tick that finds it
    // so is skipped, not queued).
    std::optional<TTurns::TTurn> TryTake() { return FTurns.TryTake(); }
    bool Busy() const { return FTurns.Busy(); }

    // Closes the pipe and opens it again at path: up to OpenAttempts
    // attempts, with a pause of BetweenAttempts after each that fails (the
    // last one too, so that a server is never asked in a tight loop). attempt
    // is told the number of each attempt (from 0) before it is made. True
    // when the pipe is open.
    QCoro::Task<bool> Reopen(QByteArray path, std::function<void(int attempt)> attempt = {});

    // The program is ending: the exchange under way, the pause, everyone
    // waiting for a turn and every later wait end with EAbandoned.
    void Abandon();

private:
    TKorval FClient;
    TTurns FTurns;
    TWaitPoint FPause;
};

} // namespace korval
