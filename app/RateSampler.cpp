#include "RateSampler.h"

#include <algorithm>
#include <cmath>

namespace {

qint64 OnlineSeconds(double days)
{
    return std::isfinite(days) ? std::llround(std::clamp(days, -1e6, 1e6) * 86400) : 0;
}

// The growth per second, in units of 1280 bytes: the scale the meters have
// always had (a full ring spans four intervals, hence interval times 5120).
// Computed wide: a long interval from the file, or a large growth, must not
// overflow.
double Rate(std::int32_t count, std::int32_t earlier, std::int64_t divisor)
{
    const std::int64_t difference = (std::int64_t(count) - earlier) * 1000;
    return static_cast<double>(static_cast<long double>(difference) / divisor);
}

} // namespace

TRateSampler::TRates TRateSampler::Take(const TChannelStatus &status, std::int32_t interval)
{
    const qint64 seconds = OnlineSeconds(status.OnlineTime);
    const bool sameCall = FHeld > 0 && status.User == FUser && seconds >= FOnlineSeconds
                          && status.BytesReceived >= FRxRing.Newest() && status.BytesSent >= FTxRing.Newest();
    FUser = status.User;
    FOnlineSeconds = seconds;
    if (!sameCall) {
        // A call already up when it was first seen has counted for hours:
        // its first count is no growth over one interval.
        FRxRing.Reset(status.BytesReceived);
        FTxRing.Reset(status.BytesSent);
        FHeld = 1;
        return {};
    }
    // Primed with the first count, the oldest slot holds it until the ring
    // has gone round: the growth spans as many intervals as counts came since.
    const std::int64_t divisor = std::int64_t(interval) * 1280 * FHeld;
    TRates rates;
    // An interval of zero or less (only a hand-edited file has one) spans no
    // time: there is no rate to give, not an infinite one.
    if (divisor > 0) {
        rates.Known = true;
        rates.Received = Rate(status.BytesReceived, FRxRing.Oldest(), divisor);
        rates.Sent = Rate(status.BytesSent, FTxRing.Oldest(), divisor);
    }
    FRxRing.Add(status.BytesReceived);
    FTxRing.Add(status.BytesSent);
    FHeld = std::min(FHeld + 1, 4);
    return rates;
}
