#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace korval {

// A span of seconds as "H:MM:SS": hours not padded and not wrapped at a day
// ("25:00:00"), a minus sign in front of a negative span. How the program
// says how long something lasted, wherever it is not the channel panel's
// clock.
QString DurationText(qint64 seconds);

// The channel panel's clock: how long the channel has been online, as
// "HH:MM:SS", hours at least two digits and not wrapped at a day
// ("00:01:30", "30:10:00"). It stops at ClockLimit ("999:59:59", some 41
// days), which its label has room for; the panel's tip goes on with
// DurationText. Below zero (a broken server) it reads "00:00:00".
QString ClockText(qint64 seconds);
inline constexpr qint64 ClockLimit = 999 * 3600 + 59 * 60 + 59;

// A moment as ISO 8601 in local time, whole seconds, with its offset from
// UTC always written out ("2026-12-14T15:04:05+01:00", never "Z"): what a
// reader expects, and still one moment wherever it is read. Empty for an
// invalid time.
QString IsoTimeText(const QDateTime &time);
// The same as bytes, for files and records that are data, not text to show.
QByteArray IsoTimeBytes(const QDateTime &time);

} // namespace korval
