// The program on a Wayland desktop, natively: against weston's headless
// compositor that the test script starts, it lists the users, refreshes,
// and ends with status 0 on SIGTERM.

#include "LineSim.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs a copy of the program as a child process in a temporary folder and watches it from outside:
// through the log of a simulated line, its error output and how it exits. initTestCase decides
// first whether a compositor is configured; when it skips or fails, Qt Test does not run
// startListEnd.
class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startListEnd();
};

void TestWayland::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KORVAL_TEST_WAYLAND_DISPLAY")) {
        // Under CI a missing display is an error, so that the skip below cannot hide that nothing
        // was tested.
        if (qgetenv("CI") == "true")
            QFAIL("CI provides a Wayland compositor, but KORVAL_TEST_WAYLAND_DISPLAY is not set");
        QSKIP("needs a Wayland compositor: set KORVAL_TEST_WAYLAND_RUNTIME and KORVAL_TEST_WAYLAND_DISPLAY (scripts/test does)");
    }
}

void TestWayland::startListEnd()
{
    QTemporaryDir dir;
    LineSim sim(dir.path());
    sim.enableLog();
    QVERIFY2(sim.start({QStringLiteral("--users"), QStringLiteral("alice,bob")}), qPrintable(sim.error()));
    const QString program = dir.filePath(QStringLiteral("KORVALRemote"));
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), program));
    QVERIFY(testfiles::Write(dir.filePath(QStringLiteral("KORVALRC.INI")),
                             "[Settings]\nPipename=" + sim.nativeSocketPath() + "\nIntervall=200\nSound=0\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // A relative WAYLAND_DISPLAY names a socket inside XDG_RUNTIME_DIR, so the two have to be set
    // together.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("KORVAL_TEST_WAYLAND_RUNTIME"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("KORVAL_TEST_WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY")); // no way back to X
    QProcess korval;
    korval.setProcessEnvironment(env);
    korval.setWorkingDirectory(dir.path());
    korval.start(program, {});
    QVERIFY(korval.waitForStarted(5000));

    // The listing, then the refresh ticks: the window is up and working.
    QVERIFY2(sim.waitForLog("recv 1 NEXTUSER", 15000), korval.readAllStandardError().constData());
    QVERIFY(sim.waitForLog("recv 1 CHANNELSTATUS 1", 5000));
    // Must come before the signal: processId() is 0 for an ended program, and kill() with 0 would
    // signal the test's own process group.
    QCOMPARE(korval.state(), QProcess::Running);

    ::kill(pid_t(korval.processId()), SIGTERM);
    if (!korval.waitForFinished(5000)) {
        korval.kill();
        korval.waitForFinished(5000);
        QFAIL("SIGTERM did not end the program");
    }
    const QByteArray errors = korval.readAllStandardError();
    // A program that SIGTERM simply killed would count as CrashExit, so this passes only if it
    // shut itself down.
    QVERIFY2(korval.exitStatus() == QProcess::NormalExit && korval.exitCode() == 0, errors.constData());
    QVERIFY2(!errors.contains("Could not") && !errors.contains("xcb"), errors.constData());
}

// The test itself needs no display; only the child process opens a window.
QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
