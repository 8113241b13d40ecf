#include "IniProfile.h"

#include "IntText.h"
#include "RegularFile.h"
#include "SaveWhole.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace korval {

namespace {

// The longest value a read hands back, as the fixed read buffer of the
// platform's profile functions allows.
constexpr std::size_t MaxValueLength = 2047;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// ASCII only: bytes >= 0x80 must match exactly, whatever code page wrote them.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::string_view View(const QByteArray &b)
{
    return std::string_view(b.constData(), std::size_t(b.size()));
}

// One line of the file: its text without the line end, where it begins in
// the file, how long it is, and how long its line end is (0 for a last line
// without one). The text is at most the first MaxKeptLine bytes of the line:
// reads and writes see the same part of a very long line, so what a write
// finds is what a read finds.
struct TLine
{
    std::string_view text;
    std::size_t begin = 0;
    std::size_t length = 0;
    std::size_t endLength = 0;

    std::size_t End() const { return begin + length; }
    std::size_t Next() const { return End() + endLength; }
};

// More than a read ever needs of a line: the key and more of the value than
// a read returns.
constexpr std::size_t MaxKeptLine = 16 * 1024;

// Editors that save "UTF-8" often put this in front of the file; it belongs
// to no line, and a write leaves it where it is.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::size_t ByteOrderMarkLength(std::string_view text)
{
    return text.substr(0, ByteOrderMark.size()) == ByteOrderMark ? ByteOrderMark.size() : 0;
}

// Splits text held in memory, or a file read piece by piece, into lines at
// LF, CRLF and lone CR. The next CR and the next LF are found with memchr and
// remembered until passed, so a file with only one kind of line end is still
// scanned once, not once per line. Reading a file in pieces keeps the buffer
// small and warm however large the file is; only a single longer line makes
// it grow. A line's text stays valid until the next call of Next.
class TLineReader
{
public:
    explicit TLineReader(std::string_view text)
        : FView(text), FEof(true), FNextCR(Find('\r', 0)), FNextLF(Find('\n', 0))
    {
    }
    explicit TLineReader(QIODevice &device) : FDevice(&device), FBuffer(ChunkSize, '\0') {}

    bool Next(TLine &line)
    {
        if (FAtStart)
            SkipByteOrderMark();
        if (FSkipping && !SkipRestOfLine())
            return false;
        for (;;) {
            const std::size_t end = FindLineEnd();
            const char *data = FView.data();
            const std::size_t size = FView.size();
            // Without the next byte a CR at the buffer's end could still be a CRLF.
            const bool complete = end + 1 < size || (end < size && data[end] == '\n');
            if (!FEof && !complete) {
                // A very long line is kept only in part, so memory stays
                // bounded however long it is. (Only a read from the file
                // gets here, and a read needs no positions.)
                if (size - FPos >= MaxKeptLine) {
                    line.text = std::string_view(data + FPos, MaxKeptLine);
                    line.begin = FBase + FPos;
                    line.length = MaxKeptLine;
                    line.endLength = 0;
                    FPos += MaxKeptLine;
                    FSkipping = true;
                    return true;
                }
                Refill();
                continue;
            }
            if (FPos == size)
                return false;
            std::size_t endLength = 0;
            if (end < size)
                endLength = (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
            line.text = std::string_view(data + FPos, std::min(end - FPos, MaxKeptLine));
            line.begin = FBase + FPos;
            line.length = end - FPos;
            line.endLength = endLength;
            FPos = end + endLength;
            return true;
        }
    }

private:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    void SkipByteOrderMark()
    {
        FAtStart = false;
        while (!FEof && FView.size() < ByteOrderMark.size())
            Refill();
        FPos = ByteOrderMarkLength(FView);
    }

    // Passes over the rest of a line kept only in part, line end included.
    // False when the file ends first.
    bool SkipRestOfLine()
    {
        for (;;) {
            const std::size_t end = FindLineEnd();
            const std::size_t size = FView.size();
            if (end < size) {
                if (FView[end] == '\r' && end + 1 == size && !FEof) {
                    FPos = end; // a CR at the buffer's end may start a CRLF
                    Refill();
                    continue;
                }
                FPos = end + ((FView[end] == '\r' && end + 1 < size && FView[end + 1] == '\n') ? 2 : 1);
                FSkipping = false;
                return true;
            }
            FPos = size;
            if (FEof) {
                FSkipping = false;
                return false;
            }
            Refill();
        }
    }

    // The first CR or LF at or after FPos, or the buffer's end. Short lines
    // are common and cheaper to look through byte by byte than with a call.
    std::size_t FindLineEnd()
    {
        const char *data = FView.data();
        const std::size_t quickEnd = FPos + 16 < FView.size() ? FPos + 16 : FView.size();
        for (std::size_t i = FPos; i < quickEnd; ++i) {
            if (data[i] == '\r' || data[i] == '\n')
                return i;
        }
        if (FNextCR < FPos)
            FNextCR = Find('\r', FPos);
        if (FNextLF < FPos)
            FNextLF = Find('\n', FPos);
        return FNextCR < FNextLF ? FNextCR : FNextLF;
    }

    std::size_t Find(char c, std::size_t from) const
    {
        if (from >= FView.size())
            return FView.size();
        const void *hit = std::memchr(FView.data() + from, c, FView.size() - from);
        return hit ? std::size_t(static_cast<const char *>(hit) - FView.data()) : FView.size();
    }

    // Keeps the unread rest, then appends what the device holds next.
    void Refill()
    {
        // Both remembered line ends must be at FPos or later to survive the move.
        if (FNextCR < FPos)
            FNextCR = Find('\r', FPos);
        if (FNextLF < FPos)
            FNextLF = Find('\n', FPos);
        const std::size_t keep = FView.size() - FPos;
        if (FPos > 0) {
            std::memmove(FBuffer.data(), FBuffer.data() + FPos, keep);
            FBase += FPos;
            FNextCR -= FPos;
            FNextLF -= FPos;
            FPos = 0;
        }
        if (keep == FBuffer.size())
            FBuffer.resize(FBuffer.size() * 2);
        const qint64 got = FDevice->read(FBuffer.data() + keep, qint64(FBuffer.size() - keep));
        const std::size_t size = keep + std::size_t(std::max<qint64>(got, 0));
        FEof = got <= 0;
        FView = std::string_view(FBuffer.data(), size);
        // "Not found" meant "not before the old end"; look on in the new bytes.
        if (FNextCR == keep)
            FNextCR = Find('\r', keep);
        if (FNextLF == keep)
            FNextLF = Find('\n', keep);
    }

    QIODevice *FDevice = nullptr;
    std::vector<char> FBuffer;
    std::string_view FView;
    bool FEof = false;
    bool FSkipping = false;
    bool FAtStart = true;
    std::size_t FBase = 0; // file offset of FView's first byte
    std::size_t FPos = 0;
    std::size_t FNextCR = 0;
    std::size_t FNextLF = 0;
};

// A header without its "]" names no section: the lines after it, up to the
// next header, belong to none, as the lines before the first header do.
enum class TLineKind { Blank, Comment, Section, BrokenHeader, Key, Other };

struct TParsedLine
{
    TLineKind kind = TLineKind::Blank;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed, quotes kept
    std::size_t valueStart = 0; // file offset where a key line's value begins
};

TParsedLine ParseLine(const TLine &line)
{
    TParsedLine p;
    const std::string_view raw = line.text;
    const std::string_view s = Trimmed(raw);
    if (s.empty())
        return p;
    if (s.front() == ';') {
        p.kind = TLineKind::Comment;
        return p;
    }
    if (s.front() == '[') {
        const std::string_view inner = s.substr(1);
        const std::size_t close = inner.find(']');
        if (close == std::string_view::npos) {
            p.kind = TLineKind::BrokenHeader;
            return p;
        }
        p.kind = TLineKind::Section;
        p.name = Trimmed(inner.substr(0, close));
        return p;
    }
    const std::size_t eq = raw.find('=');
    if (eq == std::string_view::npos) {
        p.kind = TLineKind::Other;
        return p;
    }
    p.kind = TLineKind::Key;
    p.name = Trimmed(raw.substr(0, eq));
    p.value = Trimmed(raw.substr(eq + 1));
    // The blanks after "=" belong to the line's layout, not to the value.
    std::size_t start = eq + 1;
    while (start < raw.size() && IsBlank(raw[start]))
        ++start;
    p.valueStart = line.begin + start;
    return p;
}

// What a write needs to know about the file; offsets into its text.
struct TFileLayout
{
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t keyValueStart = 0;
    std::size_t keyLineEnd = 0; // where the key line's text ends
    std::size_t insertAt = 0; // just past the section's last non-blank line, header included
    bool insertNeedsLineEnd = false; // that line is the last one and has no line end
    bool lastLineBlank = true;
    QByteArray lineEnd;
};

// The first matching section and, in it, the first matching key are the ones
// that count, for reads and writes alike.
TFileLayout Survey(std::string_view text, std::string_view section, std::string_view key)
{
    TFileLayout l;
    TLineReader reader(text);
    TLine line;
    bool inSection = false;
    bool sectionDone = false;
    const auto noteInsertPoint = [&l](const TLine &at) {
        l.insertAt = at.Next();
        l.insertNeedsLineEnd = at.endLength == 0;
    };
    while (reader.Next(line)) {
        if (l.lineEnd.isEmpty() && line.endLength > 0)
            l.lineEnd = line.endLength == 2 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
        const TParsedLine p = ParseLine(line);
        l.lastLineBlank = p.kind == TLineKind::Blank;
        if (sectionDone)
            continue;
        if (p.kind == TLineKind::Section || p.kind == TLineKind::BrokenHeader) {
            if (inSection) {
                inSection = false;
                sectionDone = true;
            } else if (p.kind == TLineKind::Section && SameName(p.name, section)) {
                inSection = true;
                l.sectionFound = true;
                noteInsertPoint(line);
            }
            continue;
        }
        if (!inSection)
            continue;
        if (p.kind != TLineKind::Blank)
            noteInsertPoint(line);
        if (p.kind == TLineKind::Key && !l.keyFound && SameName(p.name, key)) {
            l.keyFound = true;
            l.keyValueStart = p.valueStart;
            l.keyLineEnd = line.End();
        }
    }
    if (l.lineEnd.isEmpty()) {
#ifdef Q_OS_WIN
        l.lineEnd = QByteArrayLiteral("\r\n");
#else
        l.lineEnd = QByteArrayLiteral("\n");
#endif
    }
    return l;
}

// What a read gives for a key line's value: without one pair of matching
// quotes, and cut to length.
std::string_view ReadForm(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v.substr(0, std::min(v.size(), MaxValueLength));
}

QByteArray Bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A name as it is compared: ASCII letters in lower case, other bytes as they are.
QByteArray Folded(std::string_view name)
{
    QByteArray folded(qsizetype(name.size()), Qt::Uninitialized);
    std::transform(name.begin(), name.end(), folded.begin(), AsciiLower);
    return folded;
}

// What a section header tells a walk: take the keys that follow, pass over
// them, or end.
enum class TTake { Keys, Skip, Stop };

// The lines every read looks at, in file order: each section header goes to
// header(name), a header without its "]" to header(nullopt), and each key
// line of a section whose keys it takes to key(name, value), with the value
// as a read gives it; key returns false to end the walk.
template <class THeader, class TKey>
void WalkForReads(TLineReader &reader, THeader header, TKey key)
{
    TLine line;
    bool taking = false;
    while (reader.Next(line)) {
        // Most lines of a large file are blank, comments or other sections'
        // keys: the first byte that is not blank tells, without a full parse.
        const char *c = line.text.data();
        const char *const e = c + line.text.size();
        while (c != e && (*c == ' ' || *c == '\t'))
            ++c;
        if (c == e || *c == ';' || (*c != '[' && !taking))
            continue;
        const TParsedLine p = ParseLine(line);
        if (p.kind == TLineKind::Section || p.kind == TLineKind::BrokenHeader) {
            const TTake take = header(p.kind == TLineKind::Section ? std::optional(p.name) : std::nullopt);
            if (take == TTake::Stop)
                return;
            taking = take == TTake::Keys;
        } else if (taking && p.kind == TLineKind::Key) {
            if (!key(p.name, ReadForm(p.value)))
                return;
        }
    }
}

// Looks only as far as needed: the walk ends with the first matching section.
std::optional<QByteArray> FindValue(TLineReader &reader, std::string_view section, std::string_view key)
{
    std::optional<QByteArray> found;
    bool inSection = false;
    WalkForReads(
        reader,
        [&](std::optional<std::string_view> name) {
            if (inSection)
                return TTake::Stop;
            inSection = name && SameName(*name, section);
            return inSection ? TTake::Keys : TTake::Skip;
        },
        [&](std::string_view name, std::string_view value) {
            if (!SameName(name, key))
                return true;
            found = Bytes(value);
            return false;
        });
    return found;
}

// Only a regular file: a FIFO or device at this path must not block or
// stream without end.
bool OpenForReading(QFile &file)
{
    return OpenRegularFile(file, QIODevice::ReadOnly) == TFileOpen::Opened;
}

// A value the reader would change (blanks around it, or quotes of its own)
// is written in quotes, so every value written reads back as it was.
QByteArray Stored(const QByteArray &value)
{
    if (value.isEmpty())
        return value;
    const char first = value.front(), last = value.back();
    const bool quoted = value.size() >= 2 && (first == '"' || first == '\'') && last == first;
    return IsBlank(first) || IsBlank(last) || quoted ? '"' + value + '"' : value;
}

bool HasLineBreak(const QByteArray &s)
{
    return s.contains('\r') || s.contains('\n');
}

QString DisplayName(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

[[noreturn]] void Fail(const QString &fileName, const QString &reason)
{
    throw TIniWriteError(QCoreApplication::translate("IniProfile", "Cannot write settings file %1: %2")
                             .arg(DisplayName(fileName), reason)
                             .toStdString());
}

// One entry applied to the file's text in memory, as a write of it alone
// would change the file.
void Apply(QByteArray &text, const TIniEntry &entry)
{
    const TFileLayout l = Survey(View(text), View(entry.Section), View(entry.Key));
    const QByteArray stored = Stored(entry.Value);
    if (l.keyFound) {
        // Only the value changes; the key's own spelling, blanks and line end stay.
        text.replace(qsizetype(l.keyValueStart), qsizetype(l.keyLineEnd - l.keyValueStart), stored);
    } else if (l.sectionFound) {
        // After the section's last non-blank line, so blank separators stay
        // in front of the next section.
        QByteArray middle;
        if (l.insertNeedsLineEnd)
            middle = l.lineEnd;
        middle += entry.Key + '=' + stored + l.lineEnd;
        text.insert(qsizetype(l.insertAt), middle);
    } else {
        QByteArray middle;
        // A file that is only a byte order mark is an empty one.
        if (std::size_t(text.size()) > ByteOrderMarkLength(View(text))) {
            if (!text.endsWith('\n') && !text.endsWith('\r'))
                middle = l.lineEnd;
            if (!l.lastLineBlank)
                middle += l.lineEnd;
        }
        middle += '[' + entry.Section + ']' + l.lineEnd + entry.Key + '=' + stored + l.lineEnd;
        text += middle;
    }
}

} // namespace

std::int32_t IniInteger(const QByteArray &text, std::int32_t def)
{
    // "0x" counts only with something after it, and then only hex digits may
    // follow: the same as "$" with the rest.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseInt32(View('$' + text.mid(2))).value_or(def);
    return ParseInt32(View(text)).value_or(def);
}

QByteArray IniText(std::int32_t value)
{
    return QByteArray::number(value);
}

QByteArray IniText(bool value)
{
    return value ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

QByteArray TIniFile::ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const
{
    QFile file(FFileName);
    if (!OpenForReading(file))
        return def;
    TLineReader reader(file);
    return FindValue(reader, View(section), View(key)).value_or(def);
}

std::int32_t TIniFile::ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const
{
    return IniInteger(ReadString(section, key, QByteArray()), def);
}

bool TIniFile::ReadBool(const QByteArray &section, const QByteArray &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::CheckStorable(const QList<TIniEntry> &entries) const
{
    // The values come partly from outside (user names from the server); a
    // line break would smuggle in lines of its own, so it is refused rather
    // than written.
    // Names a read would not find again are refused too: blanks around them
    // are trimmed away on reading, and a key line beginning with "[" or ";"
    // reads as a section or a comment.
    for (const TIniEntry &e : entries) {
        if (HasLineBreak(e.Section) || e.Section.contains(']')
            || Trimmed(View(e.Section)).size() != std::size_t(e.Section.size()))
            Fail(FFileName,
                 QStringLiteral("the section name \"%1\" cannot be stored").arg(QString::fromUtf8(e.Section)));
        if (HasLineBreak(e.Key) || e.Key.contains('=') || Trimmed(View(e.Key)).size() != std::size_t(e.Key.size())
            || e.Key.startsWith('[') || e.Key.startsWith(';'))
            Fail(FFileName, QStringLiteral("the key name \"%1\" cannot be stored").arg(QString::fromUtf8(e.Key)));
        if (HasLineBreak(e.Value))
            Fail(FFileName, QStringLiteral("the value of \"%1\" holds a line break").arg(QString::fromUtf8(e.Key)));
    }
}

void TIniFile::WriteStrings(const QList<TIniEntry> &entries) const
{
    CheckStorable(entries);
    if (entries.isEmpty())
        return;

    const QFileInfo info(FFileName);
    QByteArray text;
    if (info.exists()) {
        if (!info.isFile())
            Fail(FFileName, QCoreApplication::translate("IniProfile", "it is not a regular file"));
        // The read-only attribute of the platform's files: as root the file
        // could still be written, so the bits decide, not access(2).
        const QFileDevice::Permissions writeBits =
            QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!(info.permissions() & writeBits))
            Fail(FFileName, QCoreApplication::translate("IniProfile", "the file is read-only"));
        QFile file(FFileName);
        if (!file.open(QIODevice::ReadOnly))
            Fail(FFileName, file.errorString());
        text = file.readAll();
        if (file.error() != QFileDevice::NoError)
            Fail(FFileName, file.errorString());
        file.close();
    }

    // Each entry sees the text the ones before it left, exactly as a write
    // of each in turn would; only the file is written once.
    for (const TIniEntry &e : entries)
        Apply(text, e);

    // A per-user settings folder comes into being with its first setting.
    if (!info.exists() && !QDir().mkpath(info.absolutePath()))
        Fail(FFileName, QCoreApplication::translate("IniProfile", "its folder cannot be made"));
    // Whole or not at all: a crash or a full disk leaves the old file as it
    // was, with its mode and owner.
    QString reason;
    if (!SaveWhole(FFileName, text, &reason))
        Fail(FFileName, reason);
}

void TIniFile::WriteString(const QByteArray &section, const QByteArray &key, const QByteArray &value) const
{
    WriteStrings({{section, key, value}});
}

void TIniFile::WriteInteger(const QByteArray &section, const QByteArray &key, std::int32_t value) const
{
    WriteString(section, key, IniText(value));
}

void TIniFile::WriteBool(const QByteArray &section, const QByteArray &key, bool value) const
{
    WriteString(section, key, IniText(value));
}

TIniSnapshot::TIniSnapshot(const QString &fileName, const QList<QByteArray> &sections)
{
    for (const QByteArray &section : sections) {
        if (!SectionOf(section))
            FSections.push_back({Folded(View(section)), {}});
    }
    QFile file(fileName);
    if (FSections.empty() || !OpenForReading(file))
        return;

    // One pass for all the sections; it ends once each has been passed.
    TLineReader reader(file);
    std::vector<bool> seen(FSections.size(), false);
    std::size_t unseen = FSections.size();
    TSection *current = nullptr;
    WalkForReads(
        reader,
        [&](std::optional<std::string_view> name) {
            current = nullptr;
            for (std::size_t i = 0; name && i < FSections.size(); ++i) {
                // A later section of the same name counts for no read.
                if (!seen[i] && SameName(*name, View(FSections[i].Name))) {
                    seen[i] = true;
                    --unseen;
                    current = &FSections[i];
                    return TTake::Keys;
                }
            }
            return unseen == 0 ? TTake::Stop : TTake::Skip;
        },
        [&](std::string_view name, std::string_view value) {
            // The first key of the name is the one a read finds.
            const QByteArray folded = Folded(name);
            if (!current->Keys.contains(folded))
                current->Keys.insert(folded, Bytes(value));
            return true;
        });
}

TIniSnapshot::TSection *TIniSnapshot::SectionOf(const QByteArray &section)
{
    for (TSection &s : FSections) {
        if (SameName(View(s.Name), View(section)))
            return &s;
    }
    return nullptr;
}

const TIniSnapshot::TSection *TIniSnapshot::SectionOf(const QByteArray &section) const
{
    return const_cast<TIniSnapshot *>(this)->SectionOf(section);
}

bool TIniSnapshot::Holds(const QByteArray &section) const
{
    return SectionOf(section) != nullptr;
}

std::optional<QByteArray> TIniSnapshot::Find(const QByteArray &section, const QByteArray &key) const
{
    const TSection *s = SectionOf(section);
    if (!s)
        return std::nullopt;
    const auto it = s->Keys.constFind(Folded(View(key)));
    if (it == s->Keys.cend())
        return std::nullopt;
    return *it;
}

QByteArray TIniSnapshot::ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const
{
    return Find(section, key).value_or(def);
}

std::int32_t TIniSnapshot::ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const
{
    return IniInteger(ReadString(section, key, QByteArray()), def);
}

bool TIniSnapshot::ReadBool(const QByteArray &section, const QByteArray &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniSnapshot::Put(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    if (TSection *s = SectionOf(section))
        s->Keys.insert(Folded(View(key)), value.left(qsizetype(MaxValueLength)));
}

std::int32_t TProfileStore::ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const
{
    return IniInteger(ReadString(section, key, QByteArray()), def);
}

bool TProfileStore::ReadBool(const QByteArray &section, const QByteArray &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

} // namespace korval
