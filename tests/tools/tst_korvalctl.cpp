// korvalctl as a script or an operator would use it: against the line-server
// simulator (list, dial, watch the channel come up, hang up), and against a
// server in the test for what the simulator will not do: names holding tabs
// and line breaks, and a user list that ends early.

#include "LineSim.h"
#include "ScriptedServer.h"
#include "TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs korvalctl (or a copy) with arguments that reach it byte for byte,
// however they would decode: QProcess would take them as text.
Result run(const QList<QByteArray> &args, const QString &program = {})
{
    QByteArray path = QFile::encodeName(program.isEmpty() ? testfiles::BinDir() + QStringLiteral("/korvalctl") : program);
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.handle(), 2);
    QList<QByteArray> copies = args;
    std::vector<char *> argv{path.data()};
    for (QByteArray &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};

    int status = 0;
    const QDeadlineTimer deadline(20000);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return {};
        }
        QThread::msleep(5);
    }
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = testfiles::Read(out.fileName());
    r.err = testfiles::Read(err.fileName());
    return r;
}

// A line server with the given users beyond alice: lists them, shows the
// dialled one on channel 0, dials and hangs up by exact name.
ScriptedServer::Handler lineWith(const QByteArray &name)
{
    auto dialled = std::make_shared<QByteArray>();
    auto next = std::make_shared<int>(0);
    const QByteArrayList users{"alice", name};
    return [=](const QByteArray &command) {
        if (command == "FIRSTUSER" || command == "NEXTUSER") {
            *next = command == "FIRSTUSER" ? 0 : *next + 1;
            return ScriptedServer::reply(*next < users.size() ? "USER " + users[*next] : "END");
        }
        if (command == "CHANNELSTATUS 0" && !dialled->isEmpty())
            return ScriptedServer::reply("CHANNELSTATUS 0 " + *dialled + " G 512 TX 640 RX 90");
        if (command.startsWith("CHANNELSTATUS "))
            return ScriptedServer::reply(command + " - R 0 TX 0 RX 0");
        if (command.startsWith("CONNECT ") && users.contains(command.mid(8)) && dialled->isEmpty()) {
            *dialled = command.mid(8);
            return ScriptedServer::reply("OK dialing channel 0");
        }
        if (command.startsWith("DISCONNECT ") && command.mid(11) == *dialled && !dialled->isEmpty()) {
            dialled->clear();
            return ScriptedServer::reply("OK hung up channel 0");
        }
        return ScriptedServer::reply("ERROR refused");
    };
}

} // namespace

class TestKorvalctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listDialWatchHangup();
    void namesKeepOneLineAndComeBack_data();
    void namesKeepOneLineAndComeBack();
    void userListEndingEarlyFails_data();
    void userListEndingEarlyFails();
    void failures_data();
    void failures();
    void pipeFromSettingsBesideExecutable();

private:
    QList<QByteArray> statusFields(int channel);
    QByteArray pipe() const { return FSim->nativeSocketPath(); }

    QTemporaryDir FDir;
    std::unique_ptr<LineSim> FSim;
};

void TestKorvalctl::init()
{
    // Clock steps of one second per status request make the run repeatable:
    // two requests in Y, then G with counters that grow by the rates.
    FSim = std::make_unique<LineSim>();
    QVERIFY2(FSim->start({QStringLiteral("--users"), QStringLiteral("alice,bob,carol"), QStringLiteral("--clock-step"),
                          QStringLiteral("1000"), QStringLiteral("--connect-ms"), QStringLiteral("2000"),
                          QStringLiteral("--tx-rate"), QStringLiteral("1000"), QStringLiteral("--rx-rate"),
                          QStringLiteral("4000")}),
             qPrintable(FSim->error()));
}

void TestKorvalctl::cleanup()
{
    FSim.reset();
}

QList<QByteArray> TestKorvalctl::statusFields(int channel)
{
    const Result r = run({"--pipe", pipe(), "status", QByteArray::number(channel)});
    if (r.exitCode != 0 || !r.out.endsWith('\n') || r.out.count('\n') != 1)
        return {};
    return r.out.chopped(1).split('\t');
}

void TestKorvalctl::listDialWatchHangup()
{
    Result r = run({"--pipe", pipe(), "users"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("alice\nbob\ncarol\n"));

    r = run({"--pipe", pipe(), "status"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest
    QCOMPARE(lines[0].split('\t').size(), 6);
    QVERIFY(lines[0].startsWith("0\tR\t"));
    QVERIFY(lines[1].startsWith("1\tR\t"));

    QCOMPARE(run({"--pipe", pipe(), "dial", "bob"}).exitCode, 0);
    QList<QByteArray> f;
    for (int i = 0; i < 10; ++i) {
        f = statusFields(0);
        QCOMPARE(f.size(), 6);
        if (f[1] == "G")
            break;
        QCOMPARE(f[1], QByteArray("Y"));
    }
    QCOMPARE(f[1], QByteArray("G"));
    QCOMPARE(f[2], QByteArray("bob"));
    const QList<QByteArray> later = statusFields(0);
    QCOMPARE(later[1], QByteArray("G"));
    QVERIFY(later[3].toLongLong() > f[3].toLongLong()); // sent grows
    QVERIFY(later[4].toLongLong() > f[4].toLongLong()); // received grows
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$")).match(QString::fromLatin1(later[5])).hasMatch());

    QCOMPARE(run({"--pipe", pipe(), "hangup", "bob"}).exitCode, 0);
    QCOMPARE(statusFields(0).value(1), QByteArray("R"));
}

void TestKorvalctl::namesKeepOneLineAndComeBack_data()
{
    QTest::addColumn<QByteArray>("name");    // as the server has it
    QTest::addColumn<QByteArray>("printed"); // as korvalctl prints it, and takes it back

    QTest::newRow("tab") << QByteArray("tab\tbed") << QByteArray("tab\\tbed");
    QTest::newRow("line feed") << QByteArray("two\nlines") << QByteArray("two\\nlines");
    QTest::newRow("backslash") << QByteArray("dom\\ain") << QByteArray("dom\\\\ain");
    QTest::newRow("backslash before n") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
    QTest::newRow("other control byte") << QByteArray("be\x07ll") << QByteArray("be\\x07ll");
    QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg\xe2\x82\xac") << QByteArray("J\xc3\xb6rg\xe2\x82\xac");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QByteArray("caf\xe9");
}

void TestKorvalctl::namesKeepOneLineAndComeBack()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, printed);
    ScriptedServer server(FDir.filePath(QStringLiteral("names.sock")), lineWith(name));
    const QByteArray socket = QFile::encodeName(server.path());

    const Result users = run({"--pipe", socket, "users"});
    QCOMPARE(users.exitCode, 0);
    QCOMPARE(users.out, "alice\n" + printed + '\n');

    // The printed name goes back as it was printed, and reaches the server
    // as the server has it.
    QCOMPARE(run({"--pipe", socket, "dial", printed}).exitCode, 0);
    const Result status = run({"--pipe", socket, "status"});
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(status.out, "0\tG\t" + printed + "\t512\t640\t0:01:30\n1\tR\t-\t0\t0\t0:00:00\n");
    QCOMPARE(run({"--pipe", socket, "hangup", printed}).exitCode, 0);
    QByteArrayList calls;
    for (const QByteArray &command : server.received())
        if (command.endsWith(" " + name))
            calls << command;
    QCOMPARE(calls, (QByteArrayList{"CONNECT " + name, "DISCONNECT " + name}));
}

void TestKorvalctl::userListEndingEarlyFails_data()
{
    QTest::addColumn<bool>("neverEnds"); // else the server goes away mid-list
    QTest::newRow("exchange fails mid-list") << false;
    QTest::newRow("server never ends the list") << true;
}

void TestKorvalctl::userListEndingEarlyFails()
{
    QFETCH(bool, neverEnds);
    auto rounds = std::make_shared<int>(0);
    ScriptedServer server(FDir.filePath(QStringLiteral("early.sock")), [=](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice");
        if (neverEnds)
            return ScriptedServer::reply("USER bob");
        return ++*rounds == 1 ? ScriptedServer::reply("USER bob") : ScriptedServer::close();
    });
    const Result r = run({"--pipe", QFile::encodeName(server.path()), "users"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.isEmpty(), r.out.left(200).constData()); // no part of a list passes for all of it
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("korvalctl: ") && r.err.contains("user list"), r.err.constData());
}

void TestKorvalctl::failures_data()
{
    QTest::addColumn<QList<QByteArray>>("args"); // "@" stands for the simulator's socket
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stderrHas");

    QTest::newRow("no command") << QList<QByteArray>{} << 2 << QByteArray("usage:");
    QTest::newRow("unknown command") << QList<QByteArray>{"--pipe", "@", "redial"} << 2 << QByteArray("usage:");
    QTest::newRow("dial without user") << QList<QByteArray>{"--pipe", "@", "dial"} << 2 << QByteArray("usage:");
    QTest::newRow("status channel 2") << QList<QByteArray>{"--pipe", "@", "status", "2"} << 2 << QByteArray("usage:");
    QTest::newRow("pipe without path") << QList<QByteArray>{"--pipe"} << 2 << QByteArray("usage:");
    QTest::newRow("users with extra") << QList<QByteArray>{"--pipe", "@", "users", "x"} << 2 << QByteArray("usage:");
    QTest::newRow("dial, lone backslash") << QList<QByteArray>{"--pipe", "@", "dial", "alice\\"} << 2
                                          << QByteArray("bad escape");
    QTest::newRow("hangup, unknown escape") << QList<QByteArray>{"--pipe", "@", "hangup", "a\\qb"} << 2
                                            << QByteArray("bad escape");
    QTest::newRow("dial, zero byte") << QList<QByteArray>{"--pipe", "@", "dial", "a\\x00"} << 2 << QByteArray("bad escape");
    QTest::newRow("no server") << QList<QByteArray>{"--pipe", "/nonexistent/line.sock", "users"} << 1
                               << QByteArray("/nonexistent/line.sock");
    QTest::newRow("pipe path with a line break") << QList<QByteArray>{"--pipe", "/nonexistent/a\nb", "users"} << 1
                                                 << QByteArray("/nonexistent/a\\nb");
    QTest::newRow("unknown user") << QList<QByteArray>{"--pipe", "@", "dial", "mallory"} << 1 << QByteArray("refused");
    QTest::newRow("hangup idle user") << QList<QByteArray>{"--pipe", "@", "hangup", "alice"} << 1
                                      << QByteArray("refused");
}

void TestKorvalctl::failures()
{
    QFETCH(QList<QByteArray>, args);
    for (QByteArray &a : args)
        if (a == "@")
            a = pipe();
    const Result r = run(args);
    QTEST(r.exitCode, "exitCode");
    QFETCH(QByteArray, stderrHas);
    QVERIFY2(r.err.contains(stderrHas), r.err.constData());
    QVERIFY(r.out.isEmpty());
    if (r.exitCode == 1)
        QCOMPARE(r.err.count('\n'), 1); // one line of reason
}

void TestKorvalctl::pipeFromSettingsBesideExecutable()
{
    // A copy of the program in its own folder, with its own settings file.
    const QString dir = FDir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(dir));
    const QString copy = dir + QStringLiteral("/korvalctl");
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/korvalctl"), copy));
    testfiles::Put(dir + QStringLiteral("/KORVALRC.INI"), "[Settings]\r\nPipename=" + pipe() + "\r\n");

    const Result r = run({"users"}, copy);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("alice\nbob\ncarol\n"));

    // Without the file the default pipe name stands, and no such pipe exists.
    QVERIFY(QFile::remove(dir + QStringLiteral("/KORVALRC.INI")));
    const Result none = run({"users"}, copy);
    QCOMPARE(none.exitCode, 1);
    QVERIFY(none.err.contains("\\pipe\\korval.cmd"));
}

QTEST_GUILESS_MAIN(TestKorvalctl)
#include "tst_korvalctl.moc"
