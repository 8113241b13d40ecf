#pragma once

#include <QChar>
#include <QString>

#include <cstdint>

namespace korval {

// Fixed-point text of a value with `digits` decimals, rounded at that
// decimal or at the `precision`-th significant digit, whichever comes first;
// a half rounds away from zero, and a value that rounds to zero has no sign.
// No thousands separator. (The rate figures: precision 7, two decimals.)
QString FixedText(double value, int precision, int digits, QChar decimalPoint);

// The nearest integer, a half going to the even neighbour; clamped to the
// range of int (a bar cannot hold more).
int RoundHalfEven(long double value);

} // namespace korval
