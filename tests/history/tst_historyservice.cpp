// The history as the program keeps it: its two switches in the settings
// file, the call log file written as calls end and read back at start, and
// the texts the desktop is told. (The notifications themselves, over D-Bus:
// tst_notifier.)

#include "HistoryService.h"
#include "settings.h"
#include "IniProfile.h"
#include "LineSteps.h"
#include "TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korval::TCall;
using korval::TCallEnd;
using korval::TCallLogFile;
using korval::THistoryService;
using korval::TLineHistory;

using namespace linesteps;

namespace {

// One call of the user on channel 1, from the given second for a minute.
void OneCall(THistoryService &service, const QByteArray &user, int from)
{
    // The 'R' status sixty seconds after the 'G' closes the call with no hang-up from this side,
    // so it counts as EndedByServer. Run returns with the call already finished, and tests look at
    // the list and the file straight after.
    Run(service.Line(), {Status(from, 0, 'G', user), Status(from + 60, 0, 'R', user)});
}

// Has no write bit for anybody, so opening for writing fails for an ordinary user. Root is not
// held back by these bits, so the tests that rely on them need a normal account.
const QFile::Permissions ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

} // namespace

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included at the end of this
// same file. Qt Test runs the private slots, and pairs a slot with the table in the slot of the
// same name plus _data.
class TestHistoryService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files of another.
    void init();

    void switchesRead_data();
    void switchesRead();
    void switchesStoredAtOnce();
    void switchThatCannotBeStoredThrowsAndHolds();

    void callLogWrittenAndReadBack();
    void callLogOffTouchesNoFile();
    void unwritableCallLogIsReported();

    void texts_data();
    void texts();

private:
    QString settingsFile() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }
    // Lies beside the settings file; switchesRead holds the service to the same path.
    QString callLog() const { return FDir->filePath(QStringLiteral("KORVALCALLS.CSV")); }

    // Held by pointer so that init can replace it; the old directory is removed with its files
    // when its object goes.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestHistoryService::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestHistoryService::switchesRead_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("callLogFile");
    QTest::addColumn<bool>("notifications");

    // The empty text stands for no settings file at all, see switchesRead.
    QTest::newRow("new install") << QByteArray() << false << false;
    QTest::newRow("call log") << QByteArray("[History]\nCallLogFile=1\n") << true << false;
    QTest::newRow("notifications") << QByteArray("[History]\nNotifications=1\n") << false << true;
    // Any value but zero turns a switch on, so 2 and -1 do as well as 1.
    QTest::newRow("both, any number is on") << QByteArray("[History]\nCallLogFile=2\nNotifications=-1\n") << true << true;
    QTest::newRow("off") << QByteArray("[History]\nCallLogFile=0\nNotifications=0\n") << false << false;
    // Text that is no number, and a key with nothing after the equals sign, both read as off and
    // raise no error.
    QTest::newRow("not a number") << QByteArray("[History]\nCallLogFile=yes\nNotifications=\n") << false << false;
    QTest::newRow("other section") << QByteArray("[Settings]\nCallLogFile=1\nNotifications=1\n") << false << false;
}

void TestHistoryService::switchesRead()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, callLogFile);
    QFETCH(bool, notifications);

    // Without this condition the first row would test an empty file instead of a missing one.
    if (!ini.isEmpty())
        testfiles::Put(settingsFile(), ini);
    TSettings settings(settingsFile());
    const THistoryService service(settings, nullptr);
    QCOMPARE(service.CallLogFile(), callLogFile);
    QCOMPARE(service.Notifications(), notifications);
    QCOMPARE(service.CallLogPath(), callLog());
}

void TestHistoryService::switchesStoredAtOnce()
{
    // The foreign key, the remark and the section after it must come through each write byte for
    // byte.
    const QByteArray before = "[Settings]\nPipename=/tmp/x\n; a remark\n\n[TMainForm]\nFormVersion=0\n";
    testfiles::Put(settingsFile(), before);
    {
        TSettings settings(settingsFile());
        THistoryService service(settings, nullptr);
        service.SetCallLogFile(true);
        // Read while service and settings are still alive: a write put off until their destructors
        // would fail here. The new section goes to the end, after one blank line.
        QCOMPARE(testfiles::Read(settingsFile()), before + "\n[History]\nCallLogFile=1\n");
        service.SetNotifications(true);
        QCOMPARE(testfiles::Read(settingsFile()), before + "\n[History]\nCallLogFile=1\nNotifications=1\n");
    }
    {
        // A fresh pair of objects, so the values can only have come from the file.
        TSettings settings(settingsFile());
        THistoryService service(settings, nullptr);
        QVERIFY(service.CallLogFile());
        QVERIFY(service.Notifications());
        service.SetCallLogFile(false);
        service.SetNotifications(false);
        QVERIFY(!service.CallLogFile());
        QVERIFY(!service.Notifications());
    }
    // The existing lines are changed in place: 1 becomes 0, with no second key or section.
    QCOMPARE(testfiles::Read(settingsFile()), before + "\n[History]\nCallLogFile=0\nNotifications=0\n");
}

void TestHistoryService::switchThatCannotBeStoredThrowsAndHolds()
{
    const QByteArray before = "[History]\nCallLogFile=0\n";
    testfiles::Put(settingsFile(), before);
    QVERIFY(QFile::setPermissions(settingsFile(), ReadOnly));

    TSettings settings(settingsFile());

    THistoryService service(settings, nullptr);
    // The setter takes on the new value even though it throws, so a caller that catches the error
    // has a switch that is on.
    QVERIFY_THROWS_EXCEPTION(korval::TIniWriteError, service.SetCallLogFile(true));
    QVERIFY_THROWS_EXCEPTION(korval::TIniWriteError, service.SetNotifications(true));
    // What the user clicked holds for the run.
    QVERIFY(service.CallLogFile());
    QVERIFY(service.Notifications());
    QCOMPARE(testfiles::Read(settingsFile()), before);

    // And it works: the call is logged, though the switch is not stored.
    QFile::setPermissions(settingsFile(), ReadOnly | QFile::WriteOwner);
    // Only the settings file was ever read-only; the log is a new file in the same directory.
    OneCall(service, "alice", 0);
    QCOMPARE(TCallLogFile(callLog()).Load(10).size(), 1);
}

void TestHistoryService::callLogWrittenAndReadBack()
{
    testfiles::Put(settingsFile(), "[History]\nCallLogFile=1\n");
    {
        TSettings settings(settingsFile());
        THistoryService service(settings, nullptr);
        QSignalSpy errors(&service, &THistoryService::CallLogError);
        OneCall(service, "alice", 0);
        QCOMPARE(testfiles::Read(callLog()).count("\r\n"), 2); // header and the call
        // Starts at second 100 on channel index 1. The hang-up comes before the ending, which is
        // what makes this call HungUpHere instead of EndedByServer.
        Run(service.Line(), {Status(100, 1, 'G', "bob"), HangUp("bob"), Ending(130)});
        QCOMPARE(errors.size(), 0);
    }
    TSettings againSettings(settingsFile());
    THistoryService again(againSettings, nullptr);
    QCOMPARE(again.Line().Calls().size(), 0); // not before the window is painted
    // Logged before the log is read back: read back not a second time, and
    // above the calls read back.
    OneCall(again, "carol", 200);
    again.LoadCallLog();
    const QList<TCall> &calls = again.Line().Calls();
    // By now the file holds alice, bob and carol, and carol is in memory too. Adding every line
    // read would give 4 calls; 3 shows that hers was recognised.
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls[0].User, QByteArray("carol"));
    QCOMPARE(calls[1].User, QByteArray("bob"));
    QCOMPARE(calls[1].Channel, 1);
    QCOMPARE(calls[1].Ended, TCallEnd::HungUpHere);
    // 130 - 100, worked out from the times that went through the file.
    QCOMPARE(calls[1].DurationSeconds(), 30);
    QCOMPARE(calls[2].User, QByteArray("alice"));
    QCOMPARE(calls[2].Start, Epoch);
    QCOMPARE(calls[2].Ended, TCallEnd::EndedByServer);

    // Once only.
    again.LoadCallLog();
    QCOMPARE(again.Line().Calls().size(), 3);
    // Loading adds nothing to the file either.
    QCOMPARE(TCallLogFile(callLog()).Load(10).size(), 3);
}

void TestHistoryService::callLogOffTouchesNoFile()
{
    // A log left from earlier, with the switch off: neither read nor written.
    TCall earlier;
    earlier.User = "earlier";
    earlier.Start = Epoch;
    earlier.End = Epoch.addSecs(5);
    const QByteArray old = korval::CallsToCsv({earlier});
    testfiles::Put(callLog(), old);
    // No settings file exists here, so the switch is off by default.
    TSettings settings(settingsFile());
    THistoryService service(settings, nullptr);
    service.LoadCallLog();
    QCOMPARE(service.Line().Calls().size(), 0);
    OneCall(service, "alice", 0);
    QCOMPARE(service.Line().Calls().size(), 1);
    QCOMPARE(testfiles::Read(callLog()), old);

    // Switched on during the run: from the next call on; nothing read back.
    service.SetCallLogFile(true);
    OneCall(service, "bob", 100);
    // Only bob's line is appended, with no second header, and alice's call from before the switch
    // is not made up for. The newest call is at the front of the list.
    QCOMPARE(testfiles::Read(callLog()), old + korval::CallCsvLine(service.Line().Calls().front()));
    service.LoadCallLog();
    // Still alice and bob: the call named "earlier" stays in the file alone.
    QCOMPARE(service.Line().Calls().size(), 2);
}

void TestHistoryService::unwritableCallLogIsReported()
{
    testfiles::Put(settingsFile(), "[History]\nCallLogFile=1\n");
    // The log exists with its header before it is locked, so what fails is adding a line to it.
    testfiles::Put(callLog(), korval::CallCsvHeader());
    QVERIFY(QFile::setPermissions(callLog(), ReadOnly));

    TSettings settings(settingsFile());

    THistoryService service(settings, nullptr);
    QSignalSpy errors(&service, &THistoryService::CallLogError);
    OneCall(service, "alice", 0);
    // One failed line gives one signal, and the text in its first argument names the file.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0][0].toString().contains(QStringLiteral("KORVALCALLS.CSV")), qPrintable(errors[0][0].toString()));
    // A failed write costs only the line in the file; the call stays in the list.
    QCOMPARE(service.Line().Calls().size(), 1);
    QCOMPARE(testfiles::Read(callLog()), korval::CallCsvHeader());
}

void TestHistoryService::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The length in the text comes from End minus Start, so a row needs only a name and a number
    // of seconds.
    const auto dropped = [](const QByteArray &user, qint64 seconds) {
        TCall call;
        call.User = user;
        call.Start = Epoch;
        call.End = Epoch.addSecs(seconds);
        return THistoryService::DroppedText(call);
    };
    // Channels count from 0 in the code and from 1 in the text.
    QTest::newRow("online, channel 1") << THistoryService::OnlineText(0, "alice") << "alice online on channel 1";
    QTest::newRow("online, channel 2") << THistoryService::OnlineText(1, "bob") << "bob online on channel 2";
    QTest::newRow("online, UTF-8") << THistoryService::OnlineText(0, "J\xc3\xb6rg") << "J\u00f6rg online on channel 1";
    // The byte FC cannot occur in UTF-8, so the name is read as one byte a character and gives
    // U+00FC. In the row above, C3 B6 is a valid pair and becomes the single character U+00F6.
    QTest::newRow("online, one byte a character") << THistoryService::OnlineText(0, "M\xfcller")
                                                  << "M\u00fcller online on channel 1";
    QTest::newRow("online, markup as it stands") << THistoryService::OnlineText(0, "<b>x</b>")
                                                 << "<b>x</b> online on channel 1";
    // 750 = 12 * 60 + 30; minutes and seconds are padded to two digits, hours are not.
    QTest::newRow("dropped") << dropped("alice", 750) << "Line to alice dropped after 0:12:30";
    QTest::newRow("dropped at once") << dropped("alice", 0) << "Line to alice dropped after 0:00:00";
    // 90061 = 25 * 3600 + 60 + 1: the hours run on past 24 and do not turn into days.
    QTest::newRow("dropped after a day") << dropped("alice", 90061) << "Line to alice dropped after 25:01:01";
    QTest::newRow("dropped, one byte a character") << dropped("M\xfcller", 59) << "Line to M\u00fcller dropped after 0:00:59";
}

void TestHistoryService::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The texts were already made when the table was built, so only the comparison is left.
    QCOMPARE(text, expected);
}

// Sets up a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHistoryService)

#include "tst_historyservice.moc"
