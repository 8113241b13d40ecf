// The INI layer on any file, with reads and one write of names and a value
// from the input; the reads of one pass over the file (TIniSnapshot) must
// agree with the file's own, and a write of several keys at once must leave
// the bytes that writing them one by one leaves.
//
// Input: a layout byte, then "section NUL key NUL value NUL file bytes". No
// third NUL: there is no file. A layout byte of 0xF0 or more pads the front of
// the file so that the reader's 64 KiB piece boundary falls (byte & 7) * 16
// bytes into the fuzzed bytes, out of reach of small inputs otherwise: with
// blank lines (0xF0..0xF7), or with a comment line of over 16 KiB that takes
// in the file's first line (0xF8..0xFF), which the reader keeps only in part.
// Only now and then: such a file costs 64 KiB a read.
//
// The file lives in a fresh folder under TMPDIR; scripts/fuzz points that at
// memory, as every write syncs the file to disk.

#include "FuzzCheck.h"
#include "IniProfile.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxValueLength = 2047;
constexpr std::size_t ReaderPiece = 64 * 1024;

const QString &FilePath()
{
    // One folder per process, one file in it for every input.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/korval-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    FUZZ_CHECK(dir.isValid());
    return path;
}

void PutFile(const QByteArray &path, const std::optional<QByteArray> &bytes)
{
    ::unlink(path.constData());
    if (!bytes)
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes->constData(), std::size_t(bytes->size())) == bytes->size());
    ::close(fd);
}

std::optional<QByteArray> GetFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    FUZZ_CHECK(n == 0);
    return bytes;
}

std::string_view View(const QByteArray &s)
{
    return std::string_view(s.constData(), std::size_t(s.size()));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether a key line written with these names is found by them again.
bool Storable(const QByteArray &section, const QByteArray &key)
{
    const auto blanksAround = [](const QByteArray &s) { return !s.isEmpty() && (IsBlank(s.front()) || IsBlank(s.back())); };
    return !blanksAround(section) && !blanksAround(key) && !key.startsWith('[') && !key.startsWith(';');
}

std::size_t ByteOrderMarkLength(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool HasBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// True when after could come from before by one edit that keeps every other
// line: before[h, t) is replaced with some m, where before[h, t) holds no line
// break, and m either holds none either (a change inside one line) or replaces
// nothing and is whole lines put in between two lines (or at the end). Every
// h up to the common prefix is tried, with the smallest t that the common
// suffix allows, so no choice of where the edit sits is missed.
bool OneLineEdit(std::string_view before, std::string_view after)
{
    const std::size_t o = before.size(), n = after.size();
    std::size_t prefix = 0;
    while (prefix < o && prefix < n && before[prefix] == after[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < o && suffix < n && before[o - 1 - suffix] == after[n - 1 - suffix])
        ++suffix;

    // Walks h down from the common prefix, keeping the first line break at or
    // after h in both texts.
    const auto firstBreak = [](std::string_view s, std::size_t from) {
        const std::size_t at = s.find_first_of("\r\n", from);
        return at == std::string_view::npos ? s.size() : at;
    };
    std::size_t beforeBreak = firstBreak(before, prefix);
    std::size_t afterBreak = firstBreak(after, prefix);
    for (std::size_t h = prefix + 1; h-- > 0;) {
        if (h < o && IsBreak(before[h]))
            beforeBreak = h;
        if (h < n && IsBreak(after[h]))
            afterBreak = h;
        // before[t, o) must be the tail of after, behind after[0, h).
        std::size_t t = std::max(h, o - suffix);
        if (o > n)
            t = std::max(t, h + (o - n));
        if (t > beforeBreak)
            continue;
        const std::size_t mEnd = n - (o - t);
        if (afterBreak >= mEnd)
            return true; // nothing but bytes inside one line changed
        if (t != h)
            continue;
        // Whole lines inserted at h: h starts a line (at the end, m may first
        // close the last line; a byte order mark stays in front of the first),
        // and m ends with its line end.
        const bool lineStart = h == 0 || h == ByteOrderMarkLength(before) || before[h - 1] == '\n'
                               || (before[h - 1] == '\r' && (h == o || before[h] != '\n'))
                               || (h == o && IsBreak(after[h]));
        const bool closed = h == o || after[mEnd - 1] == '\n';
        if (lineStart && closed)
            return true;
    }
    return false;
}

// What goes in front of the file's own bytes for a layout byte of 0xF0 or more.
QByteArray Padding(const QByteArray &file, unsigned layout)
{
    const qsizetype length = qsizetype(ReaderPiece) - qsizetype(layout & 7) * 16;
    if (layout & 8)
        return ';' + QByteArray(length - 1, 'x');
    // Blank lines ended like the file's first line, so a write picks the same line end.
    const std::string_view text = View(file);
    const std::size_t first = text.find_first_of("\r\n");
    QByteArray end = "\n";
    if (first != std::string_view::npos && text[first] == '\r')
        end = text.substr(first, 2) == "\r\n" ? "\r\n" : "\r";
    QByteArray padding;
    while (length - padding.size() >= 2000)
        padding += QByteArray(1000 - end.size(), ' ') + end;
    padding += QByteArray(length - padding.size() - end.size(), ' ') + end;
    return padding;
}

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

QByteArray AsciiCase(QByteArray s, char (*change)(char))
{
    for (char &c : s)
        c = change(c);
    return s;
}

// The reads of one key agree: whatever the letter case of the names, the
// default only when the key is missing, and a number wherever a flag is one.
void CheckRead(const korval::TIniFile &ini, const QByteArray &section, const QByteArray &key)
{
    // No value holds a line break, so these defaults tell a missing key.
    const QByteArray text = ini.ReadString(section, key, "\n1");
    const bool missing = text == "\n1";
    const QByteArray otherCase = ini.ReadString(AsciiCase(section, AsciiUpper), AsciiCase(key, AsciiLower), "\n2");
    FUZZ_CHECK(missing ? otherCase == "\n2" : otherCase == text);
    FUZZ_CHECK(missing || (text.size() <= MaxValueLength && !HasBreak(View(text))));

    const std::int32_t number = ini.ReadInteger(section, key, 7);
    const bool flag = ini.ReadBool(section, key, false);
    FUZZ_CHECK(!missing || (number == 7 && !flag));
    // 7 and false together: no number at all.
    FUZZ_CHECK(flag == (number != 0) || (number == 7 && !flag));
}

// One pass over the file finds what the single reads find.
void CheckSnapshot(const QString &path, const korval::TIniFile &ini, const QByteArray &section, const QByteArray &key)
{
    const korval::TIniSnapshot snapshot(path, {"Settings", section});
    FUZZ_CHECK(snapshot.ReadString(section, key, "\n1") == ini.ReadString(section, key, "\n1"));
    FUZZ_CHECK(snapshot.ReadString("Settings", "PipeName", "\n1") == ini.ReadString("Settings", "PipeName", "\n1"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned layout = data[0];
    std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const auto take = [&rest]() -> std::optional<std::string_view> {
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = rest.substr(0, nul);
        rest.remove_prefix(nul + 1);
        return part;
    };
    const auto bytes = [](std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); };
    const auto sectionPart = take();
    const auto keyPart = take();
    const auto valuePart = take();
    const QByteArray section = bytes(sectionPart.value_or(rest));
    const QByteArray key = bytes(keyPart.value_or(std::string_view()));
    const QByteArray value = bytes(valuePart.value_or(std::string_view()));
    std::optional<QByteArray> file;
    if (valuePart) {
        file = bytes(rest);
        if (layout >= 0xF0)
            file->prepend(Padding(*file, layout));
    }

    const QString &path = FilePath();
    const QByteArray nativePath = path.toLocal8Bit();
    PutFile(nativePath, file);
    const korval::TIniFile ini(path);

    CheckRead(ini, "Settings", "PipeName");
    CheckRead(ini, section, key);
    CheckSnapshot(path, ini, section, key);

    // Names and values with a line break, a section with "]" and a key with
    // "=" cannot be stored and must be refused. Names that the reader would
    // not find again (blanks around them, a key that reads as a header or a
    // comment) may be refused too; stored, they must read back like any other.
    const bool mustRefuse = HasBreak(View(section)) || section.contains(']') || HasBreak(View(key))
                            || key.contains('=') || HasBreak(View(value));
    const bool mayRefuse = mustRefuse || !Storable(section, key);
    try {
        ini.WriteString(section, key, value);
    } catch (const korval::TIniWriteError &e) {
        if (!mayRefuse) {
            std::fprintf(stderr, "unexpected write error: %s\n", e.what());
            std::abort();
        }
        FUZZ_CHECK(GetFile(nativePath) == file);
        return 0;
    }
    FUZZ_CHECK(!mustRefuse);

    const auto written = GetFile(nativePath);
    FUZZ_CHECK(written);
    FUZZ_CHECK(OneLineEdit(View(file.value_or(QByteArray())), View(*written)));
    FUZZ_CHECK(ini.ReadString(section, key, "\n") == value.left(MaxValueLength));

    // The key is found again: a second write of the same value changes nothing.
    ini.WriteString(section, key, value);
    FUZZ_CHECK(GetFile(nativePath) == written);

    // Several keys at once, one of them twice and one perhaps in another
    // section: the same bytes as one write after the other.
    const QList<korval::TIniEntry> entries = {{section, key, "1"}, {"Settings", "Pipename", value}, {section, key, value}};
    PutFile(nativePath, file);
    for (const korval::TIniEntry &e : entries)
        ini.WriteString(e.Section, e.Key, e.Value);
    const auto oneByOne = GetFile(nativePath);
    PutFile(nativePath, file);
    ini.WriteStrings(entries);
    FUZZ_CHECK(GetFile(nativePath) == oneByOne);
    CheckSnapshot(path, ini, section, key);
    return 0;
}
