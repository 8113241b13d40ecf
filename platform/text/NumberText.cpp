#include "NumberText.h"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korval {

QString FixedText(double value, int precision, int digits, QChar decimalPoint)
{
    // Beyond any rate a line can carry; plain text, no digit arithmetic.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString::number(value, 'f', digits).replace(QLatin1Char('.'), decimalPoint);

    // 18 significant digits, as many as the extended type carries; the
    // rounding below works on these decimal digits, so 0.125 gives 0.13.
    char scientific[40];
    std::snprintf(scientific, sizeof scientific, "%.17e", std::fabs(value));
    int mantissa[19] = {};
    int count = 0;
    for (const char *p = scientific; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            mantissa[count++] = *p - '0';
    int exponent = std::atoi(std::strchr(scientific, 'e') + 1); // value = d.ddd * 10^exponent

    // Significant digits to keep: up to the last decimal, at most precision.
    const int keep = std::min(precision, exponent + 1 + digits);
    long long units = 0; // the kept digits as an integer, in steps of 10^-digits
    int scale = 0;       // the power of ten of the last kept digit
    if (keep >= 0) {
        for (int i = 0; i < keep; ++i)
            units = units * 10 + mantissa[i];
        if (keep < count && mantissa[keep] >= 5)
            ++units;
        scale = exponent - keep + 1;
    }
    // Bring the kept digits to steps of 10^-digits.
    while (scale > -digits) {
        units *= 10;
        --scale;
    }
    while (scale < -digits) { // only when nothing was kept at all
        units /= 10;
        ++scale;
    }

    long long whole = 1;
    for (int i = 0; i < digits; ++i)
        whole *= 10;
    QString text = QString::number(units / whole);
    if (digits > 0)
        text += decimalPoint + QStringLiteral("%1").arg(units % whole, digits, 10, QLatin1Char('0'));
    return value < 0 && units != 0 ? QLatin1Char('-') + text : text;
}

int RoundHalfEven(long double value)
{
    if (!(value > INT_MIN)) // NaN too
        return INT_MIN;
    if (value >= INT_MAX)
        return INT_MAX;
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(value);
    std::fesetround(saved);
    return static_cast<int>(rounded);
}

} // namespace korval
