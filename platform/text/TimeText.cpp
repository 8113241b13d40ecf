/*
 * Writes spans of seconds and moments in time as fixed-layout text. Spans are split by integer
 * division, with the sign taken off or clamped away first because a remainder in C++ keeps the
 * sign of its dividend.
 */
#include "TimeText.h"

#include <algorithm>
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

QString ClockText(qint64 seconds)
{
    const qint64 s = std::clamp<qint64>(seconds, 0, ClockLimit);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString IsoTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    // Qt's own ISO text leaves the offset out for local time.
    const QDateTime local = time.toLocalTime();
    // The sign is written separately, so hours and minutes come from the magnitude: -12600 seconds
    // give -210 minutes, then 210 / 60 and 210 % 60, hence "-03:30".
    const int offset = local.offsetFromUtc() / 60;
    const int minutes = offset < 0 ? -offset : offset;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray IsoTimeBytes(const QDateTime &time)
{
    // Latin-1 loses nothing here: the text holds only ASCII digits and punctuation and the letter
    // T.
    return IsoTimeText(time).toLatin1();
}

} // namespace korval
