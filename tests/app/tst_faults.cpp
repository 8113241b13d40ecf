// The main window against a line server that fails in every way the
// simulator can: gone, refusing, hung, closing mid-exchange, garbage and
// over-long replies, and coming back. After each fault the window is either
// connected again or shows the no-server look, never stuck for longer than
// its exchanges' time-outs allow, and still running. Its event loop turns
// while it waits, and the way out never waits for the server.

#include "Main.h"

#include "LineSim.h"
#include "ErrorReport.h"
#include "TestFiles.h"
#include "Timer.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

using namespace std::chrono_literals;

namespace {

// Exchanges of a hung server give up after this long here (5 s in the program).
constexpr auto Timeout = 400ms;

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fault_data();
    void fault();
    void refusingFirstTwoAttempts();
    void windowAnswersWhileServerHangs();
    void exitAtOnceWhileServerHangs_data();
    void exitAtOnceWhileServerHangs();
    void exitWithReadOnlySettingsWhileTicking();

private:
    void makeForm(const QByteArray &interval);
    bool settle(int ms = 20000) { return QTest::qWaitFor([this] { return !FForm->Busy(); }, ms); }
    int count(const QByteArray &command) const;
    qint64 tick();
    bool connectedLook();
    bool noServerLook();
    QColor panel(int i) { return FForm->findChild<QFrame *>(i == 0 ? "Panel1" : "Panel2")->palette().color(QPalette::Window); }
    QListWidget *list() { return FForm->findChild<QListWidget *>(QStringLiteral("lstUsers")); }

    bool Control(const QByteArray &line) { return FSim->control(line) == "ok"; }

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LineSim> FSim;
    std::unique_ptr<TMainForm> FForm;
};

void TestFaults::initTestCase()
{
}

void TestFaults::init()
{
    korval::SetDefaultPipeTimeout(Timeout);
    FDir = std::make_unique<QTemporaryDir>();
    FSim = std::make_unique<LineSim>(FDir->path());
    FSim->enableControl();
    FSim->enableLog();
    QVERIFY2(FSim->start({QStringLiteral("--online"), QStringLiteral("1:alice")}), qPrintable(FSim->error()));
    // Ticks come from the test; the timer's own are too far apart to matter.
    makeForm("99999");
    QVERIFY(connectedLook());
    tick();
    QCOMPARE(panel(0), QColor(0, 128, 0));
    QCOMPARE(panel(1), QColor(255, 0, 0));
}

void TestFaults::makeForm(const QByteArray &interval)
{
    FForm.reset();
    QFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Settings]\nPipename=" + FSim->nativeSocketPath() + "\nIntervall=" + interval + "\nSound=0\n");
    ini.close();
    FForm = std::make_unique<TMainForm>(FDir->path());
    QVERIFY(settle());
}

void TestFaults::cleanup()
{
    FForm.reset();
    FSim.reset();
    FDir.reset();
    korval::SetDefaultPipeTimeout(Timeout);
}

int TestFaults::count(const QByteArray &command) const
{
    int n = 0;
    // The simulator logs each command it received as "recv N COMMAND".
    for (const QByteArray &line : testfiles::Read(FSim->logPath()).split('\n'))
        if (line.startsWith("recv ") && line.contains(" " + command))
            ++n;
    return n;
}

qint64 TestFaults::tick()
{
    QElapsedTimer clock;
    clock.start();
    emit FForm->timerRefresh->Timer(); // as the timer ticks, under the error report
    settle();
    return clock.elapsed();
}

bool TestFaults::connectedLook()
{
    // Dial and Hangup wait for a user to be chosen: the list tells instead.
    return FForm->timerRefresh->Enabled()
        && list()->findItems(QStringLiteral("Error while connecting to KORVAL-Pipe"), Qt::MatchExactly).isEmpty();
}

bool TestFaults::noServerLook()
{
    const QColor silver(192, 192, 192);
    return !FForm->timerRefresh->Enabled() && !FForm->findChild<QPushButton *>(QStringLiteral("btnDial"))->isEnabled()
        && panel(0) == silver && panel(1) == silver && list()->count() == 5
        && list()->item(3)->text() == QLatin1String("Error while connecting to KORVAL-Pipe");
}

void TestFaults::fault_data()
{
    QTest::addColumn<QByteArray>("command"); // to the simulator's control socket
    QTest::addColumn<bool>("reconnects");    // true: connected again; false: the no-server look

    QTest::newRow("server gone") << QByteArray("down") << false;
    QTest::newRow("stops answering") << QByteArray("fault hang") << true;
    QTest::newRow("closes mid-exchange") << QByteArray("fault close") << true;
    QTest::newRow("garbage replies") << QByteArray("fault garbage") << true;
    QTest::newRow("over-long replies") << QByteArray("fault overlong") << true;
    QTest::newRow("late replies") << QByteArray("fault late") << true;
    QTest::newRow("restarted") << QByteArray("restart") << true;
}

void TestFaults::fault()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, reconnects);
    const int before = list()->count();
    QVERIFY(Control(command));

    // A tick: each channel's request fails and reconnects, every exchange
    // within its time-out; three attempts of 500 ms when the server is gone.
    const qint64 ms = tick();
    QVERIFY2(ms < 8 * Timeout.count() + 2 * 1500 + 2000, qPrintable(QString::number(ms)));
    QVERIFY(reconnects ? connectedLook() : noServerLook());

    // The server comes back to normal.
    QVERIFY(Control(command == "down" ? "up" : "fault none"));
    if (!reconnects) {
        // The timer is off: the next try (by itself after a while, or after
        // Settings) is what connects again. An error line selected and
        // dialled is no try: it is no user.
        list()->setCurrentRow(3);
        QCoro::waitFor(FForm->btnDialClick(nullptr));
        QVERIFY(noServerLook());
        QVERIFY(QCoro::waitFor(FForm->ConnectToServer()));
        QVERIFY(connectedLook());
        QCOMPARE(list()->count(), before);
    }
    tick();
    tick();
    QVERIFY(connectedLook());
    QCOMPARE(panel(0), QColor(0, 128, 0));
    QCOMPARE(panel(1), QColor(255, 0, 0));
    QCOMPARE(FForm->findChild<QLabel *>(QStringLiteral("lbUser0"))->text(), QStringLiteral("alice"));
}

void TestFaults::refusingFirstTwoAttempts()
{
    QVERIFY(Control("down"));
    // Between the second and the third attempt the server is back: the
    // window lets events through before each attempt.
    QTimer::singleShot(750, [this] { Control("up"); });
    QVERIFY(QCoro::waitFor(FForm->ConnectToServer()));
    QVERIFY(connectedLook());
    QCOMPARE(list()->count(), 5);
    tick();
    QCOMPARE(panel(0), QColor(0, 128, 0));
}

void TestFaults::windowAnswersWhileServerHangs()
{
    // A server that no longer answers costs the window no frozen moment: its
    // own timers keep firing while the tick waits for the time-out.
    korval::SetDefaultPipeTimeout(2000ms);
    makeForm("99999");
    QVERIFY(Control("fault hang"));
    int beats = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(10);
    emit FForm->timerRefresh->Timer();
    QTest::qWait(500);
    QVERIFY(FForm->Busy()); // still waiting for the reply
    QVERIFY2(beats >= 25, qPrintable(QString::number(beats)));
    // A second tick meanwhile is skipped, not queued behind the first.
    emit FForm->timerRefresh->Timer();
    QVERIFY(settle());
    QCOMPARE(count("CHANNELSTATUS 0"), 2); // the tick of init, then the one that hung
}

void TestFaults::exitAtOnceWhileServerHangs_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Program, Exit") << "exit";
    QTest::newRow("close box") << "close";
}

void TestFaults::exitAtOnceWhileServerHangs()
{
    QFETCH(QString, how);
    // Exchanges that would wait half a minute: the way out must not.
    korval::SetDefaultPipeTimeout(30000ms);
    makeForm("99999");
    list()->setCurrentRow(0);
    QVERIFY(Control("fault hang"));
    emit FForm->timerRefresh->Timer();
    QTest::qWait(100);
    QVERIFY(FForm->Busy());

    QElapsedTimer clock;
    clock.start();
    if (how == QLatin1String("exit"))
        FForm->findChild<QAction *>(QStringLiteral("miExit"))->trigger();
    else
        FForm->close();
    QVERIFY(!FForm->Busy()); // the waiting tick was abandoned at once
    FForm.reset();
    // The last DISCONNECT waits a second at most, not the exchange's time-out.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QTest::qWaitFor([this] { return count("DISCONNECT alice") == 1; }, 5000));
    QVERIFY(testfiles::Read(FDir->filePath(QStringLiteral("KORVALRC.INI"))).contains("LastUser=alice"));
}

void TestFaults::exitWithReadOnlySettingsWhileTicking()
{
    // The refresh runs on its own at a short interval; the settings file
    // cannot take the remembered user at the end. The report of that failure
    // comes after the client is gone: no tick, command or handler may run
    // under it.
    makeForm("50");
    list()->setCurrentRow(0);
    QTest::qWait(300);
    const QString ini = FDir->filePath(QStringLiteral("KORVALRC.INI"));
    QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // The real boxes, as the user sees them: the placement and the
    // remembered user each fail to be stored. While a box is open, time
    // passes for ticks that must not come; then it is answered.
    QStringList boxTexts;
    const auto previous = korval::SetErrorSink({});
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                boxTexts << box->text();
                box->accept();
            }
    });
    answer.start(300);
    FForm->findChild<QAction *>(QStringLiteral("miExit"))->trigger();
    const int statusBefore = count("CHANNELSTATUS");
    FForm.reset(); // the way out: FormDestroy reports in a box of its own
    const int statusAfter = count("CHANNELSTATUS");
    korval::SetErrorSink(previous);
    QVERIFY(!FForm);
    QCOMPARE(boxTexts.size(), 2);
    for (const QString &text : boxTexts)
        QVERIFY2(text.contains(QDir::toNativeSeparators(ini)), qPrintable(text));
    QCOMPARE(statusAfter, statusBefore);
    QCOMPARE(count("DISCONNECT alice"), 1);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
