#include "Watch.h"

#include "Finish.h"
#include "Framing.h"
#include "IntText.h"
#include "QuitSignals.h"
#include "Reasons.h"
#include "Records.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace korvalctl {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An interrupted watch unwinds with korval::EAbandoned from whichever wait
// it was in: a pause here, or an exchange of the client.
QCoro::Task<> Pause(korval::TWaitPoint &point, milliseconds time)
{
    const korval::TWaitPoint::TResult result = co_await point.Wait(time);
    static_cast<void>(result);
}

class TWatch
{
public:
    TWatch(korval::TLineSession &line, const TWatchOptions &options)
        : FLine(line), FClient(line.Client()), FOptions(options)
    {
    }

    // Nothing once interrupted, else why it stopped.
    std::optional<QByteArray> Run();
    void Interrupt()
    {
        FLine.Abandon();
        FPause.Abandon();
    }

private:
    void Sleep(milliseconds time) { korval::Finish(Pause(FPause, std::max(time, milliseconds(0)))); }
    // The channel's status, reopening the pipe once it fails; nothing, with
    // the reason in why, when the server is lost.
    std::optional<TChannelStatus> Ask(int channel, QByteArray &why);

    korval::TLineSession &FLine;
    TKorval &FClient;
    const TWatchOptions &FOptions;
    korval::TWaitPoint FPause;
    std::array<std::optional<TChannelSeen>, 2> FSeen;
};

std::optional<TChannelStatus> TWatch::Ask(int channel, QByteArray &why)
{
    std::optional<TChannelStatus> status = korval::Finish(FClient.GetChannelStatus(channel));
    if (status)
        return status;
    if (!korval::Finish(FLine.Reopen(FOptions.Pipe))) {
        // A plain name as the count: lupdate misses a text whose count is qualified.
        const int attempts = korval::TLineSession::OpenAttempts;
        why = Message(QCoreApplication::translate("korvalctl",
                                                  "lost the server: cannot reopen the pipe %1 (%n attempts): %2",
                                                  nullptr, attempts),
                      {FOptions.Pipe, korval::OpenFailureText(FClient.OpenFailure()).toUtf8()});
        return std::nullopt;
    }
    status = korval::Finish(FClient.GetChannelStatus(channel));
    if (!status)
        why = Message(QCoreApplication::translate(
                          "korvalctl", "lost the server: no status of channel %1, even after reopening the pipe"),
                      {ChannelNumber(channel)});
    return status;
}

std::optional<QByteArray> TWatch::Run()
{
    try {
        if (!korval::Finish(FClient.OpenPipe(FOptions.Pipe)))
            return CannotOpen(FOptions.Pipe, FClient.OpenFailure());
        // Ticks keep their beat from the start, as a timer's do; a tick that
        // the server made late for is skipped, not made up.
        Clock::time_point tick = Clock::now();
        for (;;) {
            for (int channel = 0; channel < 2; ++channel) {
                QByteArray why;
                std::optional<TChannelStatus> status;
                try {
                    status = Ask(channel, why);
                } catch (const korval::EBadStatus &e) {
                    return BadStatus(e);
                }
                if (!status)
                    return why;
                const TChannelSeen now{status->State, status->User};
                std::optional<TChannelSeen> &seen = FSeen[std::size_t(channel)];
                if (seen == now)
                    continue;
                const QByteArray line = WatchLine(QDateTime::currentDateTime(), channel, seen, now, FOptions.Json);
                // Whole lines only, and each out at once: a script reads them live.
                if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size())
                    || std::fflush(stdout) != 0)
                    return Message(QCoreApplication::translate("korvalctl", "cannot write to standard output"));
                seen = now;
            }
            const Clock::time_point now = Clock::now();
            while (tick <= now)
                tick += FOptions.Interval;
            Sleep(std::chrono::ceil<milliseconds>(tick - now));
        }
    } catch (const korval::EAbandoned &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> Watch(korval::TLineSession &line, const TWatchOptions &options)
{
    TWatch watch(line, options);
    // The request is taken from the event loop, which runs only in the waits
    // of watch.Run(): nothing calls the handler once it has returned.
    korval::OnTerminationRequest([&watch] { watch.Interrupt(); });
    line.Client().SetWaits(korval::TPipeWaits::EventLoop);
    return watch.Run();
}

} // namespace korvalctl
