// One running program per settings file, with the built program: a second
// start with the same settings hands over to the first and ends at once; a
// start that finds only the socket of a run that was killed (or one that no
// longer answers) takes its place; a copy with settings of its own runs
// beside; a socket's place that cannot be trusted is left alone. And
// --minimized: in the tray where there is one, shown where there is none.

#include "Desktop.h"
#include "LineSim.h"
#include "SingleInstance.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a second start may take at most, start to end.
constexpr int HandOverMs = 1000;

// Where a program runs: no display, the display with a tray host and no
// window manager, or the one with a window manager and no tray.
enum class TScreen { Offscreen, Tray, WindowManager };

QString DisplayOf(TScreen screen)
{
    switch (screen) {
    case TScreen::Tray:
        return qEnvironmentVariable("KORVAL_TEST_DISPLAY");
    case TScreen::WindowManager:
        return qEnvironmentVariable("KORVAL_TEST_WM_DISPLAY");
    case TScreen::Offscreen:
        break;
    }
    return QString();
}

// An X tool's standard output, run against a display; empty when it fails.
QString XTool(const QString &display, const QString &program, const QStringList &args)
{
    return QString::fromLocal8Bit(desktop::RunOn(display, program, args));
}

// The program's main windows that are mapped.
QStringList ShownWindows(const QString &display)
{
    return XTool(display, QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^KORVAL Remote Control$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The program's icons docked in the tray host: the windows of its class
// below the host's panel in the window tree.
int TrayIcons(const QString &display)
{
    const QStringList lines = XTool(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                                  .split(QLatin1Char('\n'));
    const auto indent = [](const QString &line) {
        qsizetype n = 0;
        while (n < line.size() && line[n] == u' ')
            ++n;
        return n;
    };
    int icons = 0;
    qsizetype panelIndent = -1;
    for (const QString &line : lines) {
        if (panelIndent >= 0 && indent(line) <= panelIndent)
            panelIndent = -1;
        if (line.contains(QLatin1String("(\"panel\" \"trayer\")")))
            panelIndent = indent(line);
        else if (panelIndent >= 0 && line.contains(QLatin1String("(\"KORVALRemote\" \"KORVAL Remote Control\")")))
            ++icons;
    }
    return icons;
}

bool Running(const QProcess &p)
{
    return p.state() != QProcess::NotRunning;
}

} // namespace

class TestInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void secondStartRestoresAndRaises();
    void secondStartDuringFirstRunPrompt();
    void leftOverSocketTakenOver_data();
    void leftOverSocketTakenOver();
    void ownSettingsRunBeside();
    void sameFileSameSocket_data();
    void sameFileSameSocket();
    void optionsWithoutWindowNeverHandOver_data();
    void optionsWithoutWindowNeverHandOver();
    void untrustedPlaceLeftAlone_data();
    void untrustedPlaceLeftAlone();
    void minimized_data();
    void minimized();

private:
    // A copy of the program in a folder of its own, beside a settings file
    // that points it at the simulator; the program's path.
    QString Copy(const QString &name);
    QProcessEnvironment Environment(TScreen screen) const;
    QProcess &Start(const QString &program, const QStringList &args, TScreen screen);
    // Starts and waits for the end; the time it took, or -1 when it did not end.
    qint64 RunToEnd(QProcess &p, const QString &program, const QStringList &args, TScreen screen);
    QStringList Sockets() const;
    bool WaitForSockets(int count, int ms = 10000) const;
    // The program has shown or not shown its window by now: it polls.
    bool WaitForPolling(int ms = 10000);
    void RequireScreen(TScreen screen);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LineSim> FSim;
    QString FRuntime;
    QString FConfig;
    std::vector<std::unique_ptr<QProcess>> FRuns;
};

void TestInstance::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FRuntime = FDir->filePath(QStringLiteral("run"));
    FConfig = FDir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(FRuntime));
    QVERIFY(QFile::setPermissions(FRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(FConfig));
    // The test works out socket paths the way the program does.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime));
    FSim = std::make_unique<LineSim>(FDir->path());
    FSim->enableLog();
    QVERIFY2(FSim->start({QStringLiteral("--users"), QStringLiteral("alice,bob")}), qPrintable(FSim->error()));
}

void TestInstance::cleanup()
{
    for (const auto &p : FRuns) {
        if (!Running(*p))
            continue;
        ::kill(pid_t(p->processId()), SIGCONT);
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
    FRuns.clear();
    FSim.reset();
    if (FDir)
        QFile::setPermissions(FRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FDir.reset();
}

QString TestInstance::Copy(const QString &name)
{
    const QString folder = FDir->filePath(name);
    const QString program = folder + QStringLiteral("/KORVALRemote");
    if (!QDir().mkpath(folder) || !QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), program)
        || !testfiles::Write(folder + QStringLiteral("/KORVALRC.INI"),
                             "[Settings]\nPipename=" + FSim->nativeSocketPath() + "\nIntervall=200\nSound=0\n"))
        return QString();
    return program;
}

QProcessEnvironment TestInstance::Environment(TScreen screen) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig);
    if (screen == TScreen::Offscreen) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), DisplayOf(screen));
    }
    return env;
}

QProcess &TestInstance::Start(const QString &program, const QStringList &args, TScreen screen)
{
    FRuns.push_back(std::make_unique<QProcess>());
    QProcess &p = *FRuns.back();
    p.setProcessEnvironment(Environment(screen));
    p.start(program, args);
    p.waitForStarted();
    return p;
}

qint64 TestInstance::RunToEnd(QProcess &p, const QString &program, const QStringList &args, TScreen screen)
{
    p.setProcessEnvironment(Environment(screen));
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return clock.elapsed();
}

QStringList TestInstance::Sockets() const
{
    return QDir(FRuntime).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
}

bool TestInstance::WaitForSockets(int count, int ms) const
{
    return QTest::qWaitFor([&] { return Sockets().size() == count; }, ms);
}

bool TestInstance::WaitForPolling(int ms)
{
    // Every start polls; the log grows by one status request per tick.
    const qsizetype before = FSim->logLines().size();
    return QTest::qWaitFor(
        [&] {
            const QByteArrayList lines = FSim->logLines();
            for (qsizetype i = before; i < lines.size(); ++i)
                if (lines[i].contains("CHANNELSTATUS"))
                    return true;
            return false;
        },
        ms);
}

void TestInstance::RequireScreen(TScreen screen)
{
    if (DisplayOf(screen).isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL("CI provides the test displays, but their variables are not set");
        QSKIP("needs the test displays: KORVAL_TEST_DISPLAY and KORVAL_TEST_WM_DISPLAY (scripts/test sets them)");
    }
}

void TestInstance::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("secondArgs");
    QTest::addColumn<bool>("shown"); // the first's window afterwards
    QTest::newRow("second start shows the window") << QStringList() << true;
    // A login start while one already runs says nothing.
    QTest::newRow("second start --minimized leaves it in the tray") << QStringList{"--minimized"} << false;
}

void TestInstance::secondStartHandsOver()
{
    QFETCH(QStringList, secondArgs);
    QFETCH(bool, shown);
    RequireScreen(TScreen::Tray);
    const QString display = DisplayOf(TScreen::Tray);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());

    QProcess &first = Start(program, {QStringLiteral("--minimized")}, TScreen::Tray);
    QVERIFY(WaitForSockets(1));
    QTRY_COMPARE_WITH_TIMEOUT(TrayIcons(display), 1, 10000);
    QVERIFY(WaitForPolling());
    QVERIFY(ShownWindows(display).isEmpty());

    QProcess second;
    const qint64 took = RunToEnd(second, program, secondArgs, TScreen::Tray);
    QVERIFY2(took >= 0 && took < HandOverMs, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    if (shown)
        QTRY_COMPARE_WITH_TIMEOUT(ShownWindows(display).size(), 1, 5000);
    else
        QTest::qWait(500);
    QCOMPARE(ShownWindows(display).size(), shown ? 1 : 0);
    QCOMPARE(TrayIcons(display), 1);
    QVERIFY(Running(first));
    QCOMPARE(Sockets().size(), 1);
}

void TestInstance::secondStartRestoresAndRaises()
{
    // With a window manager: the first's window, minimised and then covered
    // by another, comes back in front and active.
    RequireScreen(TScreen::WindowManager);
    const QString display = DisplayOf(TScreen::WindowManager);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    Start(program, {}, TScreen::WindowManager);
    QTRY_COMPARE_WITH_TIMEOUT(ShownWindows(display).size(), 1, 10000);
    const QString window = ShownWindows(display).first();
    // Asked again until it takes: a window just mapped may not be managed yet.
    QVERIFY(QTest::qWaitFor(
        [&] {
            XTool(display, QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
            QTest::qWait(200);
            return ShownWindows(display).isEmpty();
        },
        10000));

    QProcess second;
    const qint64 took = RunToEnd(second, program, {}, TScreen::WindowManager);
    QVERIFY2(took >= 0 && took < HandOverMs, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ShownWindows(display), QStringList{window}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(XTool(display, QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(),
                              window, 5000);

    // Covered by another window: raised above it again.
    FRuns.push_back(std::make_unique<QProcess>());
    QProcess &cover = *FRuns.back();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    cover.setProcessEnvironment(env);
    cover.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("1200x700+0+0"), QStringLiteral("cover")});
    if (!cover.waitForStarted())
        QSKIP("no xmessage to cover the window with");
    QTRY_VERIFY_WITH_TIMEOUT(XTool(display, QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() != window,
                             5000);
    QProcess third;
    QVERIFY(RunToEnd(third, program, {}, TScreen::WindowManager) >= 0);
    QCOMPARE(third.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(XTool(display, QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(),
                              window, 5000);
    const QString stacking = XTool(display, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QVERIFY2(stacking.trimmed().endsWith(QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16)), qPrintable(stacking));
}

void TestInstance::secondStartDuringFirstRunPrompt()
{
    // The first asks for the pipe before its window may show: a second start
    // brings the prompt forward and shows no window before it is answered.
    RequireScreen(TScreen::Tray);
    const QString display = DisplayOf(TScreen::Tray);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    testfiles::Put(FDir->filePath(QStringLiteral("a/KORVALRC.INI")), "[Settings]\nPipename=\\pipe\\korval.cmd\nSound=0\n");
    const auto prompts = [&] {
        return XTool(display, QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Settings( |$)")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };
    QProcess &first = Start(program, {}, TScreen::Tray);
    QTRY_COMPARE_WITH_TIMEOUT(prompts(), 1, 10000);

    QProcess second;
    const qint64 took = RunToEnd(second, program, {}, TScreen::Tray);
    QVERIFY2(took >= 0 && took < HandOverMs, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
    QCOMPARE(second.exitCode(), 0);
    QTest::qWait(500);
    QCOMPARE(prompts(), 1);
    QVERIFY(ShownWindows(display).isEmpty());
    QVERIFY(Running(first));
}

void TestInstance::leftOverSocketTakenOver_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("first killed") << int(SIGKILL);
    // Alive but answering nobody: after a while the next start runs instead.
    QTest::newRow("first stopped") << int(SIGSTOP);
}

void TestInstance::leftOverSocketTakenOver()
{
    QFETCH(int, signal);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    QProcess &first = Start(program, {}, TScreen::Offscreen);
    QVERIFY(WaitForSockets(1));
    QVERIFY(WaitForPolling());
    const QString socket = FRuntime + u'/' + Sockets().first();
    ::kill(pid_t(first.processId()), signal);
    if (signal == SIGKILL)
        QVERIFY(first.waitForFinished(5000));
    QVERIFY(QFileInfo(socket).exists()); // left behind

    QProcess &second = Start(program, {}, TScreen::Offscreen);
    // It runs: it polls the server itself, and goes on.
    QVERIFY(WaitForPolling(15000));
    QVERIFY(Running(second));
    QCOMPARE(Sockets().size(), 1);

    // And the next start hands over to it.
    QProcess third;
    const qint64 took = RunToEnd(third, program, {}, TScreen::Offscreen);
    QVERIFY2(took >= 0 && took < HandOverMs, qPrintable(QStringLiteral("the third start took %1 ms").arg(took)));
    QCOMPARE(third.exitCode(), 0);
    QVERIFY(Running(second));
    QVERIFY(!third.readAllStandardError().contains("not looked for"));
}

void TestInstance::ownSettingsRunBeside()
{
    // A portable copy with its own settings file is another program; with a
    // tray, each has its icon.
    const bool tray = !DisplayOf(TScreen::Tray).isEmpty();
    const TScreen screen = tray ? TScreen::Tray : TScreen::Offscreen;
    const QString a = Copy(QStringLiteral("a")), b = Copy(QStringLiteral("b"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    QProcess &first = Start(a, {}, screen);
    QVERIFY(WaitForSockets(1));
    QProcess &other = Start(b, {}, screen);
    QVERIFY(WaitForSockets(2));
    QTest::qWait(HandOverMs);
    QVERIFY(Running(first));
    QVERIFY(Running(other));
    if (tray)
        QTRY_COMPARE_WITH_TIMEOUT(TrayIcons(DisplayOf(screen)), 2, 10000);
}

void TestInstance::sameFileSameSocket_data()
{
    // Paths below the test's folder, "a" a folder and "link" a link to it;
    // the settings file need not exist yet, nor its folder.
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("through a link") << "a/KORVALRC.INI" << "link/KORVALRC.INI" << true;
    QTest::newRow("with dots") << "a/KORVALRC.INI" << "a/./../a//KORVALRC.INI" << true;
    QTest::newRow("not yet made, through a link") << "a/new/KORVALRC.INI" << "link/new/KORVALRC.INI" << true;
    QTest::newRow("another folder") << "a/KORVALRC.INI" << "b/KORVALRC.INI" << false;
    QTest::newRow("letter case") << "a/KORVALRC.INI" << "A/KORVALRC.INI" << false;
}

void TestInstance::sameFileSameSocket()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, same);
    QVERIFY(QDir(FDir->path()).mkpath(QStringLiteral("a")));
    testfiles::Put(FDir->filePath(QStringLiteral("a/KORVALRC.INI")), "");
    QVERIFY(QFile::link(FDir->filePath(QStringLiteral("a")), FDir->filePath(QStringLiteral("link"))));
    // Relative to the current folder as well.
    QVERIFY(QDir::setCurrent(FDir->path()));
    const auto back = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });
    const QString a = korval::TSingleInstance::SocketPath(FDir->filePath(one));
    const QString b = korval::TSingleInstance::SocketPath(other);
    QVERIFY(!a.isEmpty());
    QCOMPARE(a == b, same);
}

void TestInstance::optionsWithoutWindowNeverHandOver_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::newRow("--help") << QStringList{"--help"} << "usage: KORVALRemote";
    QTest::newRow("--version") << QStringList{"--version"} << "KORVAL Remote Control ";
    QTest::newRow("--locate") << QStringList{"--locate", "KORVALREMOTE.html"} << "KORVALREMOTE.html\n";
    QTest::newRow("--minimized --help") << QStringList{"--minimized", "--help"} << "--minimized";
}

void TestInstance::optionsWithoutWindowNeverHandOver()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALREMOTE.html"),
                        FDir->filePath(QStringLiteral("a/KORVALREMOTE.html"))));
    Start(program, {}, TScreen::Offscreen);
    QVERIFY(WaitForSockets(1));

    QProcess p;
    QVERIFY(RunToEnd(p, program, args, TScreen::Offscreen) >= 0);
    QCOMPARE(p.exitCode(), 0);
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
}

void TestInstance::untrustedPlaceLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning"); // on stderr; empty: none
    QTest::newRow("a link in the socket's place") << "link" << "is not a socket of this user";
    QTest::newRow("a file in the socket's place") << "file" << "is not a socket of this user";
    QTest::newRow("another user's socket") << "foreign socket" << "is not a socket of this user";
    // Not private: the program keeps to a folder of its own in /tmp.
    QTest::newRow("runtime folder open to all") << "open folder" << "";
    QTest::newRow("runtime folder of another user") << "foreign folder" << "";
}

void TestInstance::untrustedPlaceLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    const QString settings = FDir->filePath(QStringLiteral("a/KORVALRC.INI"));
    const QString socket = korval::TSingleInstance::SocketPath(settings);
    QVERIFY(socket.startsWith(FRuntime + u'/'));
    const QString target = FDir->filePath(QStringLiteral("target"));
    testfiles::Put(target, "not to be touched\n");
    const bool root = ::geteuid() == 0;

    QLocalServer foreign;
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(target, socket));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(QFile::copy(target, socket));
    } else if (kind == QLatin1String("foreign socket")) {
        if (!root)
            QSKIP("only root can give a socket to another user");
        QVERIFY(foreign.listen(socket));
        QCOMPARE(::chown(QFile::encodeName(socket).constData(), 65534, 65534), 0);
    } else if (kind == QLatin1String("open folder")) {
        QCOMPARE(::chmod(QFile::encodeName(FRuntime).constData(), 0777), 0);
    } else if (kind == QLatin1String("foreign folder")) {
        if (!root)
            QSKIP("only root can give a folder to another user");
        QCOMPARE(::chown(QFile::encodeName(FRuntime).constData(), 65534, 65534), 0);
    }
    const auto restore = qScopeGuard([&] {
        ::chown(QFile::encodeName(FRuntime).constData(), ::geteuid(), ::getegid());
        ::chmod(QFile::encodeName(FRuntime).constData(), 0700);
    });
    const QStringList before = QDir(FRuntime).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    QProcess &first = Start(program, {}, TScreen::Offscreen);
    QVERIFY(WaitForPolling());
    QVERIFY(Running(first));

    // Nothing of it used, changed or removed.
    QCOMPARE(testfiles::Read(target), QByteArray("not to be touched\n"));
    const QFileInfo place(socket);
    if (kind == QLatin1String("link")) {
        QCOMPARE(place.symLinkTarget(), target);
    } else if (kind == QLatin1String("file")) {
        QCOMPARE(testfiles::Read(socket), QByteArray("not to be touched\n"));
    } else if (kind == QLatin1String("foreign socket")) {
        QVERIFY(place.exists());
        QCOMPARE(place.ownerId(), 65534u);
        QTest::qWait(200);
        QVERIFY(!foreign.hasPendingConnections());
    } else {
        // Nothing put in a folder that is not private.
        QCOMPARE(QDir(FRuntime).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        // The check still works, from the folder in /tmp.
        QProcess again;
        const qint64 took = RunToEnd(again, program, {}, TScreen::Offscreen);
        QVERIFY2(took >= 0 && took < HandOverMs, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(Running(first));
    }

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(first.readAllStandardError());
    if (warning.isEmpty())
        QVERIFY2(!err.contains(QLatin1String("not looked for")), qPrintable(err));
    else
        QVERIFY2(err.contains(warning), qPrintable(err));
}

void TestInstance::minimized_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<bool>("shown");
    QTest::newRow("with a tray: hidden in it") << int(TScreen::Tray) << false;
    // Nothing to bring it back from: shown all the same.
    QTest::newRow("without a tray: shown") << int(TScreen::WindowManager) << true;
}

void TestInstance::minimized()
{
    QFETCH(int, screen);
    QFETCH(bool, shown);
    RequireScreen(TScreen(screen));
    const QString display = DisplayOf(TScreen(screen));
    const QString program = Copy(QStringLiteral("a"));
    QVERIFY(!program.isEmpty());
    QProcess &p = Start(program, {QStringLiteral("--minimized")}, TScreen(screen));
    QVERIFY(WaitForPolling());
    if (shown)
        QTRY_COMPARE_WITH_TIMEOUT(ShownWindows(display).size(), 1, 5000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(TrayIcons(display), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(ShownWindows(display).size(), shown ? 1 : 0);
    QVERIFY(Running(p));
}

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
