// The main window against a line server that fails in every way the
// simulator can: gone, refusing, hung, closing mid-exchange, garbage and
// over-long replies, and coming back. After each fault the window is either
// connected again or shows the no-server look, never stuck for longer than
// its exchanges' time-outs allow, and still running.

#include "Main.h"

#include "ControlClient.h"
#include "TestFiles.h"
#include "Timer.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {


bool Control(const QString &path, const QByteArray &line)
{
    return linesim::Control(QFile::encodeName(path).toStdString(), line.toStdString());
}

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

private:
    qint64 tick();
    bool connectedLook();
    bool noServerLook();
    QColor panel(int i) { return FForm->findChild<QFrame *>(i == 0 ? "Panel1" : "Panel2")->palette().color(QPalette::Window); }
    QListWidget *list() { return FForm->findChild<QListWidget *>(QStringLiteral("lstUsers")); }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FControl;
    QProcess FSim;
    std::unique_ptr<TMainForm> FForm;
};

void TestFaults::initTestCase()
{
    korval::SetDefaultPipeTimeout(Timeout);
}

void TestFaults::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    const QString socket = FDir->filePath(QStringLiteral("line.sock"));
    FControl = FDir->filePath(QStringLiteral("control.sock"));
    FSim.start(testfiles::BinDir() + QStringLiteral("/korval-linesim"),
               {QStringLiteral("--socket"), socket, QStringLiteral("--control"), FControl, QStringLiteral("--online"),
                QStringLiteral("0:alice")});
    QVERIFY(FSim.waitForReadyRead(5000));
    QFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Ticks come from the test; the timer's own are too far apart to matter.
    ini.write("[Settings]\nPipename=" + QFile::encodeName(socket) + "\nIntervall=99999\nSound=0\n");
    ini.close();
    FForm = std::make_unique<TMainForm>(FDir->path());
    QVERIFY(connectedLook());
    tick();
    QCOMPARE(panel(0), QColor(0, 128, 0));
    QCOMPARE(panel(1), QColor(255, 0, 0));
}

void TestFaults::cleanup()
{
    FForm.reset();
    FSim.terminate();
    FSim.waitForFinished();
    FDir.reset();
}

qint64 TestFaults::tick()
{
    QElapsedTimer clock;
    clock.start();
    emit FForm->timerRefresh->Timer(); // as the timer ticks, under the error report
    return clock.elapsed();
}

bool TestFaults::connectedLook()
{
    return FForm->timerRefresh->Enabled() && FForm->findChild<QPushButton *>(QStringLiteral("btnHangup"))->isEnabled();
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
    QVERIFY(Control(FControl, command));

    // A tick: each channel's request fails and reconnects, every exchange
    // within its time-out; three attempts of 500 ms when the server is gone.
    const qint64 ms = tick();
    QVERIFY2(ms < 8 * Timeout.count() + 2 * 1500 + 2000, qPrintable(QString::number(ms)));
    QVERIFY(reconnects ? connectedLook() : noServerLook());

    // The server comes back to normal.
    QVERIFY(Control(FControl, command == "down" ? "up" : "fault none"));
    if (!reconnects) {
        // The timer is off: a command from the tray menu (an error line
        // selected) is what connects again.
        list()->setCurrentRow(3);
        FForm->btnDialClick(nullptr);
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
    QVERIFY(Control(FControl, "down"));
    // Between the second and the third attempt the server is back: the
    // window lets events through before each attempt.
    QTimer::singleShot(750, [this] { Control(FControl, "up"); });
    QVERIFY(FForm->ConnectToServer());
    QVERIFY(connectedLook());
    QCOMPARE(list()->count(), 5);
    tick();
    QCOMPARE(panel(0), QColor(0, 128, 0));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
