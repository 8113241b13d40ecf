#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korval {

// The INI layer: one parser, and three ways to use it.
//
//   TIniFile      reads and writes one file by its path, one call at a time,
//                 keeping nothing; tools, tests and standalone components.
//   TIniSnapshot  the keys of chosen sections from one reading of a file,
//                 looked up as TIniFile would look them up then.
//   TProfileStore where a component keeps its values without knowing who
//                 owns the file. In the program the settings (TSettings) own
//                 KORVALRC.INI: they read it once and make every write;
//                 TIniFileStore is the plain-file stand-in.
//
// Text is bytes: values come back exactly as stored, so names with bytes
// >= 0x80 survive a write and a read.

// A settings file that cannot be written; the text names the file.
class TIniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One value to store: the key in its section.
struct TIniEntry
{
    QByteArray Section;
    QByteArray Key;
    QByteArray Value;
};

// A value's text read as a whole number (see ParseInt32, plus a "0x" prefix
// only when the text is longer than two characters); def when it is none.
std::int32_t IniInteger(const QByteArray &text, std::int32_t def);
// The text a write stores for a number or a flag.
QByteArray IniText(std::int32_t value);
QByteArray IniText(bool value);

// Private-profile access to one INI file. Every read and every write goes to
// the file by its path and keeps nothing open, so several objects (and other
// processes) may work on the same file one after the other.
class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return FFileName; }

    // Section and key names ignore letter case; the value loses the blanks
    // around it and one pair of matching quotes, and is cut at 2047 bytes.
    // The first section of the name and the first key of the name in it are
    // the ones that count. A missing file, section or key gives def; so does
    // anything that is not a regular file. A UTF-8 byte order mark at the
    // start of the file is passed over; a header line without its "]" opens
    // no section, so the keys after it, up to the next header, count for none.
    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const;
    // The key read as IniInteger reads it.
    std::int32_t ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const;
    // ReadInteger with def as 1 or 0; true for any number but 0.
    bool ReadBool(const QByteArray &section, const QByteArray &key, bool def) const;

    // Stores every entry in one atomic replacement of the file, reading it as
    // it is on disk now: the same bytes as writing the entries one by one, in
    // order, with WriteString. For each, only the value part of the key's
    // line changes; a new key goes after the last non-blank line of its
    // section, a new section at the end of the file, and a missing file (and
    // its folder) is created. Every other byte stays, a byte order mark too;
    // the file keeps its mode, owner and group (see SaveWhole). Throws
    // TIniWriteError naming the file and the reason on failure, and then the
    // file stays as it was: a full disk or a failed write, a file without
    // write permission bits (the read-only attribute), something that is no
    // regular file, a folder that cannot be written, or an entry that
    // CheckStorable refuses. No entries: nothing is written.
    void WriteStrings(const QList<TIniEntry> &entries) const;
    void WriteString(const QByteArray &section, const QByteArray &key, const QByteArray &value) const;
    void WriteInteger(const QByteArray &section, const QByteArray &key, std::int32_t value) const;
    void WriteBool(const QByteArray &section, const QByteArray &key, bool value) const;

    // Throws the TIniWriteError a write would for an entry the file cannot
    // hold: a section, key or value with a line break (it would add lines of
    // its own), a section with "]", a key with "=", or names a read would not
    // find again (blanks around them, a key starting with "[" or ";").
    // Looks at no file.
    void CheckStorable(const QList<TIniEntry> &entries) const;

private:
    QString FFileName;
};

// The keys of the first section of each chosen name, as one reading of the
// file found them; reads give what TIniFile's reads of that file gave then.
// Keeps nothing of other sections, so a large file costs one pass and little
// memory.
class TIniSnapshot
{
public:
    // Holds nothing: every read gives its default.
    TIniSnapshot() = default;
    // Reads the file once, if it is a regular file.
    TIniSnapshot(const QString &fileName, const QList<QByteArray> &sections);

    // Whether the section is one of those chosen (found in the file or not).
    bool Holds(const QByteArray &section) const;

    std::optional<QByteArray> Find(const QByteArray &section, const QByteArray &key) const;
    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const;
    std::int32_t ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const;
    bool ReadBool(const QByteArray &section, const QByteArray &key, bool def) const;

    // Takes a value as a later read of the file would give it once stored
    // (cut at 2047 bytes). Only for a section it holds.
    void Put(const QByteArray &section, const QByteArray &key, const QByteArray &value);

private:
    // Names are kept with ASCII letters in lower case, as they are compared.
    struct TSection
    {
        QByteArray Name;
        QHash<QByteArray, QByteArray> Keys;
    };

    TSection *SectionOf(const QByteArray &section);
    const TSection *SectionOf(const QByteArray &section) const;

    std::vector<TSection> FSections;
};

// Where a component keeps its values. Reads give what TIniFile's reads give;
// a write stores all its entries at once, or throws TIniWriteError naming the
// file.
class TProfileStore
{
public:
    virtual ~TProfileStore() = default;

    virtual QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const = 0;
    virtual void WriteStrings(const QList<TIniEntry> &entries) = 0;

    std::int32_t ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const;
    bool ReadBool(const QByteArray &section, const QByteArray &key, bool def) const;

protected:
    TProfileStore() = default;
    TProfileStore(const TProfileStore &) = default;
    TProfileStore &operator=(const TProfileStore &) = default;
};

// A store that is the file itself: every read and every write goes to it.
class TIniFileStore final : public TProfileStore
{
public:
    explicit TIniFileStore(QString fileName) : FFile(std::move(fileName)) {}

    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const override
    {
        return FFile.ReadString(section, key, def);
    }
    void WriteStrings(const QList<TIniEntry> &entries) override { FFile.WriteStrings(entries); }

private:
    TIniFile FFile;
};

} // namespace korval
