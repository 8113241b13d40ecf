/*
 * Shows one string out of a file's version record. Load() fills FRecord and FStatus from the file,
 * and Update() builds the text from them through Value(). A new file name needs both, Load()
 * first; the other setters need Update() alone.
 */
#include "VersionLabel.h"

#include <QCoreApplication>

namespace korval {

TVersionLabel::TVersionLabel(QWidget *parent)
    : QLabel(parent)
    , FFileName(QCoreApplication::applicationFilePath())
{
    // The value comes from a file, so it must not be taken as markup.
    setTextFormat(Qt::PlainText);
    Load();
    Update();
}

void TVersionLabel::SetVersionResourceKey(const QString &key)
{
    FKey = key;
    Update();
}

void TVersionLabel::SetLangCharset(const QString &langCharset)
{
    FLangCharset = langCharset;
    Update();
}

void TVersionLabel::SetInfoPrefix(const QString &prefix)
{
    FPrefix = prefix;
    Update();
}

void TVersionLabel::SetShowInfoPrefix(bool show)
{
    FShowPrefix = show;
    Update();
}

void TVersionLabel::SetFileName(const QString &fileName)
{
    FFileName = fileName.isEmpty() ? QCoreApplication::applicationFilePath() : fileName;
    Load();
    Update();
}

void TVersionLabel::Load()
{
    FStatus = ReadFileVersionInfo(FFileName, FRecord);
}

void TVersionLabel::Update()
{
    const QString value = Value();
    setText(FShowPrefix ? FPrefix + QLatin1Char(' ') + value : value);
}

QString TVersionLabel::Value()
{
    if (FStatus == TVersionFileStatus::NoRecord)
        return QCoreApplication::translate("TVersionLabel", "< No Data Available >");
    if (FStatus == TVersionFileStatus::Unreadable)
        return QCoreApplication::translate("TVersionLabel", "< Error retrieving version info >");
    // The code found replaces "-1", so later calls skip this step until "-1" is set again.
    if (FLangCharset == QLatin1String("-1")) {
        const auto translation = QueryVersionValue(FRecord, u"\\VarFileInfo\\Translation");
        if (!translation || translation->Data.size() < 4)
            return QCoreApplication::translate("TVersionLabel", "< Error retrieving translation info >");
        // Joins two bytes, low one first; uchar keeps 0xE4 from turning negative. The bytes 07 04
        // E4 04 give "0407" and "04e4".
        const auto word = [&](int at) {
            return uint(uchar(translation->Data[at]) | uchar(translation->Data[at + 1]) << 8);
        };
        FLangCharset = QStringLiteral("%1%2").arg(word(0), 4, 16, QLatin1Char('0')).arg(word(2), 4, 16, QLatin1Char('0'));
    }
    const auto value = QueryVersionValue(FRecord, QStringLiteral("\\StringFileInfo\\%1\\%2").arg(FLangCharset, FKey));
    if (!value)
        return QCoreApplication::translate("TVersionLabel", "< Error retrieving string version info >");
    const QString text = value->Text();
    return text.isEmpty() ? QCoreApplication::translate("TVersionLabel", "< No Version Info >") : text;
}

} // namespace korval
