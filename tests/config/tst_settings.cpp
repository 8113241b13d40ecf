#include "settings.h"

#include "IniProfile.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

#ifdef Q_OS_WIN
const QByteArray NewLineEnd = "\r\n";
#else
const QByteArray NewLineEnd = "\n";
#endif

QByteArray Native(QByteArray text)
{
    return text.replace("\n", NewLineEnd);
}

} // namespace

class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void load_data();
    void load();
    void loadKeepsCurrentValues();
    void creationWritesNothing();
    void save();
    void saveKeepsOtherSections();
    void saveToReadOnlyFileFails();
    void saveStopsAtRefusedKey();

private:
    QString path() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }

    std::unique_ptr<QTemporaryDir> FDir;
};

void TstSettings::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TstSettings::load_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QByteArray>("pipeName");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("sound");

    const QByteArray def = "\\pipe\\korval.cmd";
    QTest::newRow("no file") << QByteArray() << def << 1000 << true;
    QTest::newRow("no section") << QByteArray("[LastUser]\nLastUser=x\n") << def << 1000 << true;
    QTest::newRow("all keys") << QByteArray("[Settings]\nPipename=\\\\srv\\pipe\\k\nIntervall=250\nSound=0\n")
                              << QByteArray("\\\\srv\\pipe\\k") << 250 << false;
    QTest::newRow("empty pipe name") << QByteArray("[Settings]\nPipename=\n") << QByteArray("") << 1000 << true;
    QTest::newRow("interval 0x") << QByteArray("[Settings]\nIntervall=0x1F4\n") << def << 500 << true;
    QTest::newRow("interval $") << QByteArray("[Settings]\nIntervall=$1F4\n") << def << 500 << true;
    QTest::newRow("interval letters") << QByteArray("[Settings]\nIntervall=fast\n") << def << 1000 << true;
    QTest::newRow("interval empty") << QByteArray("[Settings]\nIntervall=\n") << def << 1000 << true;
    QTest::newRow("interval 0 taken") << QByteArray("[Settings]\nIntervall=0\n") << def << 0 << true;
    QTest::newRow("interval negative taken") << QByteArray("[Settings]\nIntervall=-5\n") << def << -5 << true;
    QTest::newRow("interval too big") << QByteArray("[Settings]\nIntervall=99999999999\n") << def << 1000 << true;
    QTest::newRow("sound 2 on") << QByteArray("[Settings]\nSound=2\n") << def << 1000 << true;
    QTest::newRow("sound 0 off") << QByteArray("[Settings]\nSound=0\n") << def << 1000 << false;
    QTest::newRow("sound letters") << QByteArray("[Settings]\nSound=off\n") << def << 1000 << true;
    QTest::newRow("hand-edited CRLF")
        << QByteArray("; mine\r\n[ settings ]\r\n  PIPENAME = \"\\pipe\\x\"\r\n  intervall = 300\r\n")
        << QByteArray("\\pipe\\x") << 300 << true;
}

void TstSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, pipeName);
    QFETCH(int, interval);
    QFETCH(bool, sound);

    if (!content.isNull())
        testfiles::Put(path(), content);
    const TSettings s(path());
    QCOMPARE(s.IniFileName, path());
    QCOMPARE(s.PipeName, pipeName);
    QCOMPARE(s.Interval, interval);
    QCOMPARE(s.Sound, sound);
}

void TstSettings::loadKeepsCurrentValues()
{
    // Load falls back on the fields as they are now, not on the defaults.
    TSettings s(path());
    s.PipeName = "\\pipe\\mine";
    s.Interval = 250;
    s.Sound = false;
    testfiles::Put(path(), "[Settings]\nIntervall=soon\nSound=maybe\n");
    s.Load();
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\mine"));
    QCOMPARE(s.Interval, 250);
    QCOMPARE(s.Sound, false);
}

void TstSettings::creationWritesNothing()
{
    {
        TSettings s(path());
        s.Interval = 250;
    }
    QVERIFY(!QFileInfo::exists(path()));
}

void TstSettings::save()
{
    TSettings s(path());
    s.Interval = 250;
    s.Sound = false;
    s.Save();
    QCOMPARE(testfiles::Read(path()), Native("[Settings]\nPipename=\\pipe\\korval.cmd\nIntervall=250\nSound=0\n"));

    // A second save replaces the values in place.
    s.PipeName = "\\pipe\\M\xfcller";
    s.Interval = -1;
    s.Sound = true;
    s.Save();
    QCOMPARE(testfiles::Read(path()), Native("[Settings]\nPipename=\\pipe\\M\xfcller\nIntervall=-1\nSound=1\n"));

    const TSettings back(path());
    QCOMPARE(back.PipeName, s.PipeName);
    QCOMPARE(back.Interval, -1);
    QCOMPARE(back.Sound, true);
}

void TstSettings::saveKeepsOtherSections()
{
    const QByteArray before =
        "[LastUser]\r\nLastUser=alice\r\n\r\n"
        "[Settings]\r\nSound=1\r\nExtra=kept\r\n\r\n"
        "[TMainForm]\r\nFlags=0\r\nNormPos=1,2,3,4\r\n";
    testfiles::Put(path(), before);
    TSettings s(path());
    s.Sound = false;
    s.Save();
    QCOMPARE(testfiles::Read(path()),
             QByteArray("[LastUser]\r\nLastUser=alice\r\n\r\n"
                        "[Settings]\r\nSound=0\r\nExtra=kept\r\nPipename=\\pipe\\korval.cmd\r\nIntervall=1000\r\n\r\n"
                        "[TMainForm]\r\nFlags=0\r\nNormPos=1,2,3,4\r\n"));
}

void TstSettings::saveToReadOnlyFileFails()
{
    const QByteArray before = "[Settings]\nIntervall=500\n";
    testfiles::Put(path(), before);
    QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    TSettings s(path());
    s.PipeName = "\\pipe\\new";
    s.Interval = 750;
    s.Sound = false;
    try {
        s.Save();
        QFAIL("a read-only settings file was written");
    } catch (const korval::TIniWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(path()).absoluteFilePath()), e.what());
    }
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\new"));
    QCOMPARE(s.Interval, 750);
    QCOMPARE(s.Sound, false);
    QCOMPARE(testfiles::Read(path()), before);
}

void TstSettings::saveStopsAtRefusedKey()
{
    // A pipe name that would break the file is refused, and the keys after
    // it are not written either.
    const QByteArray before = "[Settings]\nIntervall=500\n";
    testfiles::Put(path(), before);
    TSettings s(path());
    s.PipeName = "\\pipe\\x\n[Settings]";
    s.Interval = 250;
    QVERIFY_THROWS_EXCEPTION(korval::TIniWriteError, s.Save());
    QCOMPARE(testfiles::Read(path()), before);
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
