// korvalctl as a script or an operator would use it: against the line-server
// simulator (list, dial, watch the channel come up, hang up), and against a
// server in the test for what the simulator will not do: names holding tabs
// and line breaks, a user list that ends early, a scripted series of channel
// states for watch, and broken status replies.

#include "FloodingServer.h"
#include "LineSim.h"
#include "ScriptedServer.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The variables that choose the language of messages and the form of
// numbers, so that the runner's own settings take no part.
QByteArrayList language(const QByteArray &lang, const QByteArray &languages)
{
    return {"LANG=" + lang, "LANGUAGE=" + languages, "LC_ALL=", "LC_MESSAGES=", "LC_NUMERIC="};
}

struct Result
{
    int exitCode = -1; // -1 also when it did not start, or did not end in time
    QByteArray out;
    QByteArray err;
};

// korvalctl (or a copy) running, with arguments that reach it byte for byte,
// however they would decode (QProcess would take them as text), and its
// output in files the test can read while it runs.
class Running
{
public:
    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }

    // env: "NAME=value" entries that stand in for the test's own; English
    // unless they choose another language, as the tests read its messages.
    // stdoutFile: where standard output goes instead of a file the test reads.
    bool start(const QList<QByteArray> &args, const QString &program = {}, QByteArrayList env = {},
               const QByteArray &stdoutFile = {})
    {
        const auto name = [](const QByteArray &entry) { return entry.left(entry.indexOf('=') + 1); };
        for (const QByteArray &english : language("C.UTF-8", {}))
            if (std::none_of(env.begin(), env.end(), [&](const QByteArray &e) { return name(e) == name(english); }))
                env << english;
        QByteArray path =
            QFile::encodeName(program.isEmpty() ? testfiles::BinDir() + QStringLiteral("/korvalctl") : program);
        if (!FOut.open() || !FErr.open())
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFile.isEmpty())
            posix_spawn_file_actions_adddup2(&actions, FOut.handle(), 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.constData(), O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, FErr.handle(), 2);
        QList<QByteArray> copies = args;
        std::vector<char *> argv{path.data()};
        for (QByteArray &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        QByteArrayList environment = env;
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const bool replaced = std::any_of(env.begin(), env.end(),
                                              [&](const QByteArray &mine) { return entry.startsWith(name(mine)); });
            if (!replaced)
                environment << entry;
        }
        std::vector<char *> envp;
        for (QByteArray &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The ending signals' default actions, whatever this test inherited
        // (nohup leaves SIGHUP ignored).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGHUP, SIGINT, SIGTERM})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const int spawned = posix_spawn(&FPid, path.constData(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            FPid = -1;
        return FPid > 0;
    }

    QByteArray out() const { return testfiles::Read(FOut.fileName()); }
    pid_t pid() const { return FPid; }
    void signal(int sig) const
    {
        if (FPid > 0)
            ::kill(FPid, sig);
    }

    // Its end, within ms; one that does not end is killed.
    Result wait(int ms = 20000)
    {
        if (FPid <= 0)
            return {};
        int status = 0;
        const QDeadlineTimer deadline(ms);
        while (::waitpid(FPid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, &status, 0);
                FPid = -1;
                return {};
            }
            QThread::msleep(5);
        }
        FPid = -1;
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = testfiles::Read(FOut.fileName());
        r.err = testfiles::Read(FErr.fileName());
        return r;
    }

private:
    QTemporaryFile FOut, FErr;
    pid_t FPid = -1;
};

Result run(const QList<QByteArray> &args, const QString &program = {})
{
    Running korvalctl;
    if (!korvalctl.start(args, program))
        return {};
    return korvalctl.wait();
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

// "CHANNELSTATUS 1 bob G 100 TX 200 RX 60": the server's reply for a channel.
QByteArray channelStatus(int channel, const QByteArray &user, char state, int sent, int received, int seconds)
{
    return "CHANNELSTATUS " + QByteArray::number(channel) + ' ' + user + ' ' + state + ' ' + QByteArray::number(sent)
           + " TX " + QByteArray::number(received) + " RX " + QByteArray::number(seconds);
}

// A line server with alice and name as its users, name online on channel 0.
ScriptedServer::Handler onlineWith(const QByteArray &name)
{
    auto next = std::make_shared<int>(0);
    const QByteArrayList users{"alice", name};
    return [=](const QByteArray &command) {
        if (command == "FIRSTUSER" || command == "NEXTUSER") {
            *next = command == "FIRSTUSER" ? 0 : *next + 1;
            return ScriptedServer::reply(*next < users.size() ? "USER " + users[*next] : "END");
        }
        if (command == "CHANNELSTATUS 0")
            return ScriptedServer::reply(channelStatus(0, name, 'G', 512, 640, 90));
        if (command == "CHANNELSTATUS 1")
            return ScriptedServer::reply(channelStatus(1, "-", 'R', 0, 0, 0));
        return ScriptedServer::reply("ERROR refused");
    };
}

// What the server does once its script is played: given the command and
// the last scripted reply for it.
using AfterScript = std::function<ScriptedServer::Action(const QByteArray &command, const QByteArray &last)>;

// A server that answers the status requests from a script, one entry per
// request in order: a reply, or "!close" to drop the connection.
ScriptedServer::Handler scripted(const QByteArrayList &script, AfterScript after)
{
    // Used on the server's thread only.
    auto next = std::make_shared<qsizetype>(0);
    auto last = std::make_shared<QMap<QByteArray, QByteArray>>();
    return [=](const QByteArray &command) {
        if (*next == script.size())
            return after(command, last->value(command));
        const QByteArray entry = script[(*next)++];
        if (entry == "!close")
            return ScriptedServer::close();
        // A request for another channel than the script expects: the lines will show it.
        if (!entry.startsWith(command + ' '))
            return ScriptedServer::reply("ERROR out of step");
        (*last)[command] = entry;
        return ScriptedServer::reply(entry);
    };
}

ScriptedServer::Action repeatLast(const QByteArray &, const QByteArray &last)
{
    return ScriptedServer::reply(last);
}

ScriptedServer::Action dropEvery(const QByteArray &, const QByteArray &)
{
    return ScriptedServer::close();
}

// The bytes a --json name stands for: from its hex member when there is
// one, else the UTF-8 of its text.
QByteArray jsonNameBytes(const QJsonValue &text, const QJsonValue &hex)
{
    return hex.isUndefined() ? text.toString().toUtf8() : QByteArray::fromHex(hex.toString().toLatin1());
}

bool isIsoLocalTime(const QByteArray &text)
{
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"));
    return iso.match(QString::fromLatin1(text)).hasMatch();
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
    void noUsersIsAnAnswer_data();
    void noUsersIsAnAnswer();
    void userListEndingEarlyFails_data();
    void userListEndingEarlyFails();
    void badUsage_data();
    void badUsage();
    void helpOnStdout();
    void failures_data();
    void failures();
    void refusalGivesTheServersWords_data();
    void refusalGivesTheServersWords();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void pipeFromSettingsBesideExecutable();
    void jsonCarriesEveryName_data();
    void jsonCarriesEveryName();
    void badStatusReplyFails_data();
    void badStatusReplyFails();
    void watchPrintsEachChange_data();
    void watchPrintsEachChange();
    void watchJsonLines();
    void watchInterruptedMidExchange();
    void watchKeepsNoFlood();
    void unwritableOutputFails_data();
    void unwritableOutputFails();
    void repliesInPiecesReadWhole_data();
    void repliesInPiecesReadWhole();
    void dataAlikeInEveryLanguage_data();
    void dataAlikeInEveryLanguage();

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
    // Channels as people count them.
    QVERIFY(lines[0].startsWith("1\tR\t"));
    QVERIFY(lines[1].startsWith("2\tR\t"));

    QCOMPARE(run({"--pipe", pipe(), "dial", "bob"}).exitCode, 0);
    QList<QByteArray> f;
    for (int i = 0; i < 10; ++i) {
        f = statusFields(1);
        QCOMPARE(f.size(), 6);
        if (f[1] == "G")
            break;
        QCOMPARE(f[1], QByteArray("Y"));
    }
    QCOMPARE(f[1], QByteArray("G"));
    QCOMPARE(f[2], QByteArray("bob"));
    const QList<QByteArray> later = statusFields(1);
    QCOMPARE(later[1], QByteArray("G"));
    QVERIFY(later[3].toLongLong() > f[3].toLongLong()); // sent grows
    QVERIFY(later[4].toLongLong() > f[4].toLongLong()); // received grows
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$")).match(QString::fromLatin1(later[5])).hasMatch());

    QCOMPARE(run({"--pipe", pipe(), "hangup", "bob"}).exitCode, 0);
    QCOMPARE(statusFields(1).value(1), QByteArray("R"));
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
    QCOMPARE(status.out, "1\tG\t" + printed + "\t512\t640\t0:01:30\n2\tR\t-\t0\t0\t0:00:00\n");
    QCOMPARE(run({"--pipe", socket, "hangup", printed}).exitCode, 0);
    QByteArrayList calls;
    for (const QByteArray &command : server.received())
        if (command.endsWith(" " + name))
            calls << command;
    QCOMPARE(calls, (QByteArrayList{"CONNECT " + name, "DISCONNECT " + name}));
}

void TestKorvalctl::noUsersIsAnAnswer_data()
{
    QTest::addColumn<QList<QByteArray>>("command");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("users") << QList<QByteArray>{"users"} << QByteArray();
    QTest::newRow("users --json") << QList<QByteArray>{"users", "--json"} << QByteArray("[]\n");
}

void TestKorvalctl::noUsersIsAnAnswer()
{
    QFETCH(QList<QByteArray>, command);
    LineSim empty;
    QVERIFY2(empty.start({QStringLiteral("--users"), QString()}), qPrintable(empty.error()));
    const Result r = run(QList<QByteArray>{"--pipe", empty.nativeSocketPath()} + command);
    QCOMPARE(r.exitCode, 0);
    QTEST(r.out, "out");
    QVERIFY2(r.err.isEmpty(), r.err.constData());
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

void TestKorvalctl::badUsage_data()
{
    QTest::addColumn<QList<QByteArray>>("args"); // "@" stands for the simulator's socket
    QTest::addColumn<QByteArray>("what");        // what the one line says was wrong

    QTest::newRow("no command") << QList<QByteArray>{} << QByteArray("no command given");
    QTest::newRow("pipe without path") << QList<QByteArray>{"--pipe"} << QByteArray("--pipe needs a PATH");
    QTest::newRow("unknown command") << QList<QByteArray>{"--pipe", "@", "statu"}
                                     << QByteArray("unknown command \"statu\"");
    QTest::newRow("unknown command with a line break")
        << QList<QByteArray>{"--pipe", "@", "re\ndial"} << QByteArray("unknown command \"re\\ndial\"");
    QTest::newRow("unknown option") << QList<QByteArray>{"--pipe", "@", "--verbose", "users"}
                                    << QByteArray("unknown option \"--verbose\"");
    QTest::newRow("--json before the command") << QList<QByteArray>{"--pipe", "@", "--json", "users"}
                                               << QByteArray("--json comes after the command");
    QTest::newRow("dial without user") << QList<QByteArray>{"--pipe", "@", "dial"}
                                       << QByteArray("dial needs the name of a USER");
    QTest::newRow("hangup, two users") << QList<QByteArray>{"--pipe", "@", "hangup", "ann", "lee"}
                                       << QByteArray("hangup takes one USER");
    QTest::newRow("dial, lone backslash") << QList<QByteArray>{"--pipe", "@", "dial", "alice\\"}
                                          << QByteArray("bad escape");
    QTest::newRow("hangup, unknown escape") << QList<QByteArray>{"--pipe", "@", "hangup", "a\\qb"}
                                            << QByteArray("bad escape");
    QTest::newRow("dial, zero byte") << QList<QByteArray>{"--pipe", "@", "dial", "a\\x00"} << QByteArray("bad escape");
    QTest::newRow("dial with --json") << QList<QByteArray>{"--pipe", "@", "dial", "alice", "--json"}
                                      << QByteArray("--json applies to users, status and watch");
    QTest::newRow("hangup with --json first") << QList<QByteArray>{"--pipe", "@", "hangup", "--json", "alice"}
                                              << QByteArray("--json applies to users, status and watch");
    // People count the channels 1 and 2; the wire's 0 is no channel of theirs.
    QTest::newRow("status 0") << QList<QByteArray>{"--pipe", "@", "status", "0"}
                              << QByteArray("no channel \"0\": the channels are 1 and 2");
    QTest::newRow("status 3") << QList<QByteArray>{"--pipe", "@", "status", "3"}
                              << QByteArray("no channel \"3\": the channels are 1 and 2");
    QTest::newRow("status 7 --json") << QList<QByteArray>{"--pipe", "@", "status", "7", "--json"}
                                     << QByteArray("no channel \"7\": the channels are 1 and 2");
    QTest::newRow("status, two channels") << QList<QByteArray>{"--pipe", "@", "status", "1", "2"}
                                          << QByteArray("status takes one channel");
    QTest::newRow("status, a word") << QList<QByteArray>{"--pipe", "@", "status", "one"}
                                    << QByteArray("unexpected argument \"one\" for status");
    QTest::newRow("users with extra") << QList<QByteArray>{"--pipe", "@", "users", "x"}
                                      << QByteArray("unexpected argument \"x\" for users");
    QTest::newRow("users, an interval") << QList<QByteArray>{"--pipe", "@", "users", "--interval", "500"}
                                        << QByteArray("unexpected argument \"--interval\" for users");
    QTest::newRow("watch, a channel") << QList<QByteArray>{"--pipe", "@", "watch", "1"}
                                      << QByteArray("unexpected argument \"1\" for watch");
    QTest::newRow("watch, interval below 100") << QList<QByteArray>{"--pipe", "@", "watch", "--interval", "99"}
                                               << QByteArray("--interval takes");
    QTest::newRow("watch, interval above 99999")
        << QList<QByteArray>{"--pipe", "@", "watch", "--interval", "100000"} << QByteArray("--interval takes");
    QTest::newRow("watch, interval not decimal")
        << QList<QByteArray>{"--pipe", "@", "watch", "--interval", "0x100"} << QByteArray("--interval takes");
    QTest::newRow("watch, interval missing") << QList<QByteArray>{"--pipe", "@", "watch", "--interval"}
                                             << QByteArray("--interval takes");
}

void TestKorvalctl::badUsage()
{
    // One line that names what was wrong and points at --help; the usage
    // itself would bury it. Nothing is asked of the server.
    QFETCH(QList<QByteArray>, args);
    QFETCH(QByteArray, what);
    for (QByteArray &a : args)
        if (a == "@")
            a = pipe();
    const Result r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith("korvalctl: ") && r.err.contains(what), r.err.constData());
    QVERIFY2(r.err.endsWith("; see korvalctl --help\n") && r.err.count('\n') == 1, r.err.constData());
    QVERIFY2(!r.err.contains("usage:"), r.err.constData());
}

void TestKorvalctl::helpOnStdout()
{
    const Result r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.err.isEmpty());
    QVERIFY2(r.out.startsWith("usage: korvalctl") && r.out.contains("status [1|2]"), r.out.constData());
}

void TestKorvalctl::failures_data()
{
    QTest::addColumn<QList<QByteArray>>("args"); // "@" stands for the simulator's socket
    QTest::addColumn<QByteArray>("err");         // the whole of stderr

    QTest::newRow("no server") << QList<QByteArray>{"--pipe", "/nonexistent/line.sock", "users"}
                               << QByteArray("korvalctl: cannot open the pipe /nonexistent/line.sock: no such file\n");
    QTest::newRow("pipe path with a line break")
        << QList<QByteArray>{"--pipe", "/nonexistent/a\nb", "users"}
        << QByteArray("korvalctl: cannot open the pipe /nonexistent/a\\nb: no such file\n");
    QTest::newRow("watch, no server")
        << QList<QByteArray>{"--pipe", "/nonexistent/line.sock", "watch"}
        << QByteArray("korvalctl: cannot open the pipe /nonexistent/line.sock: no such file\n");
    // The simulator's own words come after ours.
    QTest::newRow("unknown user") << QList<QByteArray>{"--pipe", "@", "dial", "mallory"}
                                  << QByteArray("korvalctl: dial refused; the server said: ERROR unknown user\n");
    QTest::newRow("hangup idle user")
        << QList<QByteArray>{"--pipe", "@", "hangup", "alice"}
        << QByteArray("korvalctl: hang-up refused; the server said: ERROR not connected\n");
}

void TestKorvalctl::failures()
{
    QFETCH(QList<QByteArray>, args);
    for (QByteArray &a : args)
        if (a == "@")
            a = pipe();
    const Result r = run(args);
    QCOMPARE(r.exitCode, 1);
    QTEST(r.err, "err");
    QVERIFY(r.out.isEmpty());
}

void TestKorvalctl::refusalGivesTheServersWords_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply"); // "!close": the server closes instead
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("no free channel") << QByteArray("dial") << QByteArray("ERROR no free channel")
                                     << QByteArray("korvalctl: dial refused; the server said: ERROR no free channel\n");
    QTest::newRow("not connected") << QByteArray("hangup") << QByteArray("ERROR not connected")
                                   << QByteArray("korvalctl: hang-up refused; the server said: ERROR not connected\n");
    // A terminal must not act on the server's bytes, nor may they break the line.
    QTest::newRow("control bytes") << QByteArray("dial") << QByteArray("ERROR \x1b[2Jwiped\r\nfake line\x07")
                                   << QByteArray("korvalctl: dial refused; the server said: ERROR "
                                                 "\\x1B[2Jwiped\\x0D\\x0Afake line\\x07\n");
    QTest::newRow("UTF-8 and C1") << QByteArray("dial") << QByteArray("FEHLER Leitung belegt \xc2\x9b" "2J\xc3\xa4")
                                  << QByteArray("korvalctl: dial refused; the server said: FEHLER Leitung belegt "
                                                "\\xC2\\x9B2J\xc3\xa4\n");
    QTest::newRow("not UTF-8") << QByteArray("hangup") << QByteArray("ERROR caf\xe9 \xff")
                               << QByteArray("korvalctl: hang-up refused; the server said: ERROR caf\\xE9 \\xFF\n");
    QTest::newRow("no reply") << QByteArray("dial") << QByteArray("!close")
                              << QByteArray("korvalctl: no answer to the dial\n");
}

void TestKorvalctl::refusalGivesTheServersWords()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ScriptedServer server(FDir.filePath(QStringLiteral("refuse.sock")), [reply](const QByteArray &) {
        return reply == "!close" ? ScriptedServer::close() : ScriptedServer::reply(reply);
    });
    const Result r = run({"--pipe", QFile::encodeName(server.path()), command, "alice"});
    QCOMPARE(r.exitCode, 1);
    QTEST(r.err, "err");
    QVERIFY(r.out.isEmpty());
}

void TestKorvalctl::openFailureSaysWhy_data()
{
    QTest::addColumn<QByteArray>("what"); // what is at the path
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("nothing") << QByteArray("nothing") << QByteArray("no such file");
    QTest::newRow("a regular file") << QByteArray("file") << QByteArray("not a socket");
    QTest::newRow("a folder") << QByteArray("folder") << QByteArray("not a socket");
    QTest::newRow("a socket nobody listens on") << QByteArray("dead socket")
                                                << QByteArray("connection refused (no server is listening)");
    QTest::newRow("a socket in a closed folder") << QByteArray("closed folder") << QByteArray("permission denied");
}

void TestKorvalctl::openFailureSaysWhy()
{
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("line.sock"));
    const QString closed = dir.filePath(QStringLiteral("closed"));
    std::unique_ptr<ScriptedServer> server;
    // Opened again before the server goes, so that it can remove its socket.
    const auto reopen = qScopeGuard(
        [&] { QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    if (what == "file") {
        testfiles::Put(path, "not a socket");
    } else if (what == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (what == "dead socket") {
        QVERIFY(testfiles::DeadSocket(QFile::encodeName(path)));
    } else if (what == "closed folder") {
        // Root passes any permission: there is nothing to refuse it.
        if (::geteuid() == 0)
            QSKIP("root may search any folder, so no permission is ever denied");
        QVERIFY(QDir().mkpath(closed));
        path = closed + QStringLiteral("/line.sock");
        server = std::make_unique<ScriptedServer>(path, [](const QByteArray &) { return ScriptedServer::reply("OK"); });
        QVERIFY(server->isListening());
        QVERIFY(QFile::setPermissions(closed, {}));
    }
    const QByteArray pipe = QFile::encodeName(path);
    for (const QByteArray &command : {QByteArray("users"), QByteArray("watch")}) {
        const Result r = run({"--pipe", pipe, command});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "korvalctl: cannot open the pipe " + pipe + ": " + reason + '\n');
        QVERIFY(r.out.isEmpty());
    }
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
    QVERIFY(none.err.contains("/run/korval/korval.cmd"));
}

void TestKorvalctl::jsonCarriesEveryName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asBytes"); // carried in hex beside the text

    QTest::newRow("plain") << QByteArray("bob") << QStringLiteral("bob") << false;
    QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg\xe2\x82\xac") << QStringLiteral(u"J\u00f6rg\u20ac") << false;
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QStringLiteral(u"caf\u00e9") << true;
    QTest::newRow("quote, backslash, control bytes")
        << QByteArray("q\"b\\c\x01" "d\te") << QStringLiteral(u"q\"b\\c\u0001d\te") << false;
    // A JSON reader may drop the mark: it must come through as a character.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "bom") << QStringLiteral(u"\ufeffbom") << false;
}

void TestKorvalctl::jsonCarriesEveryName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(bool, asBytes);
    ScriptedServer server(FDir.filePath(QStringLiteral("json.sock")), onlineWith(name));
    const QByteArray socket = QFile::encodeName(server.path());
    const QString hex = QString::fromLatin1(name.toHex());

    // One document on one line.
    const Result users = run({"--pipe", socket, "users", "--json"});
    QCOMPARE(users.exitCode, 0);
    QCOMPARE(users.out.count('\n'), 1);
    QJsonParseError error;
    const QJsonArray names = QJsonDocument::fromJson(users.out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(names.size(), 2);
    QCOMPARE(names[0], QJsonValue(QStringLiteral("alice")));
    if (asBytes) {
        QCOMPARE(names[1].toObject(), (QJsonObject{{"name", text}, {"name_bytes", hex}}));
        QCOMPARE(jsonNameBytes(names[1]["name"], names[1]["name_bytes"]), name);
    } else {
        QCOMPARE(names[1], QJsonValue(text));
        QCOMPARE(jsonNameBytes(names[1], QJsonValue::Undefined), name);
    }

    const Result status = run({"--pipe", socket, "status", "--json"});
    QCOMPARE(status.exitCode, 0);
    QCOMPARE(status.out.count('\n'), 1);
    const QJsonArray channels = QJsonDocument::fromJson(status.out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QJsonObject online{{"channel", 1}, {"state", "G"}, {"user", text}, {"sent", 512},
                       {"received", 640}, {"time", "0:01:30"}, {"seconds", 90}};
    if (asBytes)
        online["user_bytes"] = hex;
    const QJsonObject offline{{"channel", 2}, {"state", "R"}, {"user", "-"}, {"sent", 0},
                              {"received", 0}, {"time", "0:00:00"}, {"seconds", 0}};
    QCOMPARE(channels, (QJsonArray{online, offline}));
    QCOMPARE(jsonNameBytes(channels[0]["user"], channels[0]["user_bytes"]), name);

    // --json before the channel as after it.
    const Result one = run({"--pipe", socket, "status", "--json", "2"});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(one.out).array(), QJsonArray{offline});
}

void TestKorvalctl::badStatusReplyFails_data()
{
    QTest::addColumn<QList<QByteArray>>("command");
    QTest::newRow("status") << QList<QByteArray>{"status"};
    QTest::newRow("status --json") << QList<QByteArray>{"status", "--json"};
    QTest::newRow("watch") << QList<QByteArray>{"watch", "--interval", "100"};
}

void TestKorvalctl::badStatusReplyFails()
{
    QFETCH(QList<QByteArray>, command);
    ScriptedServer server(FDir.filePath(QStringLiteral("bad.sock")), [](const QByteArray &) {
        return ScriptedServer::reply("CHANNELSTATUS 0 al\tice G 12x TX 0 RX 90");
    });
    const Result r = run(QList<QByteArray>{"--pipe", QFile::encodeName(server.path())} + command);
    QCOMPARE(r.exitCode, 1);
    // The channel as people count it, what was asked and what came, its
    // control bytes shown as escapes.
    QCOMPARE(r.err, QByteArray("korvalctl: bad status of channel 1: the reply to CHANNELSTATUS 0 was "
                               "\"CHANNELSTATUS 0 al\\x09ice G 12x TX 0 RX 90\": '12x' is not a valid integer value\n"));
    QVERIFY2(r.out.isEmpty(), r.out.constData());
}

void TestKorvalctl::watchPrintsEachChange_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("err"); // "@" stands for the server's socket
    QTest::addColumn<int>("connections");

    QTest::newRow("SIGINT") << QByteArray("SIGINT") << 0 << QByteArray() << 2;
    QTest::newRow("SIGTERM") << QByteArray("SIGTERM") << 0 << QByteArray() << 2;
    // The terminal it was started from closed.
    QTest::newRow("SIGHUP") << QByteArray("SIGHUP") << 0 << QByteArray() << 2;
    // Reopened, and dropped again at once.
    QTest::newRow("server drops every connection")
        << QByteArray("drop") << 1
        << QByteArray("korvalctl: lost the server: no status of channel 1, even after reopening the pipe\n") << 3;
    QTest::newRow("server goes away")
        << QByteArray("gone") << 1
        << QByteArray("korvalctl: lost the server: cannot reopen the pipe @ (3 attempts): no such file\n")
        << 2;
}

void TestKorvalctl::watchPrintsEachChange()
{
    QFETCH(QByteArray, ending);
    QFETCH(QByteArray, err);
    QFETCH(int, connections);
    const QByteArrayList script{
        channelStatus(0, "-", 'R', 0, 0, 0), channelStatus(1, "bob", 'G', 100, 200, 60),
        // Counters and time alone: no line.
        channelStatus(0, "-", 'R', 0, 0, 0), channelStatus(1, "bob", 'G', 150, 300, 61),
        channelStatus(0, "alice", 'Y', 0, 0, 0), channelStatus(1, "bob", 'G', 150, 300, 62),
        // Another user in the same state.
        channelStatus(0, "alice", 'G', 10, 20, 1), channelStatus(1, "car\tol", 'G', 0, 0, 0),
        // A dropped connection, reopened: nothing to tell.
        "!close", channelStatus(0, "alice", 'G', 20, 30, 2), channelStatus(1, "car\tol", 'G', 5, 5, 1),
        channelStatus(0, "-", 'R', 0, 0, 0), channelStatus(1, "car\tol", 'G', 9, 9, 2),
    };
    const QByteArrayList expected{
        "1\t-\tR\t-", "2\t-\tG\tbob", "1\tR\tY\talice", "1\tY\tG\talice", "2\tG\tG\tcar\\tol", "1\tG\tR\t-",
    };
    const AfterScript after = ending == "drop" ? AfterScript(dropEvery) : AfterScript(repeatLast);
    auto server =
        std::make_unique<ScriptedServer>(FDir.filePath(QStringLiteral("watch.sock")), scripted(script, after));
    const QByteArray socket = QFile::encodeName(server->path());

    Running watch;
    QVERIFY(watch.start({"--pipe", socket, "watch", "--interval", "100"}));
    if (ending != "drop") {
        // Two requests past the script: every scripted reply has gone out.
        QVERIFY(QTest::qWaitFor([&] { return server->received().size() >= script.size() + 2; }, 10000));
        QCOMPARE(server->connections(), connections);
        if (ending == "gone")
            server.reset();
        else
            watch.signal(ending == "SIGINT" ? SIGINT : ending == "SIGHUP" ? SIGHUP : SIGTERM);
    }
    const Result r = watch.wait();
    QTEST(r.exitCode, "exitCode");
    QCOMPARE(r.err, err.replace("@", socket));
    if (server)
        QCOMPARE(server->connections(), connections);

    QVERIFY2(r.out.endsWith('\n'), r.out.constData()); // whole lines only
    QByteArrayList lines;
    for (const QByteArray &line : r.out.chopped(1).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        QVERIFY2(isIsoLocalTime(line.left(tab)), line.constData());
        lines << line.mid(tab + 1);
    }
    QCOMPARE(lines, expected);
}

void TestKorvalctl::watchJsonLines()
{
    const QByteArray odd = QByteArray("q\"b\\c\x01" "d\te");
    const QByteArrayList script{
        channelStatus(0, "caf\xe9", 'G', 1, 2, 3), channelStatus(1, odd, 'Y', 0, 0, 0),
        channelStatus(0, "-", 'R', 0, 0, 0), channelStatus(1, odd, 'Y', 0, 0, 0),
    };
    ScriptedServer server(FDir.filePath(QStringLiteral("json.sock")), scripted(script, repeatLast));

    // A zone of its own, so that local time and its offset cannot pass for UTC.
    Running watch;
    QVERIFY(watch.start({"--pipe", QFile::encodeName(server.path()), "watch", "--json", "--interval", "100"}, {},
                        {"TZ=<+0530>-5:30"}));
    QVERIFY(QTest::qWaitFor([&] { return server.received().size() >= script.size() + 2; }, 10000));
    watch.signal(SIGINT);
    const Result r = watch.wait();
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());

    const QList<QJsonObject> expected{
        {{"channel", 1}, {"old", QJsonValue::Null}, {"new", "G"}, {"user", QString::fromLatin1("caf\xe9")},
         {"user_bytes", "636166e9"}},
        {{"channel", 2}, {"old", QJsonValue::Null}, {"new", "Y"}, {"user", QString::fromUtf8(odd)}},
        {{"channel", 1}, {"old", "G"}, {"new", "R"}, {"user", "-"}},
    };
    QVERIFY2(r.out.endsWith('\n'), r.out.constData());
    const QByteArrayList lines = r.out.chopped(1).split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonParseError error;
        QJsonObject object = QJsonDocument::fromJson(lines[i], &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
        const QString time = object.take(QStringLiteral("time")).toString();
        QVERIFY2(isIsoLocalTime(time.toLatin1()) && time.endsWith(QStringLiteral("+05:30")), qPrintable(time));
        QVERIFY(qAbs(QDateTime::fromString(time, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QCOMPARE(object, expected[i]);
    }
}

void TestKorvalctl::watchInterruptedMidExchange()
{
    // A server that never answers: SIGINT ends the wait for the reply at
    // once, well before the client's 5 s time-out.
    ScriptedServer server(FDir.filePath(QStringLiteral("silent.sock")),
                          [](const QByteArray &) { return ScriptedServer::silent(); });
    Running watch;
    QVERIFY(watch.start({"--pipe", QFile::encodeName(server.path()), "watch"}));
    QVERIFY(QTest::qWaitFor([&] { return !server.received().isEmpty(); }, 10000));
    watch.signal(SIGINT);
    const Result r = watch.wait(3000);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.isEmpty());
}

void TestKorvalctl::unwritableOutputFails_data()
{
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::newRow("users") << QList<QByteArray>{"users"};
    QTest::newRow("users --json") << QList<QByteArray>{"users", "--json"};
    QTest::newRow("status 1") << QList<QByteArray>{"status", "1"};
    QTest::newRow("status") << QList<QByteArray>{"status"};
}

void TestKorvalctl::unwritableOutputFails()
{
    // Standard output on a full disk: the result did not reach its reader,
    // and a script must not take it for success.
    QFETCH(QList<QByteArray>, args);
    args.prepend(pipe());
    args.prepend("--pipe");
    Running korvalctl;
    QVERIFY(korvalctl.start(args, {}, {}, "/dev/full"));
    const Result r = korvalctl.wait();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith("korvalctl: cannot write to standard output: "), r.err.constData());
    QCOMPARE(r.err.count('\n'), 1);
}

void TestKorvalctl::repliesInPiecesReadWhole_data()
{
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<qsizetype>("cut"); // where each reply is cut; from its end when negative
    QTest::addColumn<QByteArray>("out");

    const QByteArray first = "1\tG\tbob\t512\t640\t0:01:30\n";
    const QByteArray both = first + "2\tR\t-\t0\t0\t0:00:00\n";
    // "CHANNELSTATUS 0 bob G 512 TX 640 RX 90": in its first word, after the
    // channel, in a count, before the last word, and before its last byte,
    // where the first piece reads as a whole reply by itself.
    for (const qsizetype cut : {5, 16, 26, 35, -1}) {
        QTest::addRow("status 1, cut at %lld", qlonglong(cut)) << QList<QByteArray>{"status", "1"} << cut << first;
        QTest::addRow("status, cut at %lld", qlonglong(cut)) << QList<QByteArray>{"status"} << cut << both;
    }
    // "USER alice", cut before its last byte: "USER alic" is a user reply too.
    QTest::newRow("users, cut before the last byte") << QList<QByteArray>{"users"} << qsizetype(-1)
                                                     << QByteArray("alice\nbob\n");
    QTest::newRow("users, cut in USER") << QList<QByteArray>{"users"} << qsizetype(2) << QByteArray("alice\nbob\n");
    // "O", then "K dialing channel 0".
    QTest::newRow("dial, cut after O") << QList<QByteArray>{"dial", "bob"} << qsizetype(1) << QByteArray();
}

void TestKorvalctl::repliesInPiecesReadWhole()
{
    // A stream keeps no message boundaries (an SSH forwarding may split a
    // reply): every reply comes in two pieces, 40 ms apart. korvalctl
    // prints what the server meant, or fails; never a cut reply as a result.
    QFETCH(QList<QByteArray>, args);
    QFETCH(qsizetype, cut);
    QFETCH(QByteArray, out);
    auto next = std::make_shared<int>(0);
    const auto inPieces = [cut](const QByteArray &reply) {
        return ScriptedServer::pieces(reply, {cut < 0 ? reply.size() + cut : cut});
    };
    ScriptedServer server(FDir.filePath(QStringLiteral("pieces.sock")), [=](const QByteArray &command) {
        const QByteArrayList users{"alice", "bob"};
        if (command == "FIRSTUSER" || command == "NEXTUSER") {
            *next = command == "FIRSTUSER" ? 0 : *next + 1;
            return inPieces(*next < users.size() ? "USER " + users[*next] : "END");
        }
        if (command == "CHANNELSTATUS 0")
            return inPieces(channelStatus(0, "bob", 'G', 512, 640, 90));
        if (command == "CHANNELSTATUS 1")
            return inPieces(channelStatus(1, "-", 'R', 0, 0, 0));
        if (command == "CONNECT bob")
            return inPieces("OK dialing channel 0");
        return ScriptedServer::reply("ERROR refused");
    });
    args.prepend(QFile::encodeName(server.path()));
    args.prepend("--pipe");
    const Result r = run(args);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, out);
}

void TestKorvalctl::dataAlikeInEveryLanguage_data()
{
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<QByteArrayList>("env");
    QTest::addColumn<QByteArray>("out"); // the same in every language

    const struct
    {
        const char *name;
        QList<QByteArray> args;
        QByteArray out;
    } commands[] = {
        {"users", {"users"}, "alice\nj\xc3\xb6rg\ndom\\\\ain\n"},
        {"users --json", {"users", "--json"}, "[\"alice\",\"j\xc3\xb6rg\",\"dom\\\\ain\"]\n"},
        // Counters past a thousand, where German numbers would have their dots.
        {"status 1", {"status", "1"}, "1\tG\tj\xc3\xb6rg\t1080000\t4320000\t0:10:00\n"},
        {"status 1 --json",
         {"status", "1", "--json"},
         "[{\"channel\":1,\"state\":\"G\",\"user\":\"j\xc3\xb6rg\",\"sent\":1080000,\"received\":4320000,"
         "\"time\":\"0:10:00\",\"seconds\":600}]\n"},
    };
    const struct
    {
        const char *name;
        QByteArrayList env;
    } languages[] = {
        {"C", language("C", {})},
        {"German", language("de_DE.UTF-8", "de")},
    };
    for (const auto &command : commands)
        for (const auto &lang : languages)
            QTest::addRow("%s, %s", command.name, lang.name) << command.args << lang.env << command.out;
}

void TestKorvalctl::dataAlikeInEveryLanguage()
{
    // What a script reads is the same bytes whatever the user's language:
    // only messages are translated.
    QFETCH(QList<QByteArray>, args);
    QFETCH(QByteArrayList, env);
    QFETCH(QByteArray, out);
    // A still clock: ten minutes online at every request.
    LineSim sim;
    QVERIFY2(sim.start({QStringLiteral("--users"), QStringLiteral(u"alice,j\u00f6rg,dom\\ain"),
                        QStringLiteral("--online"), QStringLiteral(u"1:j\u00f6rg"), QStringLiteral("--clock-step"),
                        QStringLiteral("0")}),
             qPrintable(sim.error()));
    Running korvalctl;
    QVERIFY(korvalctl.start(QList<QByteArray>{"--pipe", sim.nativeSocketPath()} + args, {}, env));
    const Result r = korvalctl.wait();
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out, out);
}

QTEST_GUILESS_MAIN(TestKorvalctl)
#include "tst_korvalctl.moc"

// The most memory the process has held so far, in KiB (VmHWM); -1 when it
// cannot be read.
static qint64 peakKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void TestKorvalctl::watchKeepsNoFlood()
{
    // The most watch holds over six ticks, against a server quiet between
    // its replies and one that floods the socket full between them. Replies
    // late enough for watch to wait in its event loop, where Qt reads.
    qint64 peak[2] = {};
    for (const bool flood : {false, true}) {
        FloodingServer server(
            FDir.filePath(QStringLiteral("flood.sock")),
            [](const QByteArray &command) {
                return command == "CHANNELSTATUS 0" ? channelStatus(0, "alice", 'G', 1, 2, 3)
                                                    : channelStatus(1, "-", 'R', 0, 0, 0);
            },
            20, flood);
        Running watch;
        QVERIFY(watch.start({"--pipe", QFile::encodeName(server.path()), "watch", "--interval", "300"}));
        QVERIFY(QTest::qWaitFor([&] { return server.received().size() >= 12; }, 20000));
        peak[flood] = peakKiB(watch.pid());
        watch.signal(SIGTERM);
        const Result r = watch.wait();
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        // Every reply read right: the first look at each channel, and no change.
        QCOMPARE(r.out.count('\n'), 2);
        QVERIFY2(r.out.contains("\t1\t-\tG\talice\n") && r.out.contains("\t2\t-\tR\t-\n"), r.out.constData());
        QVERIFY(peak[flood] > 0);
        if (flood)
            QVERIFY(server.flooded() > 6 * 64 * 1024);
    }
    // Kept, six floods would have cost tens of MB.
    QVERIFY2(peak[1] - peak[0] < 8 * 1024,
             QByteArray::number(peak[0]).append(" KiB quiet, ").append(QByteArray::number(peak[1])).append(" flooded"));
}
