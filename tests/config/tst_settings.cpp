/*
 * Runs TSettings against real INI files and checks the values it reads, the exact bytes it writes,
 * how often the file is replaced and what is left after an error. A test puts a file at path() in
 * the directory that init() made, builds a TSettings from it, and then compares both the object
 * and the file. Slots ending in _data supply rows of input and expected result to the slot of the
 * same name. Two views of the settings are checked against each other throughout: the copy held in
 * memory since the last load, and the file, which other programs may change meanwhile. Failures
 * are brought about by file permissions, by values an INI line cannot hold, and by the faults in
 * savefaults.
 */
#include "settings.h"

#include "IniProfile.h"
#include "Replacements.h"
#include "SaveFaults.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

using korval::TIniEntry;

namespace {

#ifdef Q_OS_WIN
// Expected where the settings create the file themselves. A file that is already there keeps its
// own line ends, so tests that start from CRLF text spell out CRLF in the result too.
const QByteArray NewLineEnd = "\r\n";
#else
const QByteArray NewLineEnd = "\n";
#endif

// Expects text with bare \n. Text that already has \r\n would come out as \r\r\n where NewLineEnd
// is CRLF.
QByteArray Native(QByteArray text)
{
    return text.replace("\n", NewLineEnd);
}

// A window's placement as the placement component stores it at exit.
QList<TIniEntry> Placement(const QByteArray &section, const QByteArray &normPos)
{
    // The order matters to the tests: new keys are expected in the file in this order, and
    // storeFailure() spoils the entry at index 3, PixelsPerInch. normPos goes into two entries, so
    // replacing it in an expected text changes two lines.
    return {
        {section, "FormVersion", "0"},
        {section, "Flags", "0"},
        {section, "ShowCmd", "1"},
        {section, "PixelsPerInch", "96"},
        {section, "MinMaxPos(1920x1080)", "-1,-1,-1,-1"},
        {section, "MinMaxPos", "-1,-1,-1,-1"},
        {section, "NormPos(1920x1080)", normPos},
        {section, "NormPos", normPos},
        {section, "Visible", "1"},
    };
}

// The one write each of the ways to store something makes.
enum class TStore { LastUser, CallLogFile, Notifications, Placement, Save };

} // namespace

// Lets TStore be a column type in the data tables. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TStore)

class TstSettings : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so no row sees a
    // file left by another.
    void init();

    // QtTest pairs these by name: load_data() fills the table, then load() runs once for each row.
    // Renaming one of a pair without the other breaks the link.
    void load_data();
    void load();
    void loadKeepsCurrentValues();
    void creationWritesNothing();
    void save();
    void saveKeepsOtherSections();
    void windowsDefaultReplacedOnlyBySave();
    void saveToReadOnlyFileFails();
    void saveRefusedKeyWritesNothing();

    void loadServed_data();
    void loadServed();
    void readsFileOnce();
    void storeIsOneWrite_data();
    void storeIsOneWrite();
    void storeFailure_data();
    void storeFailure();
    void failingDiskKeepsFile_data();
    void failingDiskKeepsFile();

private:
    // Valid after init() has set FDir. The directory exists then, but the file does not until a
    // test puts it there or a store creates it.
    QString path() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }

    std::unique_ptr<QTemporaryDir> FDir;
};

void TstSettings::init()
{
    // Assigning the new directory destroys the previous QTemporaryDir, which removes its directory
    // with the files in it.
    FDir = std::make_unique<QTemporaryDir>();
    // A failed check in init() keeps the test function from running, so path() is not used on a
    // directory that could not be made.
    QVERIFY(FDir->isValid());
}

void TstSettings::load_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QByteArray>("pipeName");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("sound");

    // Spelled out instead of taken from TSettings::DefaultPipeName, so that changing the constant
    // makes these rows fail.
    const QByteArray def = "/run/korval/korval.cmd";
    // A null QByteArray makes load() skip writing the file. An empty one would create an empty
    // file, which is a different case.
    QTest::newRow("no file") << QByteArray() << def << 1000 << true;
    // The Windows program's default is the default here too; only that name.
    QTest::newRow("Windows default") << QByteArray("[Settings]\nPipename=\\pipe\\korval.cmd\n") << def << 1000 << true;
    // Quotes are taken off before the name is compared with the Windows default, so the quoted
    // form maps to the default as well.
    QTest::newRow("Windows default, quoted") << QByteArray("[Settings]\nPipename=\"\\pipe\\korval.cmd\"\n") << def << 1000 << true;
    QTest::newRow("Windows default, other case") << QByteArray("[Settings]\nPipename=\\PIPE\\korval.cmd\n")
                                                 << QByteArray("\\PIPE\\korval.cmd") << 1000 << true;
    // The whole name has to match. This one shares its beginning with the Windows default and
    // still stays as written.
    QTest::newRow("another Windows pipe") << QByteArray("[Settings]\nPipename=\\pipe\\korval2.cmd\n")
                                          << QByteArray("\\pipe\\korval2.cmd") << 1000 << true;
    QTest::newRow("no section") << QByteArray("[LastUser]\nLastUser=x\n") << def << 1000 << true;
    QTest::newRow("all keys") << QByteArray("[Settings]\nPipename=\\\\srv\\pipe\\k\nIntervall=250\nSound=0\n")
                              << QByteArray("\\\\srv\\pipe\\k") << 250 << false;
    // A key that is present but empty counts as a value and gives an empty name; the default
    // stands in for a missing key.
    QTest::newRow("empty pipe name") << QByteArray("[Settings]\nPipename=\n") << QByteArray("") << 1000 << true;
    // Hexadecimal is read with either prefix: 1F4 is 1*256 + 15*16 + 4 = 500.
    QTest::newRow("interval 0x") << QByteArray("[Settings]\nIntervall=0x1F4\n") << def << 500 << true;
    QTest::newRow("interval $") << QByteArray("[Settings]\nIntervall=$1F4\n") << def << 500 << true;
    // Text that is not a number leaves the default of 1000, and so does an empty value in the next
    // row.
    QTest::newRow("interval letters") << QByteArray("[Settings]\nIntervall=fast\n") << def << 1000 << true;
    QTest::newRow("interval empty") << QByteArray("[Settings]\nIntervall=\n") << def << 1000 << true;
    // Loading checks no range: 0 and -5 arrive in Interval as they are, so code using the interval
    // has to expect them.
    QTest::newRow("interval 0 taken") << QByteArray("[Settings]\nIntervall=0\n") << def << 0 << true;
    QTest::newRow("interval negative taken") << QByteArray("[Settings]\nIntervall=-5\n") << def << -5 << true;
    // 99999999999 is beyond the 2147483647 a 32-bit int holds. The result is the default, not a
    // wrapped or clamped number.
    QTest::newRow("interval too big") << QByteArray("[Settings]\nIntervall=99999999999\n") << def << 1000 << true;
    // Sound is read as a number and anything but 0 means on. The word "off" is no number, so that
    // row ends with the default, which is on.
    QTest::newRow("sound 2 on") << QByteArray("[Settings]\nSound=2\n") << def << 1000 << true;
    QTest::newRow("sound 0 off") << QByteArray("[Settings]\nSound=0\n") << def << 1000 << false;
    QTest::newRow("sound letters") << QByteArray("[Settings]\nSound=off\n") << def << 1000 << true;
    // Combines what a hand edit may bring: a comment line, blanks inside the brackets and around
    // key and value, names in another case, and quotes. Sound is absent and stays at its default.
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
    // The constructor loads the file itself; the fields are compared without a call to Load().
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
    // Set after construction, when no file existed, so these three values differ from the defaults
    // 1000, true and the default pipe name. A fallback to the defaults would show in the
    // comparisons.
    s.PipeName = "\\pipe\\mine";
    s.Interval = 250;
    s.Sound = false;
    // Covers both ways to fall back: Pipename is missing, while Intervall and Sound are there but
    // are not numbers.
    testfiles::Put(path(), "[Settings]\nIntervall=soon\nSound=maybe\n");
    s.Load();
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\mine"));
    QCOMPARE(s.Interval, 250);
    QCOMPARE(s.Sound, false);
}

void TstSettings::creationWritesNothing()
{
    {
        // The inner block ends the object's life before the check, so construction, a changed
        // field and destruction are all shown to leave the disk alone. Storing needs an explicit
        // Save() or setter call.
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
    // Counts how often the file at this path is replaced. The count runs on over both saves below,
    // hence 1 and then 2.
    testfiles::TReplacements replacements(path());
    s.Save();
    QCOMPARE(replacements.Count(), 1);
    // Save() writes all three keys, the unchanged default pipe name included, and creates the file
    // with the platform's line ends.
    QCOMPARE(testfiles::Read(path()), Native("[Settings]\nPipename=/run/korval/korval.cmd\nIntervall=250\nSound=0\n"));

    // A second save replaces the values in place.
    s.PipeName = "\\pipe\\M\xfcller";
    // The byte 0xFC alone is not valid UTF-8. It has to reach the file and come back unchanged,
    // which shows that names are handled as bytes and not converted. The escape ends before the l,
    // which is no hex digit.
    s.Interval = -1;
    s.Sound = true;
    s.Save();
    QCOMPARE(replacements.Count(), 2);
    QCOMPARE(testfiles::Read(path()), Native("[Settings]\nPipename=\\pipe\\M\xfcller\nIntervall=-1\nSound=1\n"));

    // A fresh object reads the values from disk, so the comparison does not rest on what s still
    // holds in memory.
    const TSettings back(path());
    QCOMPARE(back.PipeName, s.PipeName);
    QCOMPARE(back.Interval, -1);
    QCOMPARE(back.Sound, true);
}

void TstSettings::saveKeepsOtherSections()
{
    // Sound exists and is changed where it stands. Pipename and Intervall are missing, so they go
    // after the last key of the section, Extra, and before the blank line that closes it. Unknown
    // keys and other sections stay byte for byte.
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
                        "[Settings]\r\nSound=0\r\nExtra=kept\r\nPipename=/run/korval/korval.cmd\r\nIntervall=1000\r\n\r\n"
                        "[TMainForm]\r\nFlags=0\r\nNormPos=1,2,3,4\r\n"));
}

void TstSettings::windowsDefaultReplacedOnlyBySave()
{
    // Read as the default, but left in the file by every write but Save: the
    // file says what the user last chose, and a BOM in front stays.
    const QByteArray before = "\xEF\xBB\xBF[Settings]\r\nPipename=\\pipe\\korval.cmd\r\nSound=0\r\n";
    testfiles::Put(path(), before);
    TSettings s(path());
    QCOMPARE(s.PipeName, TSettings::DefaultPipeName);
    // Each setter adds a section the file lacks. They go after the existing text, so the old
    // content, BOM and Windows pipe name included, must still be an unbroken beginning of the
    // file.
    s.SetLastUser("alice");
    s.SetNotifications(true);
    QVERIFY(testfiles::Read(path()).startsWith(before));

    s.Save();
    // Save() writes the field, which has held the translated default since loading, over the
    // Windows name. Intervall joins the end of [Settings], and the sections added by the setters
    // stay.
    QCOMPARE(testfiles::Read(path()),
             QByteArray("\xEF\xBB\xBF[Settings]\r\nPipename=/run/korval/korval.cmd\r\nSound=0\r\nIntervall=1000\r\n\r\n"
                        "[LastUser]\r\nLastUser=alice\r\n\r\n[History]\r\nNotifications=1\r\n"));
    QCOMPARE(TSettings(path()).PipeName, TSettings::DefaultPipeName);
}

void TstSettings::saveToReadOnlyFileFails()
{
    const QByteArray before = "[Settings]\nIntervall=500\n";
    testfiles::Put(path(), before);
    // Takes away write permission but leaves reading, so construction below can still load the 500
    // while the save has to fail.
    QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    TSettings s(path());
    s.PipeName = "\\pipe\\new";
    s.Interval = 750;
    s.Sound = false;
    try {
        s.Save();
        // QFAIL records the failure and returns from the function; it throws nothing, so the catch
        // below does not swallow it.
        QFAIL("a read-only settings file was written");
    } catch (const korval::TIniWriteError &e) {
        // The message has to carry the absolute path, so that a user can tell which file could not
        // be written.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(path()).absoluteFilePath()), e.what());
    }
    // A failed save does not roll the fields back: the program goes on with the new values
    // although the file keeps the old ones.
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\new"));
    QCOMPARE(s.Interval, 750);
    QCOMPARE(s.Sound, false);
    QCOMPARE(testfiles::Read(path()), before);
}

void TstSettings::saveRefusedKeyWritesNothing()
{
    // A pipe name that would break the file is refused, and the keys with it
    // are not written either.
    const QByteArray before = "[Settings]\nIntervall=500\n";
    testfiles::Put(path(), before);
    TSettings s(path());
    // Written as it is, the value would end at the line break and the rest would be read as the
    // header of a second [Settings] section.
    s.PipeName = "\\pipe\\x\n[Settings]";
    s.Interval = 250;
    testfiles::TReplacements replacements(path());
    // The interval of 250 is valid by itself, yet the file must still say 500: one refused value
    // stops the whole group before anything is written.
    QVERIFY_THROWS_EXCEPTION(korval::TIniWriteError, s.Save());
    QCOMPARE(replacements.Count(), 0);
    QCOMPARE(testfiles::Read(path()), before);
    QCOMPARE(s.Interval, 250);
}

void TstSettings::loadServed_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QByteArray>("lastUser");
    QTest::addColumn<bool>("callLogFile");
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<QByteArray>("normPos"); // of THistoryForm; "-" for none

    // Without a file the last user is empty and both switches are off. The "-" is the fallback
    // that loadServed() passes to ReadString(), so it stands for a missing key.
    QTest::newRow("no file") << QByteArray() << QByteArray() << false << false << QByteArray("-");
    QTest::newRow("all there, CRLF")
        << QByteArray("[LastUser]\r\nLastUser=M\xfcller\r\n[History]\r\nCallLogFile=1\r\nNotifications=1\r\n"
                      "[THistoryForm]\r\nNormPos=1,2,3,4\r\n")
        << QByteArray("M\xfcller") << true << true << QByteArray("1,2,3,4");
    // Quotes protect the blanks inside them, so the user is " bob " with both blanks. The switches
    // follow the number rule: 2 and 0x1 both mean on.
    QTest::newRow("other case, blanks, quotes")
        << QByteArray("[ lastuser ]\n  LASTUSER = \" bob \"\n[HISTORY]\ncalllogfile = 2\nnotifications=0x1\n")
        << QByteArray(" bob ") << true << true << QByteArray("-");
    QTest::newRow("no numbers keep the defaults")
        << QByteArray("[History]\nCallLogFile=yes\nNotifications=\n") << QByteArray() << false << false << QByteArray("-");
    // The first CallLogFile, 0, beats the second. The first [LastUser] is empty but still counts
    // as the section, so "late" in the second one is not found, and Notifications in the second
    // [History] is ignored likewise.
    QTest::newRow("first section and first key win")
        << QByteArray("[History]\nCallLogFile=0\nCallLogFile=1\n[LastUser]\n[History]\nNotifications=1\n"
                      "[LastUser]\nLastUser=late\n[THistoryForm]\nNormPos=a\nNormPos=b\n")
        << QByteArray() << false << false << QByteArray("a");
    // The junk takes 10000 lines of 4 bytes, so [History] starts more than 40000 bytes into the
    // file and must still be found.
    QTest::newRow("a section of junk lines between")
        << "[LastUser]\nLastUser=ann\n[Junk]\n" + QByteArray("x=1\n").repeated(10000) + "[History]\nNotifications=1\n"
        << QByteArray("ann") << false << true << QByteArray("-");
}

void TstSettings::loadServed()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, lastUser);
    QFETCH(bool, callLogFile);
    QFETCH(bool, notifications);
    QFETCH(QByteArray, normPos);

    if (!content.isNull())
        testfiles::Put(path(), content);
    const TSettings s(path());
    QCOMPARE(s.LastUser(), lastUser);
    QCOMPARE(s.CallLogFile(), callLogFile);
    QCOMPARE(s.Notifications(), notifications);
    // Reads through the TProfileStore base, so that code knowing just the base class gets the same
    // values.
    const korval::TProfileStore &store = s;
    QCOMPARE(store.ReadString("THistoryForm", "NormPos", "-"), normPos);
}

void TstSettings::readsFileOnce()
{
    testfiles::Put(path(), "[Settings]\r\nPipename=\\pipe\\one\r\nIntervall=300\r\n\r\n"
                           "[LastUser]\r\nLastUser=alice\r\n\r\n[History]\r\nCallLogFile=1\r\n\r\n"
                           "[TMainForm]\r\nNormPos=1,2,3,4\r\nShowCmd=2\r\n\r\n[Other]\r\nx=1\r\n");
    // The values are taken from the file here. What follows shows which reads use this copy and
    // which go back to the disk.
    TSettings s(path());

    // Another program rewrites the file meanwhile.
    const QByteArray edited = "; edited by hand\r\n[Settings]\r\nPipename=\\pipe\\two\r\nIntervall=400\r\n\r\n"
                              "[LastUser]\r\nLastUser=carol\r\n\r\n[History]\r\nCallLogFile=0\r\nNotifications=1\r\n\r\n"
                              "[TMainForm]\r\nNormPos=5,6,7,8\r\n\r\n[Other]\r\nx=2\r\n";
    testfiles::Put(path(), edited);
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\one"));
    QCOMPARE(s.Interval, 300);
    QCOMPARE(s.LastUser(), QByteArray("alice"));
    QCOMPARE(s.CallLogFile(), true);
    QCOMPARE(s.Notifications(), false);
    // The names are given in lower case on purpose: lookups in the copy ignore case as those in
    // the file do.
    QCOMPARE(s.ReadString("tmainform", "normpos", "-"), QByteArray("1,2,3,4"));
    // The rewritten file has no ShowCmd, so reading the disk would give the fallback 1. The 2 can
    // come just from the copy.
    QCOMPARE(s.ReadInteger("TMainForm", "ShowCmd", 1), 2);
    // A section the settings do not serve is read from the file as it is.
    QCOMPARE(s.ReadString("Other", "x", "-"), QByteArray("2"));

    // A write goes to the file as it is now: the other program's lines stay.
    s.SetLastUser("bob");
    // One line differs from the other program's text. The older pipe name, interval and placement
    // still held in memory must not be written back with the new user.
    QByteArray expected = edited;
    expected.replace("LastUser=carol", "LastUser=bob");
    QCOMPARE(testfiles::Read(path()), expected);
    QCOMPARE(s.LastUser(), QByteArray("bob"));
    // Storing a value updates that value in the copy but does not reload the rest: the placement
    // is still the one read at construction.
    QCOMPARE(s.ReadString("TMainForm", "NormPos", "-"), QByteArray("1,2,3,4"));

    // Load reads the file again.
    s.Load();
    // The fields and the served sections are refreshed together, so values from the two states of
    // the file are not mixed after a reload.
    QCOMPARE(s.PipeName, QByteArray("\\pipe\\two"));
    QCOMPARE(s.CallLogFile(), false);
    QCOMPARE(s.Notifications(), true);
    QCOMPARE(s.ReadString("TMainForm", "NormPos", "-"), QByteArray("5,6,7,8"));
}

void TstSettings::storeIsOneWrite_data()
{
    QTest::addColumn<TStore>("store");
    QTest::addColumn<QByteArray>("before"); // null: no file at all
    QTest::addColumn<QByteArray>("after");

    // Has no CallLogFile and no Intervall, so the rows can cover a key that is added as well as
    // one that is overwritten.
    const QByteArray file = "; mine\r\n[LastUser]\r\nLastUser=alice\r\n\r\n[History]\r\nNotifications=1\r\n\r\n"
                            "[Settings]\r\nPipename=\\pipe\\x\r\nSound=1\r\n";
    // QByteArray::replace() changes its object in place, so the expected text is built from a copy
    // and file remains usable for the rows below.
    QTest::newRow("last user, over the old one") << TStore::LastUser << file
                                                 << QByteArray(file).replace("LastUser=alice", "LastUser=M\xfcller");
    QTest::newRow("last user, no file") << TStore::LastUser << QByteArray() << Native("[LastUser]\nLastUser=M\xfcller\n");
    QTest::newRow("call log, new key")
        << TStore::CallLogFile << file << QByteArray(file).replace("Notifications=1\r\n", "Notifications=1\r\nCallLogFile=1\r\n");
    QTest::newRow("notifications, over the old value")
        << TStore::Notifications << file << QByteArray(file).replace("Notifications=1", "Notifications=0");
    // The last line has no line end and must not gain one when its value is replaced.
    QTest::newRow("notifications, no last line end")
        << TStore::Notifications << QByteArray("[History]\nNotifications=1") << QByteArray("[History]\nNotifications=0");
    // A new section is set off from the text before it by a blank line. The finished text is the
    // expected result of the next row and the starting file of the one after it.
    QByteArray placed = file + "\r\n[TMainForm]\r\n";
    for (const TIniEntry &e : Placement("TMainForm", "10,20,444,248"))
        placed += e.Key + '=' + e.Value + "\r\n";
    QTest::newRow("a placement, new section") << TStore::Placement << file << placed;
    QTest::newRow("a placement, over the old one")
        << TStore::Placement << placed << QByteArray(placed).replace("10,20,444,248", "30,40,464,268");
    QTest::newRow("save, keys missing")
        << TStore::Save << file << QByteArray(file).replace("Pipename=\\pipe\\x\r\nSound=1\r\n",
                                                            "Pipename=\\pipe\\y\r\nSound=0\r\nIntervall=250\r\n");
}

void TstSettings::storeIsOneWrite()
{
    QFETCH(TStore, store);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    if (!before.isNull())
        testfiles::Put(path(), before);
    TSettings s(path());
    // Created after the starting file is put in place, so that writing the test's own file is not
    // counted.
    testfiles::TReplacements replacements(path());
    switch (store) {
    case TStore::LastUser:
        s.SetLastUser("M\xfcller");
        // The setter also updates the copy in memory, so the new user can be read back at once
        // without Load().
        QCOMPARE(s.LastUser(), QByteArray("M\xfcller"));
        break;
    case TStore::CallLogFile:
        s.SetCallLogFile(true);
        QCOMPARE(s.CallLogFile(), true);
        break;
    case TStore::Notifications:
        s.SetNotifications(false);
        QCOMPARE(s.Notifications(), false);
        break;
    case TStore::Placement: {
        // Chooses a placement that differs from the stored one: a file with 10,20 gets
        // 30,40,464,268, and a file without a placement gets 10,20,444,248.
        const QByteArray normPos = before.contains("10,20") ? "30,40,464,268" : "10,20,444,248";
        // The nine entries go in one call and must cost one replacement, as the count below
        // checks. Nine separate writes could leave a half-stored placement behind if one of them
        // failed.
        s.WriteStrings(Placement("TMainForm", normPos));
        QCOMPARE(s.ReadString("TMainForm", "NormPos(1920x1080)", "-"), normPos);
        break;
    }
    case TStore::Save:
        s.PipeName = "\\pipe\\y";
        s.Interval = 250;
        s.Sound = false;
        s.Save();
        // Save() refreshes the served [Settings] section too, so ReadString() agrees with the
        // fields.
        QCOMPARE(s.ReadString("Settings", "Intervall", "-"), QByteArray("250"));
        break;
    }
    QCOMPARE(replacements.Count(), 1);
    QCOMPARE(testfiles::Read(path()), after);
}

void TstSettings::storeFailure_data()
{
    QTest::addColumn<TStore>("store");
    QTest::addColumn<bool>("readOnly"); // else the value is one the file cannot hold
    QTest::addColumn<bool>("kept");     // whether the new value holds for the run

    // The rule behind the last column: if the file cannot be written, the new value still holds
    // until the program ends; if the value itself cannot be stored, the old one stays in force.
    // The two switches take a bool, so they have no row with a line break.
    QTest::newRow("last user, read-only file") << TStore::LastUser << true << true;
    QTest::newRow("last user with a line break") << TStore::LastUser << false << false;
    QTest::newRow("call log, read-only file") << TStore::CallLogFile << true << true;
    QTest::newRow("notifications, read-only file") << TStore::Notifications << true << true;
    QTest::newRow("placement, read-only file") << TStore::Placement << true << true;
    QTest::newRow("placement with a line break") << TStore::Placement << false << false;
}

void TstSettings::storeFailure()
{
    QFETCH(TStore, store);
    QFETCH(bool, readOnly);
    QFETCH(bool, kept);

    // The stored values are the opposite of what the test sets: call log 0 against true,
    // notifications 1 against false. Kept and dropped values can thus be told apart.
    const QByteArray before = "[LastUser]\nLastUser=alice\n[History]\nCallLogFile=0\nNotifications=1\n"
                              "[TMainForm]\nNormPos=1,2,3,4\n";
    testfiles::Put(path(), before);
    if (readOnly)
        QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    TSettings s(path());
    testfiles::TReplacements replacements(path());
    const QByteArray name = readOnly ? "bob" : "bob\n[Settings]";
    QList<TIniEntry> placement = Placement("TMainForm", "5,6,7,8");
    // Just one entry in the middle of the list is spoilt. The entries around it are valid and must
    // be refused along with it.
    if (!readOnly)
        placement[3].Value = "96\r\nx=1";
    try {
        switch (store) {
        case TStore::LastUser: s.SetLastUser(name); break;
        case TStore::CallLogFile: s.SetCallLogFile(true); break;
        case TStore::Notifications: s.SetNotifications(false); break;
        case TStore::Placement: s.WriteStrings(placement); break;
        case TStore::Save: break;
        }
        QFAIL("the store did not fail");
    } catch (const korval::TIniWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(path()).absoluteFilePath()), e.what());
    }
    // The failure has to come before the file is replaced, not after a replacement that is then
    // undone.
    QCOMPARE(replacements.Count(), 0);
    QCOMPARE(testfiles::Read(path()), before);

    switch (store) {
    case TStore::LastUser: QCOMPARE(s.LastUser(), kept ? name : QByteArray("alice")); break;
    case TStore::CallLogFile: QCOMPARE(s.CallLogFile(), kept); break;
    // The value stored is false, so a kept value reads as false and a dropped one as the old true:
    // the opposite of kept.
    case TStore::Notifications: QCOMPARE(s.Notifications(), !kept); break;
    case TStore::Placement:
        QCOMPARE(s.ReadString("TMainForm", "NormPos", "-"), QByteArray(kept ? "5,6,7,8" : "1,2,3,4"));
        // PixelsPerInch was not in the file before. Getting the fallback "-" shows that a refused
        // placement leaves no part of itself in memory.
        QCOMPARE(s.ReadString("TMainForm", "PixelsPerInch", "-"), QByteArray(kept ? "96" : "-"));
        break;
    case TStore::Save: break;
    }
}

// A full or failing disk: the file stays as it was, comments and all, and
// the error names the file and the system's reason. Sizes around the 16 KB
// a buffered write keeps back until the end.
void TstSettings::failingDiskKeepsFile_data()
{
    QTest::addColumn<TStore>("store");
    QTest::addColumn<qsizetype>("size"); // of the user's comment lines
    QTest::addColumn<qint64>("after");   // bytes a write takes; -1: a full tmpfs

    // 16 KB is 16384 bytes. The test pads the file in lines of 80 bytes: asking for 16200 gives
    // 16245 bytes, below the limit, and asking for 16400 gives 16405, above it. With the limits of
    // 16000 and 16300 further down, writing fails shortly before the end.
    QTest::newRow("save, tiny, full disk") << TStore::Save << qsizetype(0) << qint64(-1);
    QTest::newRow("save, under 16 KB, full disk") << TStore::Save << qsizetype(16200) << qint64(-1);
    QTest::newRow("save, over 16 KB, full disk") << TStore::Save << qsizetype(16400) << qint64(-1);
    QTest::newRow("placement, tiny, full disk") << TStore::Placement << qsizetype(0) << qint64(-1);
    QTest::newRow("last user, over 16 KB, full disk") << TStore::LastUser << qsizetype(16400) << qint64(-1);
    QTest::newRow("save, tiny, fails at once") << TStore::Save << qsizetype(0) << qint64(0);
    QTest::newRow("save, under 16 KB, fails near the end") << TStore::Save << qsizetype(16200) << qint64(16000);
    QTest::newRow("save, over 16 KB, fails near the end") << TStore::Save << qsizetype(16400) << qint64(16300);
    QTest::newRow("save, large, fails half-way") << TStore::Save << qsizetype(1 << 20) << qint64(1 << 19);
    QTest::newRow("placement, over 16 KB, fails near the end") << TStore::Placement << qsizetype(16400) << qint64(16300);
}

void TstSettings::failingDiskKeepsFile()
{
    QFETCH(TStore, store);
    QFETCH(qsizetype, size);
    QFETCH(qint64, after);

    // Declared before the settings object and the write fault, and therefore destroyed after both
    // of them.
    std::unique_ptr<savefaults::TSmallDisk> disk;
    QString file = path();
    if (after < 0) {
        disk = std::make_unique<savefaults::TSmallDisk>();
        // The small disk may not be available where the tests run. That skips the row with the
        // reason and does not count as a failure.
        if (!disk->Mounted())
            QSKIP(qPrintable(disk->Why()));
        file = disk->Path(QStringLiteral("KORVALRC.INI"));
    }
    QByteArray before = "; my line server\r\n[Settings]\r\nPipename=/run/lines/a.cmd\r\n[LastUser]\r\nLastUser=alice\r\n";
    // Adds comment lines of 80 bytes until the size is reached. With a size of 0 the loop does not
    // run and the 85 bytes above are the whole file.
    while (before.size() < size)
        before += "; " + QByteArray(76, 'c') + "\r\n";
    // Must come before the fault is set up, since this write would otherwise fail too.
    testfiles::Put(file, before);
    TSettings s(file);
    s.Interval = 750;

    // A row uses one kind of fault: either the small disk is filled, or writes fail after the
    // given number of bytes. Both start after the settings have been loaded.
    std::unique_ptr<savefaults::TWritesFailAfter> failing;
    if (disk)
        QVERIFY(disk->Fill());
    else
        failing = std::make_unique<savefaults::TWritesFailAfter>(after);
    try {
        switch (store) {
        case TStore::Save: s.Save(); break;
        case TStore::Placement: s.WriteStrings(Placement("TMainForm", "5,6,7,8")); break;
        case TStore::LastUser: s.SetLastUser("bob"); break;
        case TStore::CallLogFile:
        case TStore::Notifications: break;
        }
        QFAIL("the store did not fail");
    } catch (const korval::TIniWriteError &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains(QFileInfo(file).absoluteFilePath()), e.what());
        // The system's reason has to be in the message as well, so that a full disk can be told
        // from a missing permission.
        QVERIFY2(text.contains(savefaults::NoSpace()), e.what());
    }
    // Ends the write fault before the results are examined. In the rows with a full disk the
    // pointer is null and this does nothing.
    failing.reset();
    QCOMPARE(testfiles::Read(file), before);
    // Hidden and system files are listed too, so a temporary file left behind by the failed write
    // would raise the count above the expected one.
    QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             disk ? 2 : 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
