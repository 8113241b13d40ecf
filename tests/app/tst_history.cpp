// What the main window gives the history: its menu entries open one History
// window, every answered tick adds to the traffic samples, calls begin and
// end as the channels say, a hang-up given here is told apart, and the call
// log file keeps the finished calls.

#include "CallLog.h"
#include "FormFixture.h"
#include "HistoryForm.h"
#include "HistoryService.h"
#include "IniProfile.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void menuEntries();
    void oneWindowRaisedAgain_data();
    void oneWindowRaisedAgain();
    void ticksMakeSamplesAndCalls_data();
    void ticksMakeSamplesAndCalls();
    void exitDuringLateExchangeHangsUpItsCall();
    void callLogFileKeepsCallsAcrossRuns_data();
    void callLogFileKeepsCallsAcrossRuns();

private:
    static korval::THistoryForm *HistoryWindow()
    {
        korval::THistoryForm *found = nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *form = qobject_cast<korval::THistoryForm *>(w); form && form->isVisible())
                found = found ? nullptr : form; // exactly one
        return found;
    }
};

void TestHistory::menuEntries()
{
    FormFixture f;
    // "&History..." above "E&xit" in Program; in the tray menu "&History..."
    // after a separator behind its three entries, then beneath another
    // separator the way back to the window and the way out.
    const QList<QAction *> program = f.Child<QMenu>("miProgram")->actions();
    QCOMPARE(program.size(), 2);
    QCOMPARE(program[0]->text(), QStringLiteral("&History..."));
    QCOMPARE(program[1]->text(), QStringLiteral("E&xit"));
    const QList<QAction *> tray = f.Child<QMenu>("popTray")->actions();
    QCOMPARE(tray.size(), 8);
    QCOMPARE(tray[0]->text(), QStringLiteral("&Select..."));
    QCOMPARE(tray[1]->text(), QStringLiteral("&Dial  [No User]"));
    QCOMPARE(tray[2]->text(), QStringLiteral("Hang&up  [No User]"));
    QVERIFY(tray[3]->isSeparator());
    QCOMPARE(tray[4]->text(), QStringLiteral("&History..."));
    QVERIFY(tray[5]->isSeparator());
    QCOMPARE(tray[6]->objectName(), QStringLiteral("miShowWindow"));
    QCOMPARE(tray[6]->text(), QStringLiteral("Show &Window"));
    QCOMPARE(tray[7]->objectName(), QStringLiteral("miTrayExit"));
    QCOMPARE(tray[7]->text(), QStringLiteral("E&xit"));
}

void TestHistory::oneWindowRaisedAgain_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("Program menu twice") << "miHistory" << "miHistory";
    QTest::newRow("tray, then Program menu") << "miTrayHistory" << "miHistory";
}

void TestHistory::oneWindowRaisedAgain()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    FormFixture f;
    f.Form->findChild<QAction *>(first)->trigger();
    korval::THistoryForm *window = HistoryWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("KORVAL History"));
    QVERIFY(window->isWindow());
    f.Form->findChild<QAction *>(second)->trigger();
    QCOMPARE(HistoryWindow(), window);

    // Closed, it is gone; the next opening makes a fresh one.
    const QPointer<korval::THistoryForm> closed = window;
    window->close();
    QTRY_VERIFY(!closed);
    f.Form->findChild<QAction *>(second)->trigger();
    QVERIFY(HistoryWindow());
}

void TestHistory::ticksMakeSamplesAndCalls_data()
{
    // Channel 0's letters, one tick each ("hangup" presses Hangup with
    // alice selected), and the calls then seen, newest first: user and how
    // each ended; the samples of channel 0.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("samples");

    QTest::newRow("no call") << QStringList{"R", "Y", "R"} << QStringList{} << 3;
    // The first count of a call gives no rate, and so no sample.
    QTest::newRow("ended by the server") << QStringList{"G", "G", "R"}
                                         << QStringList{"alice ended by server"} << 2;
    QTest::newRow("hung up here") << QStringList{"G", "hangup", "R"} << QStringList{"alice hung up here"} << 1;
    QTest::newRow("two calls") << QStringList{"G", "R", "G", "R"}
                               << QStringList{"alice ended by server", "alice ended by server"} << 2;
}

void TestHistory::ticksMakeSamplesAndCalls()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);
    FormFixture f;
    f.List()->setCurrentRow(0); // alice
    int ticks = 0;
    for (const QString &step : steps) {
        if (step == QLatin1String("hangup")) {
            f.Child<QPushButton>("btnHangup")->click();
            QVERIFY(f.Settle());
            continue;
        }
        f.Status(0, FormFixture::StatusReply(0, step[0].toLatin1(), "alice", 100, 400, 30));
        f.Status(1, FormFixture::StatusReply(1, 'R', "-"));
        QVERIFY(f.Tick());
        ++ticks;
    }
    const korval::THistoryService *history = &f.Form->History();
    // One sample per answered refresh of each channel with a rate to show.
    QFETCH(int, samples);
    QCOMPARE(history->Line().Samples(0).size(), std::size_t(samples));
    QCOMPARE(history->Line().Samples(1).size(), std::size_t(ticks));
    QStringList seen;
    for (const korval::TCall &call : history->Line().Calls())
        seen << QString::fromUtf8(call.User)
                    + (call.Ended == korval::TCallEnd::HungUpHere      ? QStringLiteral(" hung up here")
                       : call.Ended == korval::TCallEnd::EndedByServer ? QStringLiteral(" ended by server")
                                                                       : QStringLiteral(" server lost"));
    QCOMPARE(seen, calls);
}

void TestHistory::exitDuringLateExchangeHangsUpItsCall()
{
    // bob is online and selected; Exit comes while a status request waits
    // for a slow server. The status reply is still owed when the last
    // hang-up goes out: it must not be read as the hang-up's answer. The
    // hang-up gets its own "OK", and the call is logged as hung up here.
    FormFixture f("", true, "\n[History]\nCallLogFile=1\n");
    f.Status(0, FormFixture::StatusReply(0, 'G', "bob", 100, 400, 30));
    QVERIFY(f.Tick());
    f.List()->setCurrentRow(1);
    QVERIFY(f.Settle());
    f.SetStatusDelay(300);
    f.BeginTimerTick();
    QVERIFY(f.Form->Busy());
    f.Child<QAction>("miExit")->trigger();
    f.Form.reset();

    QCOMPARE(f.Server->received().constLast(), QByteArray("DISCONNECT bob"));
    const QList<korval::TCall> logged = korval::TCallLogFile(f.Path(QStringLiteral("KORVALCALLS.CSV"))).Load(10);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged[0].User, QByteArray("bob"));
    QCOMPARE(logged[0].Ended, korval::TCallEnd::HungUpHere);
}

void TestHistory::callLogFileKeepsCallsAcrossRuns_data()
{
    QTest::addColumn<bool>("shown"); // else the History window opens on a window never shown
    QTest::newRow("window shown") << true;
    QTest::newRow("History opened from the tray") << false;
}

void TestHistory::callLogFileKeepsCallsAcrossRuns()
{
    // Switched on, a finished call goes into KORVALCALLS.CSV beside the
    // settings file, and the next run reads it back: once the window has
    // first been painted, or when the History window opens, whichever comes
    // first, but never while starting up.
    QFETCH(bool, shown);
    FormFixture f("", true, "\n[History]\nCallLogFile=1\n");
    f.Status(0, FormFixture::StatusReply(0, 'G', "alice", 100, 400, 30));
    QVERIFY(f.Tick());
    f.Status(0, FormFixture::StatusReply(0, 'R', "-"));
    QVERIFY(f.Tick());
    const QString log = f.Path(QStringLiteral("KORVALCALLS.CSV"));
    const QList<korval::TCall> logged = korval::TCallLogFile(log).Load(100);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged[0].User, QByteArray("alice"));
    QCOMPARE(logged[0].Sent, 100);

    f.Form.reset();
    f.Start();
    const korval::THistoryService *history = &f.Form->History();
    QCOMPARE(history->Line().Calls().size(), 0);
    if (shown)
        f.Form->show();
    else
        f.Child<QAction>("miTrayHistory")->trigger();
    QTRY_COMPARE(history->Line().Calls().size(), 1);
    QCOMPARE(history->Line().Calls().first().User, QByteArray("alice"));
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
