// The line-server simulator, driven over raw Unix sockets the way the remote
// control and the benchmarks drive it. Time is the simulator's virtual clock
// (--clock-step), so nothing here depends on how fast the machine is.

#include "LineSim.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

constexpr int kWaitMs = 5000;  // bound of every wait for something that should happen
constexpr int kQuietMs = 300;  // how long "no reply" is watched for

// Socket paths are limited to 107 bytes; a long TMPDIR must not break the test.
std::unique_ptr<QTemporaryDir> makeTempDir()
{
    QString base = QDir::tempPath();
    // The cut at 60 leaves room to spare: 60 characters plus the 19 of the folder name make 79,
    // which leaves 28 for a slash and the socket's file name before the limit of 107 is reached.
    if (base.size() > 60)
        base = QStringLiteral("/tmp");
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/tst_linesim-XXXXXX"));
}

// The zeroed struct and the copy limit of one less than the field's size together keep a zero byte
// after the path. A longer path is cut to 107 bytes without any message, so callers must keep
// theirs short.
sockaddr_un addressOf(const QByteArray &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.constData(), size_t(qMin<qsizetype>(path.size(), sizeof(a.sun_path) - 1)));
    return a;
}

// Splitting keeps empty parts, so two blanks in a row show up as an empty word. The word counts
// and the check for single blanks depend on that.
QList<QByteArray> wordsOf(const QByteArray &reply)
{
    return reply.split(' ');
}

// One raw connection, speaking like the remote control: one write per
// command, one read per reply.
class LineClient
{
public:
    // Closed covers both an orderly end and a receive error such as a reset, because a server that
    // hangs up on unread data can cause either. Silent means nothing came within the wait. The
    // bytes are filled for Data only.
    struct Reply {
        enum Kind { Data, Closed, Silent } kind = Silent;
        QByteArray bytes;
    };

    LineClient() = default;
    // The object owns its descriptor. A copy would close the same number a second time, by when it
    // might belong to another connection.
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;
    ~LineClient() { close(); }

    // Drops any earlier connection first, so one client can be used again after the server hung
    // up. A true result says only that the connect went through: the kernel queues it on the
    // listening socket, and the server may not have accepted it yet. After a failure there is no
    // open descriptor.
    bool connectTo(const QByteArray &path)
    {
        close();
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = addressOf(path);
        if (::connect(FFd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) == 0)
            return true;
        close();
        return false;
    }

    void close()
    {
        if (FFd >= 0)
            ::close(FFd);
        // Resetting to -1 makes a second close harmless, which matters because connectTo() and the
        // destructor both call this whatever the state.
        FFd = -1;
    }

    bool send(const QByteArray &bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into a false result; without it SIGPIPE
        // would end the whole test program. A partly written command counts as failed too.
        return ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // Waits for the first bytes, then takes whatever one receive delivers, up to maxBytes. A
    // stream has no message borders, so bytes beyond maxBytes stay queued for the next call; the
    // overlong test makes use of this.
    Reply read(int maxBytes = 4096, int waitMs = kWaitMs)
    {
        pollfd p{FFd, POLLIN, 0};
        // A hangup wakes poll() even though only POLLIN was asked for. The receive below then
        // returns zero or an error, and so a closed connection is told apart from a silent one.
        if (::poll(&p, 1, waitMs) <= 0)
            return {Reply::Silent, {}};
        QByteArray buf(maxBytes, '\0');
        const ssize_t n = ::recv(FFd, buf.data(), size_t(maxBytes), 0);
        if (n <= 0)
            return {Reply::Closed, {}};
        buf.truncate(n);
        return {Reply::Data, buf};
    }

    // Reads more than the 100 bytes the client would, so an oversized reply shows.
    QByteArray exchange(const QByteArray &command)
    {
        // Failures come back as text in angle brackets rather than as an empty array, so a failed
        // comparison prints which kind of failure it was. Tests that need the exact kind call
        // send() and read() themselves.
        if (!send(command))
            return QByteArrayLiteral("<send failed>");
        const Reply r = read();
        return r.kind == Reply::Data ? r.bytes
               : r.kind == Reply::Closed ? QByteArrayLiteral("<closed>")
                                         : QByteArrayLiteral("<silent>");
    }

private:
    int FFd = -1;
};

// The simulator as every test here runs it: with its control socket and its
// event log, in a temporary folder of its own.
class Simulator : public LineSim
{
public:
    // Both are switched on before a test can call start(), so control() and the log can be used in
    // each test without asking for them.
    Simulator()
    {
        enableControl();
        enableLog();
    }
    // Why a start with extra steps (a fault switched on) failed.
    QString why;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, once per row. Simulators, clients and folders are locals of the test functions, so
// one row leaves nothing behind for the next and the order does not matter.
class TestLineSim : public QObject
{
    Q_OBJECT

private slots:
    void enumeratesUsersInServerOrder_data();
    void enumeratesUsersInServerOrder();
    void dialGoesThroughConnectingToOnline();
    void takesLowestFreeChannel();
    void refusals_data();
    void refusals();
    void rejectedCommands_data();
    void rejectedCommands();
    void channelStatusHasNineWords_data();
    void channelStatusHasNineWords();
    void servesClientsSideBySide();
    void logRecordsEvents();

    void replacesStaleSocket();
    void keepsRegularFile();
    void keepsLiveServer();
    void stopsCleanly_data();
    void stopsCleanly();
    void survivesVanishingClients();
    void badStartOptions_data();
    void badStartOptions();

    void refuseFault_data();
    void refuseFault();
    void hangFault_data();
    void hangFault();
    void closeFault_data();
    void closeFault();
    void overlongFault_data();
    void overlongFault();
    void garbageFault_data();
    void garbageFault();
    void lateFault_data();
    void lateFault();

    void downAndUp();
    void setForcesChannelState();
    void controlErrors_data();
    void controlErrors();
    void chaosIsReproducible();

private:
    static void addWayRows();
    static bool startWithFault(Simulator &sim, const QByteArray &mode, bool viaControl,
                               QStringList extra = {});
};

// ---- the command language ------------------------------------------------

void TestLineSim::enumeratesUsersInServerOrder_data()
{
    QTest::addColumn<QString>("users");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("server order, not sorted") << "zed,amy,mia" << QByteArrayList{"zed", "amy", "mia"};
    QTest::newRow("one user") << "solo" << QByteArrayList{"solo"};
    QTest::newRow("no users") << "" << QByteArrayList{};
    // A hex escape swallows every hex digit that follows it. Here the letters after the escapes
    // are r and m, which are not hex digits, so the escapes end where they should; a name going on
    // with a to f would need a split literal.
    QTest::newRow("bytes above 0x7f")
        << QString::fromUtf8("j\xc3\xb6rg,\xce\xa9mega,plain")
        << QByteArrayList{"j\xc3\xb6rg", "\xce\xa9mega", "plain"};
}

void TestLineSim::enumeratesUsersInServerOrder()
{
    QFETCH(QString, users);
    QFETCH(QByteArrayList, expected);
    Simulator sim;
    QVERIFY2(sim.start({"--users", users}), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    // Twice: FIRSTUSER starts the list over, also after its end.
    for (int round = 0; round < 2; ++round) {
        QByteArrayList got;
        QByteArray reply = c.exchange("FIRSTUSER");
        // The size check lets in one name more than expected and then stops. With three names
        // expected, a list that never ended would leave the loop after the fourth and fail the
        // comparison instead of running for ever.
        while (reply.startsWith("USER ") && got.size() <= expected.size()) {
            got << reply.mid(5);
            reply = c.exchange("NEXTUSER");
        }
        QCOMPARE(got, expected);
        QCOMPARE(reply, QByteArray("END"));
        // Asking on after the end must neither wrap round to the first name nor give an error.
        QCOMPARE(c.exchange("NEXTUSER"), QByteArray("END"));
    }
    // A listed name goes back byte for byte and is recognised.
    if (!expected.isEmpty())
        QCOMPARE(c.exchange("CONNECT " + expected.constLast()), QByteArray("OK dialing channel 0"));
}

void TestLineSim::dialGoesThroughConnectingToOnline()
{
    Simulator sim;
    // The clock starts the call at 0. The first status request moves it to 1000 ms, short of the
    // 2000 needed, so the state is Y; the second reaches 2000 and the call is G with zero seconds
    // online; the third is one second later and shows 100 and 400.
    QVERIFY2(sim.start({"--users", "alice,bob", "--connect-ms", "2000", "--clock-step", "1000",
                        "--tx-rate", "100", "--rx-rate", "400"}),
             qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    QCOMPARE(c.exchange("CONNECT alice"), QByteArray("OK dialing channel 0"));
    // Each status request moves the clock one second on.
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice Y 0 TX 0 RX 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice G 0 TX 0 RX 0"));
    // Each number stands before its label: 100 belongs to TX and 400 to RX, in line with the two
    // rates, and the last word is the time online in seconds.
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice G 100 TX 400 RX 1"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice G 200 TX 800 RX 2"));
    // This request moves the clock as well, although its channel is free. It comes after the last
    // counter check of the first call so that it cannot upset the figures.
    QCOMPARE(c.exchange("CHANNELSTATUS 1"), QByteArray("CHANNELSTATUS 1 - R 0 TX 0 RX 0"));

    QCOMPARE(c.exchange("DISCONNECT alice"), QByteArray("OK hung up channel 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 - R 0 TX 0 RX 0"));
    // A second hang-up is refused: the first one removed the user from the channel, and there is
    // no call left to find.
    QCOMPARE(c.exchange("DISCONNECT alice"), QByteArray("ERROR not connected"));

    // A new call starts its counters and its time from zero.
    QCOMPARE(c.exchange("CONNECT alice"), QByteArray("OK dialing channel 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice Y 0 TX 0 RX 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice G 0 TX 0 RX 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice G 100 TX 400 RX 1"));
}

void TestLineSim::takesLowestFreeChannel()
{
    Simulator sim;
    // With the clock standing still no call ever reaches its connect time, so both channels stay
    // at Y and the replies do not depend on how many requests came before.
    QVERIFY2(sim.start({"--users", "alice,bob,carol", "--clock-step", "0"}), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    QCOMPARE(c.exchange("CONNECT alice"), QByteArray("OK dialing channel 0"));
    QCOMPARE(c.exchange("CONNECT bob"), QByteArray("OK dialing channel 1"));
    // Hanging up works while still connecting, and frees the lower channel.
    QCOMPARE(c.exchange("DISCONNECT alice"), QByteArray("OK hung up channel 0"));
    QCOMPARE(c.exchange("CONNECT carol"), QByteArray("OK dialing channel 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 carol Y 0 TX 0 RX 0"));
    QCOMPARE(c.exchange("CHANNELSTATUS 1"), QByteArray("CHANNELSTATUS 1 bob Y 0 TX 0 RX 0"));
}

void TestLineSim::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");

    // Fills both channels. The option counts channels from 1, so 1:alice shows up on the wire as
    // channel 0 and 2:bob as channel 1.
    const QStringList both{"--online", "1:alice", "--online", "2:bob"};
    QTest::newRow("unknown user") << QStringList{} << QByteArray("CONNECT mallory")
                                  << QByteArray("ERROR unknown user");
    QTest::newRow("name differs in case") << QStringList{} << QByteArray("CONNECT Alice")
                                          << QByteArray("ERROR unknown user");
    // Names must match as a whole. Together with the row on case, this rules out a lookup by
    // prefix or one that ignores case.
    QTest::newRow("prefix of a name") << QStringList{} << QByteArray("CONNECT alic")
                                      << QByteArray("ERROR unknown user");
    QTest::newRow("empty name") << QStringList{} << QByteArray("CONNECT ")
                                << QByteArray("ERROR unknown user");
    QTest::newRow("unknown name with OK in it") << QStringList{} << QByteArray("CONNECT xOKx")
                                                << QByteArray("ERROR unknown user");
    QTest::newRow("user already on a channel") << QStringList{"--online", "2:alice"}
                                               << QByteArray("CONNECT alice") << QByteArray("ERROR user busy");
    QTest::newRow("busy user with OK in the name")
        << QStringList{"--users", "alice,xOKx", "--online", "1:xOKx"} << QByteArray("CONNECT xOKx")
        << QByteArray("ERROR user busy");
    // The user is known and idle, so the lack of a channel is the only ground left for refusing.
    // The rows with a busy user leave one channel free for the same reason: one cause per row.
    QTest::newRow("no free channel") << both << QByteArray("CONNECT carol")
                                     << QByteArray("ERROR no free channel");
    QTest::newRow("no free channel, OK in the name")
        << QStringList{"--users", "alice,bob,OKAY"} + both << QByteArray("CONNECT OKAY")
        << QByteArray("ERROR no free channel");
    QTest::newRow("hang up an idle user") << QStringList{} << QByteArray("DISCONNECT alice")
                                          << QByteArray("ERROR not connected");
    QTest::newRow("hang up an idle user with OK in the name")
        << QStringList{"--users", "OKAY"} << QByteArray("DISCONNECT OKAY") << QByteArray("ERROR not connected");
    // Hanging up gives the same answer for a name that does not exist as for an idle user, unlike
    // dialing, which tells the two apart.
    QTest::newRow("hang up an unknown user") << both << QByteArray("DISCONNECT mallory")
                                             << QByteArray("ERROR not connected");
}

void TestLineSim::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    Simulator sim;
    // A clock that stands still, so the line can be compared before and after.
    QVERIFY2(sim.start(QStringList{"--clock-step", "0"} + args), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    // Both channels are recorded, because a refused command could also do its damage on the
    // channel it was not about.
    const QByteArray before = c.exchange("CHANNELSTATUS 0") + '|' + c.exchange("CHANNELSTATUS 1");
    const QByteArray reply = c.exchange(command);
    QCOMPARE(reply, expected);
    // The client counts any "OK" as success, so a refusal must never echo the name.
    QVERIFY(!reply.contains("OK"));
    QCOMPARE(c.exchange("CHANNELSTATUS 0") + '|' + c.exchange("CHANNELSTATUS 1"), before);
}

void TestLineSim::rejectedCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray unknown("ERROR unknown command");
    const QByteArray badChannel("ERROR bad channel");
    QTest::newRow("lower case") << QByteArray("firstuser") << unknown;
    QTest::newRow("no such command") << QByteArray("HELLO") << unknown;
    QTest::newRow("leading blank") << QByteArray(" FIRSTUSER") << unknown;
    // Commands carry no terminator: the bytes of one write are the command. A line end is
    // therefore part of the text and spoils the match.
    QTest::newRow("trailing line end") << QByteArray("FIRSTUSER\n") << unknown;
    // The length is given by hand, eight letters plus the zero. Without it the array would end at
    // the zero byte and the row would send a plain, valid NEXTUSER.
    QTest::newRow("trailing zero byte") << QByteArray("NEXTUSER\0", 9) << unknown;
    QTest::newRow("argument where none belongs") << QByteArray("FIRSTUSER alice") << unknown;
    QTest::newRow("dial without a name") << QByteArray("CONNECT") << unknown;
    QTest::newRow("control byte") << QByteArray("\x01") << unknown;
    QTest::newRow("channel 2") << QByteArray("CHANNELSTATUS 2") << badChannel;
    QTest::newRow("channel -1") << QByteArray("CHANNELSTATUS -1") << badChannel;
    // The channel must be exactly the text 0 or 1. Reading it as a number would let 01 through.
    QTest::newRow("channel 01") << QByteArray("CHANNELSTATUS 01") << badChannel;
    QTest::newRow("channel not a number") << QByteArray("CHANNELSTATUS x") << badChannel;
    QTest::newRow("two channels") << QByteArray("CHANNELSTATUS 0 1") << badChannel;
    // A missing argument is answered differently here than for CONNECT: the command word alone is
    // recognised and it is the channel that is found wanting.
    QTest::newRow("no channel") << QByteArray("CHANNELSTATUS") << badChannel;
}

void TestLineSim::rejectedCommands()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    Simulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange(command), expected);
    // The connection stays usable.
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::channelStatusHasNineWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("prelude");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArrayList>("expected"); // replies to successive requests

    // The fixed text takes 16 bytes up to the name, 3 around the state and 4 around each of the
    // two labels, 27 in all. Three numbers of ten digits add 30, and 43 for the name brings the
    // reply to exactly 100 bytes.
    const QByteArray longName(43, 'n'); // the longest name a reply has room for
    QTest::newRow("free channel") << QStringList{} << QByteArrayList{} << QByteArray("CHANNELSTATUS 1")
                                  << QByteArrayList{"CHANNELSTATUS 1 - R 0 TX 0 RX 0"};
    QTest::newRow("connecting") << QStringList{"--connect-ms", "5000"} << QByteArrayList{"CONNECT bob"}
                                << QByteArray("CHANNELSTATUS 0")
                                << QByteArrayList{"CHANNELSTATUS 0 bob Y 0 TX 0 RX 0"};
    // Ten minutes online at the default rates, then one second more each request.
    QTest::newRow("online at start") << QStringList{"--online", "1:alice"} << QByteArrayList{}
                                     << QByteArray("CHANNELSTATUS 0")
                                     << QByteArrayList{"CHANNELSTATUS 0 alice G 1081800 TX 4327200 RX 601",
                                                       "CHANNELSTATUS 0 alice G 1083600 TX 4334400 RX 602"};
    // At 601 seconds RX is 601 times 3573000, or 2147373000, still below the ceiling of
    // 2147483647. One second more would give 2150946000, so it stops at the ceiling. TX is over it
    // from the first request, and its product needs more than 32 bits. The seconds go on counting.
    QTest::newRow("counters stop at the 32-bit ceiling")
        << QStringList{"--online", "2:carol", "--tx-rate", "2147483647", "--rx-rate", "3573000"}
        << QByteArrayList{} << QByteArray("CHANNELSTATUS 1")
        << QByteArrayList{"CHANNELSTATUS 1 carol G 2147483647 TX 2147373000 RX 601",
                          "CHANNELSTATUS 1 carol G 2147483647 TX 2147483647 RX 602",
                          "CHANNELSTATUS 1 carol G 2147483647 TX 2147483647 RX 603"};
    // One step of 86400000 ms is 86400 seconds, and with the 600 already online at the start that
    // makes 87000. The reply is 95 bytes long, so it still fits in the client's single read.
    QTest::newRow("longest name, largest numbers")
        << QStringList{"--users", QString::fromLatin1(longName), "--online", "1:" + QString::fromLatin1(longName),
                       "--tx-rate", "2147483647", "--rx-rate", "2147483647", "--clock-step", "86400000"}
        << QByteArrayList{} << QByteArray("CHANNELSTATUS 0")
        << QByteArrayList{"CHANNELSTATUS 0 " + longName + " G 2147483647 TX 2147483647 RX 87000"};
}

void TestLineSim::channelStatusHasNineWords()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, prelude);
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, expected);
    Simulator sim;
    // The row may set its own step; the last option wins.
    QVERIFY2(sim.start(QStringList{"--clock-step", "1000"} + args), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    // The setup commands must succeed, or the status below would be checked on a line in the wrong
    // state and fail with a misleading message.
    for (const QByteArray &p : prelude)
        QVERIFY(c.exchange(p).startsWith("OK"));

    for (const QByteArray &want : expected) {
        const QByteArray reply = c.exchange(command);
        QCOMPARE(reply, want);
        // The client takes at most 100 bytes per reply; a longer one would leave its tail to be
        // read as the answer to the next command.
        QVERIFY(reply.size() <= 100);
        const QByteArrayList words = wordsOf(reply);
        // The nine are the command word, channel, user, state, a number, TX, a number, RX and the
        // seconds. A free channel puts a dash in the user's place, so the count stays the same.
        QCOMPARE(words.size(), 9);
        for (const QByteArray &w : words)
            QVERIFY2(!w.isEmpty(), "words are separated by single blanks");
    }
}

void TestLineSim::servesClientsSideBySide()
{
    Simulator sim;
    QVERIFY2(sim.start({"--users", "alice,bob,carol", "--clock-step", "0"}), qPrintable(sim.error()));
    // All three stay open until the test ends. The silent one connects between the other two, so a
    // server that waited for its command before going on would never answer b.
    LineClient a, b, idle;
    QVERIFY(a.connectTo(sim.nativeSocketPath()));
    QVERIFY(idle.connectTo(sim.nativeSocketPath())); // connected and silent: blocks nobody
    QVERIFY(b.connectTo(sim.nativeSocketPath()));

    // Each connection walks the list with a cursor of its own.
    QCOMPARE(a.exchange("FIRSTUSER"), QByteArray("USER alice"));
    QCOMPARE(a.exchange("NEXTUSER"), QByteArray("USER bob"));
    // Starting the list over on b must not move a's place in it: a has had bob and goes on with
    // carol in the next line.
    QCOMPARE(b.exchange("FIRSTUSER"), QByteArray("USER alice"));
    QCOMPARE(a.exchange("NEXTUSER"), QByteArray("USER carol"));
    QCOMPARE(b.exchange("NEXTUSER"), QByteArray("USER bob"));
    QCOMPARE(a.exchange("NEXTUSER"), QByteArray("END"));

    // They share one line.
    QCOMPARE(a.exchange("CONNECT alice"), QByteArray("OK dialing channel 0"));
    QCOMPARE(b.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 alice Y 0 TX 0 RX 0"));
    QCOMPARE(b.exchange("CONNECT alice"), QByteArray("ERROR user busy"));
    // A call belongs to the line and not to the connection that dialed it, so another client may
    // hang it up.
    QCOMPARE(b.exchange("DISCONNECT alice"), QByteArray("OK hung up channel 0"));
    QCOMPARE(a.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 - R 0 TX 0 RX 0"));
}

void TestLineSim::logRecordsEvents()
{
    Simulator sim;
    QVERIFY2(sim.start({"--users", QString::fromUtf8("j\xc3\xb6rg,bob")}), qPrintable(sim.error()));
    {
        // The inner block ends the client's life here, and its destructor closes the connection.
        // That is what makes the server log the close.
        LineClient c;
        QVERIFY(c.connectTo(sim.nativeSocketPath()));
        QCOMPARE(c.exchange("CONNECT j\xc3\xb6rg"), QByteArray("OK dialing channel 0"));
        QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER j\xc3\xb6rg"));
    }
    // The server notices the hangup in its own time. Comparing the log before this line has come
    // would sometimes find the last entry missing.
    QVERIFY(sim.waitForLog("close 1"));
    // The log writes bytes above 0x7f as a backslash, an x and two capital hex digits, so the
    // doubled backslashes here are single ones in the file. The wire reply checked above carries
    // the raw bytes.
    QCOMPARE(sim.logLines(), (QByteArrayList{"accept 1", "recv 1 CONNECT j\\xC3\\xB6rg",
                                             "send 1 OK dialing channel 0", "recv 1 FIRSTUSER",
                                             "send 1 USER j\\xC3\\xB6rg", "close 1"}));
}

// ---- the socket's life ---------------------------------------------------

void TestLineSim::replacesStaleSocket()
{
    Simulator sim;
    {
        // A socket file left behind by a server that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = addressOf(sim.nativeSocketPath());
        // Binding creates the socket file, and closing the descriptor does not remove it. Nothing
        // listens on it, so a connect would be refused, which sets it apart from the socket of a
        // running server.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)), 0);
        ::close(fd);
    }
    QVERIFY(QFile::exists(sim.socketPath()));
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::keepsRegularFile()
{
    Simulator sim;
    QFile file(sim.socketPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();

    QVERIFY(!sim.start());
    QVERIFY(sim.waitForExit());
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    // The exit code separates a deliberate refusal from a crash or from a start that merely took
    // too long; start() returns false for more than one reason.
    QCOMPARE(sim.process().exitCode(), 2);
    QVERIFY(sim.errorOutput().startsWith("korval-linesim: "));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("precious"));
}

void TestLineSim::keepsLiveServer()
{
    Simulator first;
    QVERIFY2(first.start(), qPrintable(first.error()));

    QProcess second;
    // A bare process is used because a second Simulator would get a folder, and so a socket path,
    // of its own and the two would never meet.
    second.start(LineSim::builtProgram(), {"--socket", first.socketPath()});
    QVERIFY(second.waitForFinished(kWaitMs));
    QCOMPARE(second.exitCode(), 2);

    // Connecting by path proves that the file still leads to the first server: had the second one
    // removed or replaced it, this would fail although the first was still running.
    LineClient c;
    QVERIFY(c.connectTo(first.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::stopsCleanly_data()
{
    QTest::addColumn<int>("signal"); // 0: the control command quit
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("quit") << 0;
}

void TestLineSim::stopsCleanly()
{
    QFETCH(int, signal);
    Simulator sim;
    // The delay of 60 seconds is far beyond the 5 seconds any wait here lasts, so the reply cannot
    // slip out before the stop.
    QVERIFY2(sim.start({"--fault", "late", "--late-ms", "60000"}), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QVERIFY(c.send("FIRSTUSER")); // its reply is still pending when the stop comes
    // Without this wait the stop could overtake the command, and the test would pass without a
    // reply ever having been pending.
    QVERIFY(sim.waitForLog("recv 1 FIRSTUSER"));

    if (signal)
        QCOMPARE(::kill(pid_t(sim.processId()), signal), 0);
    else
        QCOMPARE(sim.control("quit"), QByteArray("ok"));
    QVERIFY(sim.waitForExit());
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFile::exists(sim.socketPath()));
    QVERIFY(!QFile::exists(sim.controlPath()));
    // The client gets the end of the connection and not the delayed reply: stopping drops what is
    // pending instead of sending it early.
    QCOMPARE(c.read().kind, LineClient::Reply::Closed);
    QCOMPARE(sim.logLines().constLast(), QByteArray("close 1"));
}

void TestLineSim::survivesVanishingClients()
{
    Simulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // Gone before the reply: the server's write hits a closed socket.
    for (int i = 0; i < 20; ++i) {
        LineClient c;
        QVERIFY(c.connectTo(sim.nativeSocketPath()));
        QVERIFY(c.send("CHANNELSTATUS 0"));
    }
    QVERIFY(sim.waitForLog("close 20"));
    // An unhandled SIGPIPE from writing to one of the vanished clients would have ended the
    // process. The new client after this shows that it also still serves.
    QCOMPARE(sim.process().state(), QProcess::Running);
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::badStartOptions_data()
{
    QTest::addColumn<QStringList>("args"); // "@" stands for a socket path in a fresh folder

    QTest::newRow("no socket") << QStringList{"--users", "alice"};
    QTest::newRow("unknown option") << QStringList{"--socket", "@", "--bogus"};
    QTest::newRow("option without its value") << QStringList{"--socket", "@", "--users"};
    QTest::newRow("name with a blank") << QStringList{"--socket", "@", "--users", "al ice,bob"};
    QTest::newRow("empty name in the list") << QStringList{"--socket", "@", "--users", "alice,,bob"};
    QTest::newRow("name listed twice") << QStringList{"--socket", "@", "--users", "alice,bob,alice"};
    // One character more than the 43 for which a status reply has room.
    QTest::newRow("name too long for a reply")
        << QStringList{"--socket", "@", "--users", QString(44, QLatin1Char('n'))};
    // A dash stands for "nobody" in the status of a free channel, so a user of that name could not
    // be told from an empty one.
    QTest::newRow("dash as a name") << QStringList{"--socket", "@", "--users", "alice,-"};
    QTest::newRow("unknown fault mode") << QStringList{"--socket", "@", "--fault", "sometimes"};
    // This and the next row sit just outside the valid range on either side, as the option counts
    // the two channels as 1 and 2.
    QTest::newRow("channel 0 online") << QStringList{"--socket", "@", "--online", "0:alice"};
    QTest::newRow("channel 3 online") << QStringList{"--socket", "@", "--online", "3:alice"};
    QTest::newRow("online user not listed") << QStringList{"--socket", "@", "--online", "1:zed"};
    QTest::newRow("one user on both channels")
        << QStringList{"--socket", "@", "--online", "1:alice", "--online", "2:alice"};
    QTest::newRow("negative connect time") << QStringList{"--socket", "@", "--connect-ms", "-1"};
    QTest::newRow("rate not a number") << QStringList{"--socket", "@", "--tx-rate", "fast"};
    QTest::newRow("socket path too long") << QStringList{"--socket", "@/" + QString(110, QLatin1Char('p'))};
}

void TestLineSim::badStartOptions()
{
    QFETCH(QStringList, args);
    const auto dir = makeTempDir();
    const QString socket = dir->filePath(QStringLiteral("line.sock"));
    // The rows are built before any folder exists, so the path is put in here. Only the first
    // character is replaced, which lets a row add text after it, as the one with the overlong path
    // does.
    for (QString &a : args)
        if (a.startsWith(QLatin1Char('@')))
            a.replace(0, 1, socket);

    QProcess p;
    p.start(LineSim::builtProgram(), args);
    // This also catches an option that was wrongly accepted: the server would then keep running
    // and the wait would time out.
    QVERIFY(p.waitForFinished(kWaitMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    // What was wrong, on one line, and where the usage is.
    const QByteArray err = p.readAllStandardError();
    // One line end in the whole output, and that at its very end, means a single line.
    QVERIFY2(err.startsWith("korval-linesim: ") && err.endsWith(" korval-linesim --help\n")
                 && err.count('\n') == 1,
             err.constData());
    QVERIFY(QDir(dir->path()).isEmpty());
}

// ---- faults, set from the command line or switched on at run time --------

void TestLineSim::addWayRows()
{
    QTest::addColumn<bool>("viaControl");
    QTest::newRow("command line") << false;
    QTest::newRow("control") << true;
}

// Either adds the fault to the start options or starts normally and asks for it over the control
// socket. It returns before any client has connected, so the fault is in force from the first
// connection both ways. Each failing path fills in why, which the callers print. The list is taken
// by value because it is added to.
bool TestLineSim::startWithFault(Simulator &sim, const QByteArray &mode, bool viaControl, QStringList extra)
{
    if (!viaControl)
        extra << "--fault" << QString::fromLatin1(mode);
    if (!sim.start(extra)) {
        sim.why = sim.error();
        return false;
    }
    if (viaControl && sim.control("fault " + mode) != "ok") {
        sim.why = QStringLiteral("control did not take the fault");
        return false;
    }
    return true;
}

void TestLineSim::refuseFault_data()
{
    addWayRows();
}

void TestLineSim::refuseFault()
{
    QFETCH(bool, viaControl);
    Simulator sim;
    // Refusing is a number of connections and not a fault mode, so it has an option and a control
    // word of its own and cannot go through startWithFault().
    QVERIFY2(sim.start(viaControl ? QStringList{} : QStringList{"--refuse", "2"}), qPrintable(sim.error()));
    if (viaControl)
        QCOMPARE(sim.control("refuse 2"), QByteArray("ok"));

    for (int i = 0; i < 2; ++i) {
        LineClient c;
        QVERIFY(c.connectTo(sim.nativeSocketPath())); // the connect itself goes through
        c.send("FIRSTUSER");                  // may already fail: the server has hung up
        QCOMPARE(c.read().kind, LineClient::Reply::Closed);
    }
    // The count is used up by two connections, so the third is served normally without anything
    // being switched off.
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));

    const QByteArrayList log = sim.logLines();
    for (const char *line : {"accept 1", "close 1", "accept 2", "close 2", "accept 3", "recv 3 FIRSTUSER"})
        QVERIFY2(log.contains(line), line);
    // A refused connection is closed without being read, even if the client's command had already
    // arrived.
    for (const QByteArray &line : log)
        QVERIFY2(!line.startsWith("recv 1") && !line.startsWith("recv 2"), line.constData());
}

void TestLineSim::hangFault_data()
{
    addWayRows();
}

void TestLineSim::hangFault()
{
    QFETCH(bool, viaControl);
    Simulator sim;
    QVERIFY2(startWithFault(sim, "hang", viaControl), qPrintable(sim.why));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QVERIFY(c.send("FIRSTUSER"));
    QVERIFY(sim.waitForLog("recv 1 FIRSTUSER")); // it was read ...
    // Silence is the expected result, so this wait is always spent in full and is kept much
    // shorter than the usual one.
    QCOMPARE(c.read(4096, kQuietMs).kind, LineClient::Reply::Silent); // ... and never answered

    QCOMPARE(sim.control("fault none"), QByteArray("ok"));
    // The same connection is used again, which shows that the fault held back the reply but left
    // the connection open.
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::closeFault_data()
{
    addWayRows();
}

void TestLineSim::closeFault()
{
    QFETCH(bool, viaControl);
    Simulator sim;
    QVERIFY2(startWithFault(sim, "close", viaControl), qPrintable(sim.why));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QVERIFY(c.send("FIRSTUSER"));
    QCOMPARE(c.read().kind, LineClient::Reply::Closed);
    QVERIFY(sim.waitForLog("close 1"));
    // The whole log is compared to show that no send took place before the close. The list is the
    // same in both rows, so the control connection is neither numbered nor logged among the
    // clients.
    QCOMPARE(sim.logLines(), (QByteArrayList{"accept 1", "recv 1 FIRSTUSER", "close 1"}));

    QCOMPARE(sim.control("fault none"), QByteArray("ok"));
    // The old connection is gone for good, so the client has to connect anew; lifting the fault
    // affects only what comes after.
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
}

void TestLineSim::overlongFault_data()
{
    QTest::addColumn<bool>("viaControl");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("start"); // the reply it would have been

    // The rows vary the command, to show that the padding is added to whatever reply was due, be
    // it a success, a status or a refusal.
    QTest::newRow("user list") << false << QByteArray("FIRSTUSER") << QByteArray("USER alice");
    QTest::newRow("status, via control") << true << QByteArray("CHANNELSTATUS 0")
                                         << QByteArray("CHANNELSTATUS 0 - R 0 TX 0 RX 0");
    QTest::newRow("dial") << false << QByteArray("CONNECT alice") << QByteArray("OK dialing channel 0");
    QTest::newRow("refusal") << false << QByteArray("CONNECT mallory") << QByteArray("ERROR unknown user");
}

void TestLineSim::overlongFault()
{
    QFETCH(bool, viaControl);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, start);
    Simulator sim;
    QVERIFY2(startWithFault(sim, "overlong", viaControl, {"--clock-step", "0"}), qPrintable(sim.why));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QVERIFY(c.send(command));

    // Read as the remote control does: once, at most 100 bytes ...
    const LineClient::Reply first = c.read(100);
    QCOMPARE(first.kind, LineClient::Reply::Data);
    QCOMPARE(first.bytes.size(), 100);
    // The true reply comes first and unchanged, with a blank after it, so a client looking only at
    // the beginning would find it valid.
    QVERIFY2(first.bytes.startsWith(start + ' '), first.bytes.constData());
    // ... and the rest of the 150 is left waiting to be taken for the next reply.
    const LineClient::Reply rest = c.read(100);
    QCOMPARE(rest.kind, LineClient::Reply::Data);
    // No second command was sent, so these bytes can only be the tail of the first reply: 150 less
    // the 100 already taken.
    QCOMPARE(rest.bytes.size(), 50);
}

void TestLineSim::garbageFault_data()
{
    addWayRows();
}

void TestLineSim::garbageFault()
{
    QFETCH(bool, viaControl);
    Simulator sim;
    QVERIFY2(startWithFault(sim, "garbage", viaControl), qPrintable(sim.why));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    const QByteArrayList commands{"FIRSTUSER", "NEXTUSER", "CHANNELSTATUS 0", "CONNECT alice", "DISCONNECT alice"};
    QSet<QByteArray> distinct;
    // Forty rounds over five commands put each one eight times, which gives a chance hit on a
    // meaningful word room to show.
    for (int i = 0; i < 40; ++i) {
        const QByteArray reply = c.exchange(commands[i % commands.size()]);
        QVERIFY2(reply.size() >= 1 && reply.size() <= 100, reply.constData());
        // These are the words that mark a valid answer. Garbage holding one of them could pass for
        // a success or a list entry.
        for (const char *word : {"OK", "USER", "CHANNELSTATUS", "END"})
            QVERIFY2(!reply.contains(word), reply.constData());
        distinct.insert(reply);
    }
    // The same bytes every time would be a fixed wrong reply and not garbage.
    QVERIFY(distinct.size() > 1);
}

void TestLineSim::lateFault_data()
{
    addWayRows();
}

void TestLineSim::lateFault()
{
    QFETCH(bool, viaControl);
    Simulator sim;
    QVERIFY2(startWithFault(sim, "late", viaControl, {"--late-ms", "400"}), qPrintable(sim.why));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QVERIFY(c.send("FIRSTUSER"));
    // Watching for 100 ms ends well within the delay of 400. The read after it has the usual 5
    // seconds, ample for what is left of the delay.
    QCOMPARE(c.read(4096, 100).kind, LineClient::Reply::Silent);
    const LineClient::Reply r = c.read();
    QCOMPARE(r.kind, LineClient::Reply::Data);
    QCOMPARE(r.bytes, QByteArray("USER alice"));
}

// ---- control -------------------------------------------------------------

void TestLineSim::downAndUp()
{
    Simulator sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const QString socketFile = sim.socketPath();
    LineClient a;
    QVERIFY(a.connectTo(sim.nativeSocketPath()));
    QCOMPARE(a.exchange("FIRSTUSER"), QByteArray("USER alice"));

    // The control socket must outlive this, since the command to come back up is sent through it.
    QCOMPARE(sim.control("down"), QByteArray("ok"));
    // Going down also ends the connections that are already open, not just the acceptance of new
    // ones.
    QCOMPARE(a.read().kind, LineClient::Reply::Closed);
    QVERIFY(!QFile::exists(socketFile));
    LineClient b;
    QVERIFY(!b.connectTo(sim.nativeSocketPath()));

    QCOMPARE(sim.control("up"), QByteArray("ok"));
    QVERIFY(QFile::exists(socketFile));
    QVERIFY(b.connectTo(sim.nativeSocketPath()));
    QCOMPARE(b.exchange("FIRSTUSER"), QByteArray("USER alice"));

    // The answer comes once the socket is listening again, so the connect below needs no retry.
    QCOMPARE(sim.control("restart"), QByteArray("ok"));
    QCOMPARE(b.read().kind, LineClient::Reply::Closed);
    // This is connection 3: a was the first and b the second, and b's failed attempt while the
    // server was down took no number.
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    QCOMPARE(c.exchange("FIRSTUSER"), QByteArray("USER alice"));
    // Connection numbers run on across restarts.
    QVERIFY(sim.waitForLog("recv 3 FIRSTUSER"));
}

void TestLineSim::setForcesChannelState()
{
    Simulator sim;
    QVERIFY2(sim.start({"--users", "alice,bob", "--clock-step", "0"}), qPrintable(sim.error()));
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));

    // Channels as people count them; the wire's second channel is 1.
    QCOMPARE(sim.control("set 2 G bob"), QByteArray("ok"));
    QCOMPARE(c.exchange("CHANNELSTATUS 1"), QByteArray("CHANNELSTATUS 1 bob G 0 TX 0 RX 0"));
    // A state set by force counts like a dialed call, so the user is busy for the command language
    // too.
    QCOMPARE(c.exchange("CONNECT bob"), QByteArray("ERROR user busy"));
    QCOMPARE(sim.control("set 2 Y"), QByteArray("ok")); // keeps the channel's user
    QCOMPARE(c.exchange("CHANNELSTATUS 1"), QByteArray("CHANNELSTATUS 1 bob Y 0 TX 0 RX 0"));
    QVERIFY(sim.control("set 1 G bob").startsWith("error ")); // bob holds channel 2
    // R sets the channel free and drops its user, which is why the hang-up at the end finds no
    // call.
    QCOMPARE(sim.control("set 2 R"), QByteArray("ok"));
    QCOMPARE(c.exchange("CHANNELSTATUS 1"), QByteArray("CHANNELSTATUS 1 - R 0 TX 0 RX 0"));
    QCOMPARE(c.exchange("DISCONNECT bob"), QByteArray("ERROR not connected"));
}

void TestLineSim::controlErrors_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("unknown fault") << QByteArray("fault sometimes");
    QTest::newRow("fault without mode") << QByteArray("fault");
    QTest::newRow("negative refuse") << QByteArray("refuse -1");
    QTest::newRow("refuse not a number") << QByteArray("refuse many");
    QTest::newRow("channel 0") << QByteArray("set 0 G alice");
    QTest::newRow("channel 3") << QByteArray("set 3 G alice");
    QTest::newRow("unknown state") << QByteArray("set 1 X alice");
    // The comma separates names in the user list, so no listed name can contain one.
    QTest::newRow("name with a comma") << QByteArray("set 1 G al,ice");
    QTest::newRow("too many words") << QByteArray("set 1 G alice bob");
    QTest::newRow("unknown command") << QByteArray("frobnicate");
    QTest::newRow("empty line") << QByteArray("");
}

void TestLineSim::controlErrors()
{
    QFETCH(QByteArray, line);
    Simulator sim;
    QVERIFY2(sim.start({"--clock-step", "0"}), qPrintable(sim.error()));
    QVERIFY(sim.control(line).startsWith("error "));
    // Nothing took effect, and the control connection still works.
    LineClient c;
    QVERIFY(c.connectTo(sim.nativeSocketPath()));
    // Wire channel 0 is the one the rows starting with set 1 aim at, so a command half carried out
    // before its error would show here.
    QCOMPARE(c.exchange("CHANNELSTATUS 0"), QByteArray("CHANNELSTATUS 0 - R 0 TX 0 RX 0"));
    QCOMPARE(sim.control("fault none"), QByteArray("ok"));
}

namespace {

// Starts a new simulator for each run, so the clock and the random sequence begin afresh and only
// the seed can make two runs differ. An empty result means that the run never got going.
std::optional<QByteArrayList> chaosRun(const QString &seed, QString *error)
{
    Simulator sim;
    if (!sim.start({"--chaos", seed, "--clock-step", "250", "--users", "alice,bob,carol"})) {
        *error = sim.error();
        return std::nullopt;
    }
    LineClient c;
    if (!c.connectTo(sim.nativeSocketPath()))
        return std::nullopt;
    QByteArrayList replies;
    // The channels take turns, 60 requests each. At 250 ms a request the run covers 30 seconds of
    // virtual time, however long it really takes.
    for (int i = 0; i < 120; ++i)
        replies << c.exchange("CHANNELSTATUS " + QByteArray::number(i % 2));
    return replies;
}

} // namespace

void TestLineSim::chaosIsReproducible()
{
    QString error;
    const auto first = chaosRun(QStringLiteral("7"), &error);
    // The result must be checked before it is dereferenced further down.
    QVERIFY2(first, qPrintable(error));
    const auto again = chaosRun(QStringLiteral("7"), &error);
    QVERIFY2(again, qPrintable(error));
    const auto other = chaosRun(QStringLiteral("8"), &error);
    QVERIFY2(other, qPrintable(error));

    QCOMPARE(*again, *first);
    QVERIFY(*other != *first);

    QSet<QByteArray> states;
    for (const QByteArray &reply : *first) {
        const QByteArrayList w = wordsOf(reply);
        QCOMPARE(w.size(), 9);
        // Word 3 is the state and word 2 the user. Whatever chaos does, the two must agree: a dash
        // with R, a listed name otherwise.
        states.insert(w[3]);
        if (w[3] == "R")
            QCOMPARE(w[2], QByteArray("-"));
        else
            QVERIFY2(QByteArrayList({"alice", "bob", "carol"}).contains(w[2]), reply.constData());
    }
    // All three states must turn up within the 120 replies, or the run would have shown too little
    // change to prove anything by being repeatable.
    QCOMPARE(states, (QSet<QByteArray>{"G", "Y", "R"}));
}

// A core application is enough for processes and sockets, so the test runs without a display. The
// generated file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestLineSim)
#include "tst_linesim.moc"
