/*
 * Opens the client's pipe in repeated attempts with a pause after each failure, and passes an
 * abandon on to turns, pause and client alike.
 */
#include "LineSession.h"

namespace korval {

TLineSession::TLineSession(std::unique_ptr<TPipeTransport> transport, QObject *parent)
    : QObject(parent)
    , FClient(std::move(transport))
{
}

TLineSession::~TLineSession()
{
    // Runs before the members are destroyed, while they can still be told.
    Abandon();
}

QCoro::Task<bool> TLineSession::Reopen(QByteArray path, std::function<void(int attempt)> attempt)
{
    FClient.ClosePipe();
    for (int n = 0; n < OpenAttempts; ++n) {
        // Counts from 0; an empty callback is skipped.
        if (attempt)
            attempt(n);
        const bool opened = co_await FClient.OpenPipe(path);
        if (opened)
            co_return true;
        const TWaitPoint::TResult paused = co_await FPause.Wait(BetweenAttempts);
        static_cast<void>(paused);
    }
    co_return false;
}

void TLineSession::Abandon()
{
    FTurns.Abandon();
    FPause.Abandon();
    FClient.Abandon();
}

} // namespace korval
