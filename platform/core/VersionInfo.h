#pragma once

// The version record an executable carries (VS_VERSIONINFO, the Windows
// layout), read back from the executable file, and look-ups in it. On Windows
// the record comes from the file's resources; elsewhere from the ELF section
// that tools/verres fills at build time.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace korval {

enum class TVersionFileStatus {
    Found,
    NoRecord,   // no such file, not an executable we know, or no record in it
    Unreadable, // a record is there but cut short or malformed
};

struct TVersionResource
{
    quint16 Id = 0;
    quint16 Language = 0;
    QByteArray Data;
};

// The ELF side: the version resource number 1 (VS_VERSION_INFO) of the file,
// as the build stored it, unchecked.
TVersionFileStatus ReadVersionResource(const QString &fileName, TVersionResource &resource);

// Stands in for GetFileVersionInfo: the file's whole record, its root block
// checked to be a VS_VERSIONINFO that fits.
TVersionFileStatus ReadFileVersionInfo(const QString &fileName, QByteArray &record);

struct TVersionValue
{
    QByteArray Data;     // as stored, cut at its block's end
    bool IsText = false; // UTF-16LE text (a String); else binary (a Var, the fixed part)
    // The value as text, up to its first terminator.
    QString Text() const;
};

// Stands in for VerQueryValue: the value at a sub-block path such as "\"
// (the fixed part), "\VarFileInfo\Translation" or
// "\StringFileInfo\040704e4\FileVersion". Keys compare without regard to
// case. Empty when the path is not there or the bytes on the way are broken;
// never reads outside the record.
std::optional<TVersionValue> QueryVersionValue(QByteArrayView record, QStringView subBlock);

} // namespace korval
