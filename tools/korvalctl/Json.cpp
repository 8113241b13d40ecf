/*
 * Builds JSON text by appending bytes. Both name functions end in JsonString, so quoting and
 * escaping are decided in one place. JsonString doesn't check its input for valid UTF-8, so a name
 * is either tested with IsUtf8 or turned into text by NameUtf8 before it gets there.
 */
#include "Json.h"

#include "NameText.h"

#include <QByteArrayView>
#include <QString>

namespace korvalctl {

namespace {

// A byte-order mark as UTF-8: readers may drop it unescaped (Qt's does,
// even inside a string), and the name would lose it.
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

QByteArray NameUtf8(const QByteArray &name)
{
    return korval::NameText(name).toUtf8();
}

QByteArray Key(const char *key)
{
    return JsonString(QByteArray(key)) + ':';
}

} // namespace

QByteArray JsonString(const QByteArray &utf8)
{
    static constexpr char Hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += QByteArray("\\u00") + Hex[byte >> 4] + Hex[byte & 0xF];
        } else if (byte == 0xEF && QByteArrayView(utf8).sliced(i).startsWith(ByteOrderMark)) {
            out += "\\ufeff";
            // The mark is three bytes long: two are skipped here and the loop's ++i passes the
            // third.
            i += 2;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray JsonNameMembers(const char *key, const char *keyBytes, const QByteArray &name)
{
    QByteArray out = Key(key) + JsonString(NameUtf8(name));
    if (!korval::IsUtf8(name))
        out += ',' + Key(keyBytes) + '"' + name.toHex() + '"';
    return out;
}

QByteArray JsonNameElement(const QByteArray &name)
{
    if (korval::IsUtf8(name))
        return JsonString(name);
    return '{' + JsonNameMembers("name", "name_bytes", name) + '}';
}

} // namespace korvalctl
