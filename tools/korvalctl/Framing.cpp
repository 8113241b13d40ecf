/*
 * Converts between raw bytes and printable text, and fills values into translated messages. Escape
 * and OneLine share one routine and differ only in whether a backslash is doubled; that doubling
 * is what lets Unescape restore the bytes exactly. ServerText is stricter, also escaping broken
 * UTF-8 and the C1 control characters. Message works on its own and inserts its arguments as they
 * are, so a caller wanting them escaped does that beforehand.
 */
#include "Framing.h"

#include "NameText.h"

namespace korvalctl {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Two digits in every case, as Unescape expects: 0x1B becomes \x1B.
QByteArray HexEscape(unsigned char byte)
{
    return QByteArray("\\x") + HexDigits[byte >> 4] + HexDigits[byte & 0xF];
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
QByteArray Escaped(const QByteArray &bytes, bool backslash)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' && backslash)
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F)
            out += HexEscape(byte);
        else
            out += c;
    }
    return out;
}

} // namespace

QByteArray Escape(const QByteArray &bytes)
{
    return Escaped(bytes, true);
}

// A backslash stays single, so the result can't be turned back: a real tab and a typed "\t" look
// the same.
QByteArray OneLine(const QByteArray &text)
{
    return Escaped(text, false);
}

// Tab and newline become \x09 and \x0A here, not \t and \n.
QByteArray ServerText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += byte < 0x20 || byte == 0x7F ? HexEscape(byte) : QByteArray(1, char(byte));
            ++i;
            continue;
        }
        // One UTF-8 sequence as a whole, or its first byte alone.
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        const QByteArray sequence = text.mid(i, length);
        const auto second = sequence.size() > 1 ? static_cast<unsigned char>(sequence[1]) : 0;
        // U+0080 to U+009F, encoded as C2 80 to C2 9F, are valid UTF-8 but control characters, so
        // both bytes are escaped.
        const bool c1 = byte == 0xC2 && second >= 0x80 && second < 0xA0;
        if (length > 1 && sequence.size() == length && korval::IsUtf8(sequence) && !c1) {
            out += sequence;
            i += length;
        } else if (c1) {
            out += HexEscape(byte) + HexEscape(second);
            i += 2;
        } else {
            // Advancing by one byte lets the next valid character be found again: a cut-off E2 82
            // comes out as \xE2\x82.
            out += HexEscape(byte);
            ++i;
        }
    }
    return out;
}

// Gives nothing at all, rather than a partial result, on a trailing backslash, an unknown letter,
// bad hex digits or \x00.
std::optional<QByteArray> Unescape(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x': {
            // A missing digit counts as -1, like an invalid one, so "\x4" at the end is refused.
            const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return std::nullopt;
            out += char(high << 4 | low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

QByteArray Message(const QString &translated, std::initializer_list<QByteArrayView> args)
{
    // Each argument goes in as a stand-in from the private use area, which
    // no message holds, and its bytes replace it once the text is UTF-8.
    constexpr char16_t FirstStandIn = 0xE000;
    const auto count = char16_t(args.size());
    QString text = translated;
    // arg() replaces the lowest-numbered marker left, so arguments keep their numbers when a
    // translation reorders them: "%2: %1" with a and b gives "b: a". An argument containing "%1"
    // is not expanded, as its bytes come in only later.
    for (char16_t i = 0; i < count; ++i)
        text = text.arg(QChar(char16_t(FirstStandIn + i)));
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < FirstStandIn || c >= FirstStandIn + count)
            continue;
        out += QStringView(text).sliced(from, i - from).toUtf8();
        // Appended as raw bytes, so an argument that is not valid UTF-8 survives unchanged.
        out += args.begin()[c - FirstStandIn];
        from = i + 1;
    }
    out += QStringView(text).sliced(from).toUtf8();
    return out;
}

} // namespace korvalctl
