// The built program as the session runs it: started beside its own settings
// file, ended by the signal a desktop logout or a terminal sends, even while
// an error box waits for a click nobody will give, or with something other
// than a file where its call log belongs.

#include "KorvalBuild.h"
#include "LineSim.h"
#include "SaveFaults.h"
#include "ScriptedServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signalEndsCleanly_data();
    void signalEndsCleanly();
    void callLogNotAFile_data();
    void callLogNotAFile();
    void signalWhileErrorBoxOpen_data();
    void signalWhileErrorBoxOpen();
    void signalOnFullDisk();
    void commandLine_data();
    void commandLine();

private:
    bool waitForLog(const QByteArray &text, int ms = 10000);
    // Started offscreen, with the signals' default actions whatever this
    // test inherited (nohup leaves SIGHUP ignored).
    void startProgram(QProcess &program, const QStringList &args = {});

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LineSim> FSim;
};

void TestProgram::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    // The program's one-copy socket goes in the test's folder too.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FDir->path()));
    FSim = std::make_unique<LineSim>(FDir->path());
    FSim->enableLog();
    QVERIFY2(FSim->start({QStringLiteral("--users"), QStringLiteral("alice,bob")}), qPrintable(FSim->error()));

    // The program reads the settings file beside itself: a copy of it gets
    // a folder of its own.
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FDir->filePath(QStringLiteral("KORVALRemote"))));
    QFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPipename=" + FSim->nativeSocketPath() + "\nIntervall=100\nSound=0\n\n[LastUser]\nLastUser=BOB\n");
}

void TestProgram::cleanup()
{
    FSim.reset();
    FDir.reset();
}

bool TestProgram::waitForLog(const QByteArray &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (testfiles::Read(FSim->logPath()).contains(text))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestProgram::startProgram(QProcess &program, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([] {
        for (int signal : {SIGHUP, SIGINT, SIGTERM})
            ::signal(signal, SIG_DFL);
    });
    program.start(FDir->filePath(QStringLiteral("KORVALRemote")), args);
}

void TestProgram::signalEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList();
    QTest::newRow("SIGINT") << int(SIGINT) << QStringList();
    // The terminal it was started from closed.
    QTest::newRow("SIGHUP") << int(SIGHUP) << QStringList();
    // Qt's own options still reach Qt.
    QTest::newRow("SIGTERM, Qt options") << int(SIGTERM)
                                         << QStringList{"-platform", "offscreen", "-style=Fusion", "-reverse"};
}

void TestProgram::signalEndsCleanly()
{
    QFETCH(int, signal);
    QFETCH(QStringList, args);
    QProcess program;
    startProgram(program, args);
    QVERIFY(program.waitForStarted());
    // Polling has begun: the message loop runs.
    QVERIFY(waitForLog("CHANNELSTATUS 1"));

    ::kill(program.processId(), signal);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The remembered user was selected at start; the way out hung it up and
    // remembered it again, with the window's placement beside it.
    QVERIFY(testfiles::Read(FSim->logPath()).contains("DISCONNECT bob"));
    const QByteArray ini = testfiles::Read(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY2(ini.contains("LastUser=bob"), ini.constData());
    QVERIFY(ini.contains("[TMainForm]"));
    QVERIFY2(ini.contains("Visible=1"), ini.constData());
}

void TestProgram::callLogNotAFile_data()
{
    // What stands where the call log belongs, and what the refusal calls it.
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("found");
    // A plain open waits for a writer for good, and the signal's byte with it.
    QTest::newRow("FIFO") << QByteArray("fifo") << "named pipe";
    // A plain read spins on endless zeros.
    QTest::newRow("device through a link") << QByteArray("/dev/zero") << "device";
    QTest::newRow("folder") << QByteArray("folder") << "folder";
    QTest::newRow("socket") << QByteArray("socket") << "socket";
    QTest::newRow("link to nothing") << QByteArray("nothing") << "link to nothing";
}

void TestProgram::callLogNotAFile()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, found);
    const QString log = FDir->filePath(QStringLiteral("KORVALCALLS.CSV"));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(log));
    else if (kind == "socket")
        QVERIFY(testfiles::DeadSocket(QFile::encodeName(log)));
    else if (kind == "nothing")
        QVERIFY(QFile::link(FDir->filePath(QStringLiteral("gone.csv")), log));
    else
        QVERIFY(QFile::link(QString::fromLatin1(kind), log));
    QFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("\n[History]\nCallLogFile=1\n");
    ini.close();

    QProcess program;
    startProgram(program);
    QVERIFY(program.waitForStarted());
    // Past the log's reading (at the first paint), the refreshes go on.
    QVERIFY(waitForLog("CHANNELSTATUS 1"));
    const int before = testfiles::Read(FSim->logPath()).count("CHANNELSTATUS 1");
    QVERIFY(QTest::qWaitFor([&] { return testfiles::Read(FSim->logPath()).count("CHANNELSTATUS 1") > before; }, 10000));

    ::kill(program.processId(), SIGTERM);
    // Its own way out, not the default action's: the settings kept.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(testfiles::Read(FDir->filePath(QStringLiteral("KORVALRC.INI"))).contains("LastUser=bob"));
    // The box it stood in goes to stderr at the end.
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains(QDir::toNativeSeparators(log)) && err.contains(found), qPrintable(err));
    QVERIFY(!QFileInfo::exists(FDir->filePath(QStringLiteral("gone.csv"))));
}

void TestProgram::signalWhileErrorBoxOpen_data()
{
    QTest::addColumn<bool>("readOnlySettings");
    QTest::newRow("settings writable") << false;
    // The way out fails to store the remembered user: that goes to stderr
    // too, not into a box of its own.
    QTest::newRow("settings read-only") << true;
}

void TestProgram::signalWhileErrorBoxOpen()
{
    QFETCH(bool, readOnlySettings);
    // A server whose status replies hold a word that is no number: the first
    // tick opens an error box, and the ticks after it find it open.
    const QString socket = FDir->filePath(QStringLiteral("scripted.sock"));
    ScriptedServer server(socket, [](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice");
        if (command.startsWith("CHANNELSTATUS"))
            return ScriptedServer::reply("CHANNELSTATUS 0 alice G 12 TX many RX 5");
        if (command.startsWith("DISCONNECT"))
            return ScriptedServer::reply("OK");
        return ScriptedServer::reply("END");
    });
    const QString ini = FDir->filePath(QStringLiteral("KORVALRC.INI"));
    testfiles::Put(ini, "[Settings]\nPipename=" + QFile::encodeName(socket)
                            + "\nIntervall=100\nSound=0\n\n[LastUser]\nLastUser=alice\n");
    if (readOnlySettings)
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    QProcess program;
    startProgram(program);
    QVERIFY(program.waitForStarted());
    const auto statusRequests = [&server] {
        int n = 0;
        for (const QByteArray &command : server.received())
            n += command.startsWith("CHANNELSTATUS 0");
        return n;
    };
    QVERIFY(QTest::qWaitFor([&] { return statusRequests() >= 3; }, 10000));

    ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("'many' is not a valid integer value"), err.constData());
    QCOMPARE(err.contains("Cannot write settings file"), readOnlySettings);
    QVERIFY(server.received().contains("DISCONNECT alice"));
}

// The way out on a full disk: the settings file keeps every byte it had
// (its comments too), and stderr says why nothing was stored.
void TestProgram::signalOnFullDisk()
{
    const QString binary = FDir->filePath(QStringLiteral("KORVALRemote"));
    // The program keeps its settings beside itself: both on the small disk.
    const savefaults::TSmallDisk disk(QByteArray::number(QFileInfo(binary).size() + (256 << 10)));
    if (!disk.Mounted())
        QSKIP(qPrintable(disk.Why()));
    QVERIFY(QFile::copy(binary, disk.Path(QStringLiteral("KORVALRemote"))));
    const QString ini = disk.Path(QStringLiteral("KORVALRC.INI"));
    const QByteArray before = "; my own line server\n[Settings]\nPipename=" + FSim->nativeSocketPath()
                              + "\nIntervall=100\nSound=0\n\n[LastUser]\nLastUser=BOB\n";
    testfiles::Put(ini, before);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(disk.Path(QStringLiteral("KORVALRemote")), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(waitForLog("CHANNELSTATUS 1"));
    QVERIFY(disk.Fill());

    ::kill(program.processId(), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(testfiles::Read(ini), before);
    const QByteArray err = program.readAllStandardError();
    QVERIFY2(err.contains("Cannot write settings file"), err.constData());
    QVERIFY2(err.contains(savefaults::NoSpace().toLocal8Bit()), err.constData());
}

void TestProgram::commandLine_data()
{
    // A program of build/bin, its arguments, the exit status, and a text its
    // standard output and its standard error must hold (empty: must be empty).
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral(KORVAL_VERSION);
    for (const QString program : {"KORVALRemote", "korvalctl", "korval-linesim"}) {
        const QByteArray p = program.toUtf8();
        QTest::newRow(p + " --help") << program << QStringList{"--help"} << 0 << "usage: " + program << "";
        QTest::newRow(p + " --version") << program << QStringList{"--version"} << 0 << version << "";
        // The tools say what was wrong and where the usage is, not the usage.
        const QString pointer = program == QLatin1String("KORVALRemote") ? "usage: " + program
                                                                         : "; see " + program + " --help\n";
        QTest::newRow(p + " unknown option") << program << QStringList{"--frobnicate"} << 2 << "" << pointer;
    }
    QTest::newRow("window: version line") << "KORVALRemote" << QStringList{"--version"} << 0
                                          << "KORVAL Remote Control " + version + "\n" << "";
    QTest::newRow("window: Qt options passed over") << "KORVALRemote" << QStringList{"-style", "Fusion", "--version"}
                                                     << 0 << version << "";
    QTest::newRow("window: Qt option without its value") << "KORVALRemote" << QStringList{"-platform"} << 2 << ""
                                                          << "needs a value";
    QTest::newRow("window: no arguments of its own") << "KORVALRemote" << QStringList{"alice"} << 2 << ""
                                                      << "unexpected argument alice";
    QTest::newRow("window: locate the help document") << "KORVALRemote" << QStringList{"--locate", "korvalremote.HTML"}
                                                       << 0 << "/KORVALREMOTE.html\n" << "";
    QTest::newRow("window: help names --minimized") << "KORVALRemote" << QStringList{"--help"} << 0 << "--minimized"
                                                     << "";
    QTest::newRow("window: --minimized --version") << "KORVALRemote" << QStringList{"--minimized", "--version"} << 0
                                                   << version << "";
    QTest::newRow("window: --minimized takes no value") << "KORVALRemote" << QStringList{"--minimized=1"} << 2 << ""
                                                        << "unknown option --minimized=1";
    QTest::newRow("window: locate nothing") << "KORVALRemote" << QStringList{"--locate", "Nowhere.Wav"} << 1 << ""
                                             << "";
}

void TestProgram::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    // Without a display: these answers must not need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(testfiles::BinDir() + u'/' + program, args);
    QVERIFY(process.waitForFinished(10000));
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, qPrintable(stdErr));
    QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
