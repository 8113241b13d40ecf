/*
 * Digs the version record out of an executable and looks values up in it by path. Off Windows, the
 * ELF section headers lead to one named section, whose entries are scanned for the version id; on
 * Windows the system calls hand over the bytes. Either way ParseBlock checks the root block and
 * the record is cut to it. A query later parses that record afresh and goes down one child per
 * path key, with block offsets counted from the record's start.
 */
#include "VersionInfo.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QDir>
#include <qt_windows.h>
#include <winver.h>
#include <string>
#endif

namespace korval {

namespace {

// Written by tools/verres (VersionScript.h); the two must agree.
constexpr char SectionName[] = ".korval.version";
constexpr quint16 VersionInfoId = 1;
// Far beyond any real record or name table: what a lying header can make us read.
constexpr quint64 MaxReadSize = 8u << 20;

// The caller makes sure that at + 1 lies inside b. Going byte by byte makes the result independent
// of alignment and of the host's byte order: 34 02 gives 0x0234.
quint16 Le16(QByteArrayView b, qsizetype at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 Le32(QByteArrayView b, qsizetype at)
{
    return quint32(Le16(b, at)) | quint32(Le16(b, at + 2)) << 16;
}

// Offsets count from the record's start, which the format keeps 32-bit aligned.
qsizetype Align4(qsizetype n)
{
    return (n + 3) & ~qsizetype(3);
}

// One block: wLength, wValueLength, wType, the key, the value, the children.
struct Block
{
    qsizetype End = 0;
    qsizetype KeyBegin = 0;
    qsizetype KeyChars = 0;
    qsizetype ValueBegin = 0;
    qsizetype ValueSize = 0;
    qsizetype ChildrenBegin = 0;
    bool Text = false;
};

// The block at `at`, which has to end by `limit`.
std::optional<Block> ParseBlock(QByteArrayView r, qsizetype at, qsizetype limit)
{
    if (limit - at < 6)
        return {};
    const qsizetype length = Le16(r, at);
    // A length under 6 would not cover the block's own header, and a zero would keep FindChild on
    // the same child for ever.
    if (length < 6 || length > limit - at)
        return {};
    Block b;
    b.End = at + length;
    b.Text = Le16(r, at + 4) == 1;
    b.KeyBegin = at + 6;
    qsizetype p = b.KeyBegin;
    while (b.End - p >= 2 && Le16(r, p) != 0)
        p += 2;
    if (b.End - p < 2)
        return {}; // key without its terminator
    b.KeyChars = (p - b.KeyBegin) / 2;
    // Text values count WCHARs, the rest bytes; a length that overruns is cut.
    const qsizetype valueLength = Le16(r, at + 2);
    // For a block at 0 with the key "Translation" (11 characters) the terminator is at 28, so the
    // value begins at Align4(30) = 32, and 4 bytes of value put the children at 36. The padding
    // may be missing at the block's end, hence the cuts to End.
    b.ValueBegin = std::min(Align4(p + 2), b.End);
    b.ValueSize = std::min(b.Text ? 2 * valueLength : valueLength, b.End - b.ValueBegin);
    b.ChildrenBegin = std::min(Align4(b.ValueBegin + b.ValueSize), b.End);
    return b;
}

bool KeyIs(QByteArrayView r, const Block &b, QStringView key)
{
    if (b.KeyChars != key.size())
        return false;
    for (qsizetype i = 0; i < b.KeyChars; ++i)
        if (QChar(Le16(r, b.KeyBegin + 2 * i)).toCaseFolded() != key[i].toCaseFolded())
            return false;
    return true;
}

// Looks at direct children only; the first of several with the same key wins. A malformed child
// ends the search, since without its length the start of the next is unknown.
std::optional<Block> FindChild(QByteArrayView r, const Block &parent, QStringView key)
{
    // Each child is at least 6 bytes long, so this ends.
    for (qsizetype at = parent.ChildrenBegin; at < parent.End;) {
        const std::optional<Block> child = ParseBlock(r, at, parent.End);
        if (!child)
            return {};
        if (KeyIs(r, *child, key))
            return child;
        at = Align4(child->End);
    }
    return {};
}

enum class SectionLookup { Missing, Found, Broken };

bool ReadAt(QFile &file, quint64 offset, quint64 size, QByteArray &out)
{
    const quint64 fileSize = quint64(file.size());
    // The offset is tested before the subtraction, which then cannot wrap; offset + size could, as
    // both may be any 64-bit number from the file.
    if (size > MaxReadSize || offset > fileSize || size > fileSize - offset || !file.seek(qint64(offset)))
        return false;
    out = file.read(qint64(size));
    return quint64(out.size()) == size;
}

// The contents of the named section, from the section headers of an ELF file
// of either class and byte order. Anything wrong before the section is found
// means the file has none we can know of.
SectionLookup FindElfSection(QFile &file, QByteArray &contents)
{
    // Expects the file at its start. 64 bytes hold the 64-bit header; the 32-bit one needs 52.
    const QByteArray header = file.read(64);
    if (header.size() < 16 || !header.startsWith("\x7f" "ELF"))
        return SectionLookup::Missing;
    const bool is64 = header[4] == 2;
    const bool big = header[5] == 2;
    if ((header[4] != 1 && !is64) || (header[5] != 1 && !big) || header.size() < (is64 ? 64 : 52))
        return SectionLookup::Missing;
    // Takes the most significant byte first in either order: 00 28 in a big-endian file and 28 00
    // in a little-endian one both give 40.
    const auto get = [big](QByteArrayView b, qsizetype at, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | uchar(b[at + (big ? i : bytes - 1 - i)]);
        return v;
    };
    const quint64 tableOffset = is64 ? get(header, 0x28, 8) : get(header, 0x20, 4);
    const quint64 entrySize = get(header, is64 ? 0x3A : 0x2E, 2);
    const quint64 count = get(header, is64 ? 0x3C : 0x30, 2);
    const quint64 namesIndex = get(header, is64 ? 0x3E : 0x32, 2);
    QByteArray table;
    if (count == 0 || namesIndex >= count || entrySize < (is64 ? 64u : 40u)
        || !ReadAt(file, tableOffset, count * entrySize, table))
        return SectionLookup::Missing;

    struct Section
    {
        quint64 Name, Type, Offset, Size;
    };
    // The index has to be below count, the number of entries in table. In a 64-bit entry the flags
    // and the address take 8 bytes each, which moves the offset field from 16 to 24.
    const auto section = [&](quint64 index) {
        const auto at = qsizetype(index * entrySize);
        return Section{get(table, at, 4), get(table, at + 4, 4), get(table, at + (is64 ? 24 : 16), is64 ? 8 : 4),
                       get(table, at + (is64 ? 32 : 20), is64 ? 8 : 4)};
    };
    const Section names = section(namesIndex);
    QByteArray strings;
    if (!ReadAt(file, names.Offset, names.Size, strings))
        return SectionLookup::Missing;

    // Comparing the terminator too keeps a longer name that starts alike, such as
    // ".korval.version2", from matching.
    const QByteArrayView wanted(SectionName, sizeof SectionName); // with its terminator
    for (quint64 i = 0; i < count; ++i) {
        const Section s = section(i);
        if (s.Name >= quint64(strings.size()) || !QByteArrayView(strings).sliced(qsizetype(s.Name)).startsWith(wanted))
            continue;
        constexpr quint64 NoBits = 8; // SHT_NOBITS: nothing in the file
        // The name has matched, so a failure from here on means a damaged record, not an absent
        // one.
        if (s.Type == NoBits || !ReadAt(file, s.Offset, s.Size, contents))
            return SectionLookup::Broken;
        return SectionLookup::Found;
    }
    return SectionLookup::Missing;
}

} // namespace

TVersionFileStatus ReadVersionResource(const QString &fileName, TVersionResource &resource)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return TVersionFileStatus::NoRecord;
    QByteArray section;
    switch (FindElfSection(file, section)) {
    case SectionLookup::Missing:
        return TVersionFileStatus::NoRecord;
    case SectionLookup::Broken:
        return TVersionFileStatus::Unreadable;
    case SectionLookup::Found:
        break;
    }
    // Entries: u16 id, u16 language, u32 size, the data, padding to 4.
    for (qsizetype at = 0; section.size() - at >= 8;) {
        const quint16 id = Le16(section, at);
        const quint16 language = Le16(section, at + 2);
        const quint32 size = Le32(section, at + 4);
        at += 8;
        if (size > quint64(section.size() - at))
            return TVersionFileStatus::Unreadable;
        if (id == VersionInfoId) {
            resource = TVersionResource{id, language, section.mid(at, qsizetype(size))};
            return TVersionFileStatus::Found;
        }
        // An entry at 0 with 5 bytes of data takes at from 8 to 13, then to 16. After the last
        // entry it may pass the section's size; the signed subtraction in the loop's condition
        // then ends the loop.
        at = Align4(at + qsizetype(size));
    }
    return TVersionFileStatus::NoRecord;
}

TVersionFileStatus ReadFileVersionInfo(const QString &fileName, QByteArray &record)
{
    record.clear();
#ifdef Q_OS_WIN
    const std::wstring path = QDir::toNativeSeparators(fileName).toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return TVersionFileStatus::NoRecord;
    QByteArray data(qsizetype(size), '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return TVersionFileStatus::Unreadable;
#else
    TVersionResource resource;
    if (const TVersionFileStatus status = ReadVersionResource(fileName, resource);
        status != TVersionFileStatus::Found)
        return status;
    const QByteArray data = resource.Data;
#endif
    const std::optional<Block> root = ParseBlock(data, 0, data.size());
    if (!root || !KeyIs(data, *root, u"VS_VERSION_INFO"))
        return TVersionFileStatus::Unreadable;
    // Whatever follows the root block is dropped. On every other way out the record stays empty,
    // as cleared on entry.
    record = data.left(root->End);
    return TVersionFileStatus::Found;
}

QString TVersionValue::Text() const
{
    QString text;
    // An odd last byte is ignored, and a value cut before its terminator ends with its data.
    for (qsizetype i = 0; Data.size() - i >= 2; i += 2) {
        const quint16 c = Le16(Data, i);
        if (c == 0)
            break;
        text += QChar(c);
    }
    return text;
}

std::optional<TVersionValue> QueryVersionValue(QByteArrayView record, QStringView subBlock)
{
    std::optional<Block> block = ParseBlock(record, 0, record.size());
    for (const QStringView key : subBlock.tokenize(u'\\', Qt::SkipEmptyParts)) {
        if (!block)
            break;
        block = FindChild(record, *block, key);
    }
    if (!block)
        return {};
    // A copy, so the value may outlive the bytes that record views.
    return TVersionValue{record.sliced(block->ValueBegin, block->ValueSize).toByteArray(), block->Text};
}

} // namespace korval
