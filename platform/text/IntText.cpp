/*
 * Turns text into 32-bit signed integers in one pass from left to right: blanks, sign, base
 * prefix, then digits up to the end. ParseInt32 answers a refusal with an empty optional; StrToInt
 * builds on it and turns that refusal into an exception whose translated message quotes the text.
 */
#include "IntText.h"

#include <QByteArray>
#include <QCoreApplication>

#include <string>

namespace korval {

namespace {

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

} // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    if (i == text.size())
        return std::nullopt;

    // One past the largest magnitude, so -2147483648 still fits.
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        // Checking after each digit keeps value at 2^31 or less, so the next step reaches at most
        // 2^31 * 16 + 15 and cannot overflow 64 bits. "$FFFFFFFF" is refused as too large, not
        // read as -1.
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t StrToInt(std::string_view text)
{
    if (auto value = ParseInt32(text))
        return *value;
    // The text as it came, byte for byte, inside the user's language.
    const QByteArray message = QCoreApplication::translate("IntText", "'%1' is not a valid integer value").toUtf8();
    // Splitting at the placeholder spares the text a decoding that would change bytes that are not
    // valid UTF-8.
    const qsizetype at = message.indexOf("%1");
    std::string said(message.constData(), std::size_t(at < 0 ? message.size() : at));
    if (at >= 0)
        said.append(text).append(message.constData() + at + 2);
    throw EConvertError(said);
}

} // namespace korval
