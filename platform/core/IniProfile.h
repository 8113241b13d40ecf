#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace korval {

// A settings file that cannot be written; the text names the file.
class TIniWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Private-profile access to one INI file. Every read and every write goes to
// the file by its path and keeps nothing open, so several objects (and other
// processes) may work on the same file one after the other.
//
// Text is bytes: values come back exactly as stored, so names with bytes
// >= 0x80 survive a write and a read.
class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return FFileName; }

    // Section and key names ignore letter case; the value loses the blanks
    // around it and one pair of matching quotes, and is cut at 2047 bytes.
    // A missing file, section or key gives def.
    QByteArray ReadString(const QByteArray &section, const QByteArray &key, const QByteArray &def) const;
    // The key read as a whole number (see ParseInt32, plus a "0x" prefix only
    // when the text is longer than two characters); def when it is none.
    std::int32_t ReadInteger(const QByteArray &section, const QByteArray &key, std::int32_t def) const;
    // ReadInteger with def as 1 or 0; true for any number but 0.
    bool ReadBool(const QByteArray &section, const QByteArray &key, bool def) const;

    // Changes only the value part of the key's line; a new key goes after the
    // last non-blank line of its section, a new section at the end of the
    // file, and a missing file (and its folder) is created. Every other byte
    // stays. The file
    // is replaced atomically. Throws TIniWriteError on failure: a file
    // without write permission bits (the read-only attribute), a folder that
    // cannot be written, or a section, key or value with a line break, which
    // would add lines of its own.
    void WriteString(const QByteArray &section, const QByteArray &key, const QByteArray &value) const;
    void WriteInteger(const QByteArray &section, const QByteArray &key, std::int32_t value) const;
    void WriteBool(const QByteArray &section, const QByteArray &key, bool value) const;

private:
    QString FFileName;
};

} // namespace korval
