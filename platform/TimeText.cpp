/*
 * Splits the absolute number of seconds and puts the sign back in front, so -3725 gives
 * "-1:02:05".
 */
#include "TimeText.h"

#include <cstdlib>

namespace korval {

QString DurationText(qint64 seconds)
{
    const qint64 s = seconds < 0 ? -seconds : seconds;
    return QStringLiteral("%1%2:%3:%4")
        .arg(seconds < 0 ? QStringLiteral("-") : QString())
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace korval
