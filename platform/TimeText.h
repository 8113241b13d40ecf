#pragma once

#include <QString>

namespace korval {

// A span of seconds as "H:MM:SS": hours not padded and not wrapped at a day
// ("25:00:00"), a minus sign in front of a negative span. How the program
// says how long something lasted, wherever it is not the channel panel's
// time of day.
QString DurationText(qint64 seconds);

} // namespace korval
