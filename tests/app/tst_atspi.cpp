// The channels' state as a screen reader gets it: the real program on the
// test display, its accessibility on a private AT-SPI bus, read with the
// same library a screen reader uses. (The tray icon's name is the tray
// host's to read; tst_trayicon checks what the icon carries.)

#include "LineSim.h"
#include "TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs the real program against a simulated line and checks that its channel states arrive as
// words over AT-SPI. initTestCase builds one shared environment, starts a session bus and then the
// accessibility launcher on it. The test starts the program and a Python probe from that
// environment, so both meet on the same private bus. The order matters: the bus address enters the
// environment only once the daemon has printed it.
class TestAtSpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelsAndTrayTellTheStateInWords();

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &args);

    // Declared first and so destroyed last: the directory outlives the processes that use it as
    // HOME and runtime directory.
    QTemporaryDir FDir;
    QProcessEnvironment FEnv;
    QProcess FBus;
    QProcess FLauncher;
};

bool TestAtSpi::startProcess(QProcess &process, const QString &program, const QStringList &args)
{
    process.setProcessEnvironment(FEnv);
    process.start(program, args);
    return process.waitForStarted(5000);
}

void TestAtSpi::initTestCase()
{
    const QByteArray display = qgetenv("KORVAL_TEST_DISPLAY");
    if (display.isEmpty()) {
        // A skip would pass unnoticed in CI, so there a missing display is a failure.
        if (qgetenv("CI") == "true")
            QFAIL("CI provides a desktop, but KORVAL_TEST_DISPLAY is not set");
        QSKIP("needs an X server: set KORVAL_TEST_DISPLAY (scripts/test does)");
    }
    FEnv = QProcessEnvironment::systemEnvironment();
    FEnv.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(display));
    FEnv.insert(QStringLiteral("HOME"), FDir.path());
    FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());

    // A session bus of the test's own, and the accessibility bus on it.
    FBus.setProcessEnvironment(FEnv);
    // With --nofork the daemon stays our direct child, so the process id used for SIGTERM at
    // cleanup is the right one.
    FBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address")});
    QVERIFY2(FBus.waitForReadyRead(5000), "dbus-daemon did not start");
    const QByteArray address = FBus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    FEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(address));
    QVERIFY(startProcess(FLauncher, QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                         {QStringLiteral("--launch-immediately")}));
}

void TestAtSpi::cleanupTestCase()
{
    // The launcher goes before the bus it is connected to. After a skip neither has started, and
    // the state check passes over both.
    for (QProcess *p : {&FLauncher, &FBus})
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGTERM);
            p->waitForFinished(5000);
        }
}

void TestAtSpi::panelsAndTrayTellTheStateInWords()
{
    LineSim sim(FDir.filePath(QStringLiteral("line")));
    QVERIFY(QDir().mkpath(sim.folder()));
    QVERIFY2(sim.start({QStringLiteral("--users"), QStringLiteral("alice,bob"), QStringLiteral("--online"),
                        QStringLiteral("1:alice")}),
             qPrintable(sim.error()));
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FDir.filePath(QStringLiteral("KORVALRemote"))));
    testfiles::Put(FDir.filePath(QStringLiteral("KORVALRC.INI")),
                   "[Settings]\nPipename=" + sim.nativeSocketPath() + "\nIntervall=200\nSound=0\n");

    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Qt otherwise turns its AT-SPI bridge on only when the desktop reports accessibility as
    // enabled.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(FDir.filePath(QStringLiteral("KORVALRemote")), {});
    QVERIFY(program.waitForStarted(5000));

    // What a screen reader reads, once the first ticks have come.
    QByteArray seen;
    // The result is kept, not verified here, so that the program is stopped even when the words
    // never come.
    const bool told = QTest::qWaitFor(
        [&] {
            QProcess probe;
            probe.setProcessEnvironment(FEnv);
            probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KORVAL_ATSPI_PROBE)});
            if (!probe.waitForFinished(10000))
                probe.kill();
            // Error output is included so that a failing probe explains itself in the final
            // message.
            seen = probe.readAllStandardOutput() + probe.readAllStandardError();
            // Channel 1 is online because the simulator got "1:alice"; channel 2 was given no
            // user.
            return seen.contains("Channel 1\tonline, alice, ") && seen.contains("Channel 2\toffline");
        },
        15000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QVERIFY2(told, seen.constData());
}

QTEST_GUILESS_MAIN(TestAtSpi)
#include "tst_atspi.moc"
