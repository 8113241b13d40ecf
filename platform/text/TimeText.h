#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace korval {

// A span of seconds as "H:MM:SS": hours not padded and not wrapped at a day
// ("25:00:00"), a minus sign in front of a negative span. How the program
// says how long something lasted, wherever it is not the channel panel's
// time of day.
QString DurationText(qint64 seconds);

// A moment as ISO 8601 in local time, whole seconds, with its offset from
// UTC always written out ("2026-12-14T15:04:05+01:00", never "Z"): what a
// reader expects, and still one moment wherever it is read. Empty for an
// invalid time.
QString IsoTimeText(const QDateTime &time);
// The same as bytes, for files and records that are data, not text to show.
QByteArray IsoTimeBytes(const QDateTime &time);

} // namespace korval
