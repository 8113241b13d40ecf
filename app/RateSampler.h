#pragma once

#include "KORVAL.h"
#include "RateRing.h"

#include <QByteArray>

#include <cstdint>

// The send and receive rates of one channel, from the byte counts of its
// online refreshes. A rate takes two counts of the same call: the first
// count of a series gives none and is only kept as the base of the next.
// A series begins after Restart and whenever a count cannot belong to the
// call counted before: another user, an online time that went back, or a
// count that went back in either direction. After that a rate is the growth
// since the oldest count held, up to four refreshes back, over the
// intervals between them, so the second count already gives the true rate.
class TRateSampler
{
public:
    // The next count begins a series: the channel came online, or the line
    // was opened again and the call may have changed meanwhile.
    void Restart() { FHeld = 0; }

    struct TRates
    {
        bool Known = false; // false: the first count of a series, no rate yet
        double Received = 0;
        double Sent = 0;
    };
    // The rates of one online refresh, in cps as the meters show them.
    // interval: the refresh interval in ms.
    TRates Take(const TChannelStatus &status, std::int32_t interval);

    const TRateRing &ReceivedRing() const { return FRxRing; }
    const TRateRing &SentRing() const { return FTxRing; }

private:
    TRateRing FRxRing;
    TRateRing FTxRing;
    int FHeld = 0; // refreshes in the rings since the series began, at most 4 that count
    QByteArray FUser;
    qint64 FOnlineSeconds = 0;
};
