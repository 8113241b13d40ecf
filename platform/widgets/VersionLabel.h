#pragma once

#include "VersionInfo.h"

#include <QByteArray>
#include <QLabel>
#include <QString>

namespace korval {

// A label showing one string of the executable's own version record after a
// prefix: "<prefix> <value>", or one of the failure texts in place of the
// value. Reads the record when it is built; the setters only look again.
class TVersionLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString versionResourceKey READ VersionResourceKey WRITE SetVersionResourceKey)
    Q_PROPERTY(QString langCharset READ LangCharset WRITE SetLangCharset)
    Q_PROPERTY(QString infoPrefix READ InfoPrefix WRITE SetInfoPrefix)
    Q_PROPERTY(bool showInfoPrefix READ ShowInfoPrefix WRITE SetShowInfoPrefix)

public:
    explicit TVersionLabel(QWidget *parent = nullptr);

    const QString &VersionResourceKey() const { return FKey; }
    void SetVersionResourceKey(const QString &key);
    // "-1": the first translation of the record, then kept here as eight
    // lower-case hex digits, language first ("040704e4").
    const QString &LangCharset() const { return FLangCharset; }
    void SetLangCharset(const QString &langCharset);
    const QString &InfoPrefix() const { return FPrefix; }
    void SetInfoPrefix(const QString &prefix);
    bool ShowInfoPrefix() const { return FShowPrefix; }
    void SetShowInfoPrefix(bool show);

    // The file whose record is read; the running executable unless set.
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &fileName);

private:
    void Load();
    void Update();
    QString Value();

    QString FKey = QStringLiteral("FileVersion");
    QString FLangCharset = QStringLiteral("-1");
    QString FPrefix = QStringLiteral("Version ");
    bool FShowPrefix = true;
    QString FFileName;
    TVersionFileStatus FStatus = TVersionFileStatus::NoRecord;
    QByteArray FRecord;
};

} // namespace korval
