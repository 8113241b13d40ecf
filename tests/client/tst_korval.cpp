// The command client: word splitting, every reply case, and exchanges over a
// real Unix socket against servers that misbehave, in both ways a transport
// can wait: inside the call, and in the event loop.

#include "Finish.h"
#include "FloodingServer.h"
#include "IntText.h"
#include "KORVAL.h"
#include "ScriptedServer.h"
#include "TestFiles.h"
#include "Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using korval::TPipeWaits;

namespace {

// Replies from a script, writes into a record: the protocol logic without a
// socket. Each write lets the next reply of the script come, in one piece; an
// empty entry is a reply that never comes.
class FakeTransport : public korval::TPipeTransport
{
public:
    struct Script
    {
        std::deque<QByteArray> replies;
        QByteArrayList written;
        bool writesFail = false;
        int opens = 0;
    };
    explicit FakeTransport(Script &script)
        : FScript(script)
    {
    }
    QCoro::Task<bool> Open(QByteArray) override
    {
        ++FScript.opens;
        FArrived.clear();
        co_return true;
    }
    QCoro::Task<bool> Write(QByteArray bytes) override
    {
        FScript.written.append(bytes);
        if (FScript.writesFail)
            co_return false;
        if (!FScript.replies.empty()) {
            FArrived += FScript.replies.front();
            FScript.replies.pop_front();
        }
        co_return true;
    }
    QCoro::Task<korval::TPipeRead> Read(qsizetype max, Clock::time_point) override
    {
        if (FArrived.isEmpty())
            co_return korval::TPipeRead{korval::TPipeRead::TimedOut, {}};
        const QByteArray piece = FArrived.left(max);
        FArrived.remove(0, piece.size());
        co_return korval::TPipeRead{korval::TPipeRead::Bytes, piece};
    }
    korval::TPipeLeftover DropLeftover() override
    {
        const bool any = !FArrived.isEmpty();
        FArrived.clear();
        return any ? korval::TPipeLeftover::Dropped : korval::TPipeLeftover::None;
    }
    void Close() override {}
    void Abandon() override {}
    void SetWaits(TPipeWaits) override {}
    std::chrono::milliseconds Timeout() const override { return 1000ms; }
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    Script &FScript;
    QByteArray FArrived;
};

// Runs an operation to its end and passes on what it threw.
template<typename T>
T Run(QCoro::Task<T> task)
{
    return korval::Finish(std::move(task));
}

std::unique_ptr<TKorval> scriptedClient(FakeTransport::Script &script)
{
    auto client = std::make_unique<TKorval>(std::make_unique<FakeTransport>(script));
    Run(client->OpenPipe("fake"));
    return client;
}

// A row for one wait mode, "blocking: name" or "event loop: name", its first
// column "waits".
QTestData &modeRow(TPipeWaits waits, const char *name = nullptr)
{
    const char *mode = waits == TPipeWaits::Blocking ? "blocking" : "event loop";
    return (name ? QTest::addRow("%s: %s", mode, name) : QTest::newRow(mode)) << waits;
}

constexpr TPipeWaits BothModes[] = {TPipeWaits::Blocking, TPipeWaits::EventLoop};

void addModeRows()
{
    QTest::addColumn<TPipeWaits>("waits");
    for (const TPipeWaits waits : BothModes)
        modeRow(waits);
}

std::unique_ptr<TKorval> socketClient(TPipeWaits waits, std::chrono::milliseconds timeout = 1000ms)
{
    return std::make_unique<TKorval>(korval::MakePipeTransport(waits, timeout));
}

// A listening socket the test drives itself, for what the scripted server
// cannot do: keep a connection whose reading side is shut.
class StopsReadingServer
{
public:
    explicit StopsReadingServer(const QByteArray &path)
        : FPath(path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(FListen, 4) != 0) {
            ::close(FListen);
            FListen = -1;
        }
    }
    ~StopsReadingServer()
    {
        for (int fd : {FClient, FListen})
            if (fd >= 0)
                ::close(fd);
        ::unlink(FPath.constData());
    }
    // After the client has connected: take it, and stop reading from it.
    bool acceptAndStopReading()
    {
        FClient = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        return FClient >= 0 && ::shutdown(FClient, SHUT_RD) == 0;
    }

private:
    QByteArray FPath;
    int FListen = -1;
    int FClient = -1;
};

} // namespace

class TestKorval : public QObject
{
    Q_OBJECT

private slots:
    // The protocol, against scripted replies.
    void getWord_data();
    void getWord();

    void closedClientSendsNothing();
    void failedWriteIsNoExchange();
    void replyEndsAtZeroByte();

    void dialAndHangup_data();
    void dialAndHangup();

    void channelStatus_data();
    void channelStatus();
    void channelStatusConversionError_data();
    void channelStatusConversionError();
    void badStatusShowsControlBytes();

    void users_data();
    void users();
    void usersWithinBudget_data();
    void usersWithinBudget();

    // Over a real socket, in both wait modes.
    void openFails_data();
    void openFails();
    void exchangeOverSocket_data();
    void exchangeOverSocket();
    void bytesTravelUnchanged_data() { addModeRows(); }
    void bytesTravelUnchanged();
    void hungServerTimesOut_data() { addModeRows(); }
    void hungServerTimesOut();
    void fullBacklogGivesUpAtTimeOut_data() { addModeRows(); }
    void fullBacklogGivesUpAtTimeOut();
    void serverGoneMidExchange_data();
    void serverGoneMidExchange();
    void replyLengthLimit_data();
    void replyLengthLimit();
    void lateReplyIsNotTakenForTheNext_data() { addModeRows(); }
    void lateReplyIsNotTakenForTheNext();
    void abandonedWaitsEndAtOnce_data();
    void abandonedWaitsEndAtOnce();

    void judgeReply_data();
    void judgeReply();
    void repliesInPieces_data();
    void repliesInPieces();
    void pieceThatLooksWholeIsCaught_data() { addModeRows(); }
    void pieceThatLooksWholeIsCaught();
    void owedReplyTakenBeforeTheNext_data();
    void owedReplyTakenBeforeTheNext();
    void floodBetweenExchangesIsNotKept_data() { addModeRows(); }
    void floodBetweenExchangesIsNotKept();

private:
    QTemporaryDir FDir;
    QString socketPath(const char *name) const { return FDir.filePath(QString::fromLatin1(name)); }
    QByteArray nativePath(const char *name) const { return QFile::encodeName(socketPath(name)); }
};

void TestKorval::getWord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("user 1") << QByteArray("USER alice") << 1 << QByteArray("USER");
    QTest::newRow("user 2") << QByteArray("USER alice") << 2 << QByteArray("alice");
    QTest::newRow("user 3 empty") << QByteArray("USER alice") << 3 << QByteArray();
    QTest::newRow("two blanks 2") << QByteArray("USER  alice") << 2 << QByteArray("alice");
    QTest::newRow("two blanks 3") << QByteArray("USER  alice") << 3 << QByteArray();
    QTest::newRow("leading blank 1") << QByteArray(" USER alice") << 1 << QByteArray();
    QTest::newRow("leading blank 2") << QByteArray(" USER alice") << 2 << QByteArray("USER");
    QTest::newRow("leading blank 3") << QByteArray(" USER alice") << 3 << QByteArray("alice");
    QTest::newRow("tab joins") << QByteArray("USER\talice") << 1 << QByteArray("USER\talice");
    QTest::newRow("tab joins 2") << QByteArray("USER\talice") << 2 << QByteArray();
    QTest::newRow("trailing line end trimmed") << QByteArray("USER alice\r\n") << 2 << QByteArray("alice");
    QTest::newRow("n zero") << QByteArray("USER alice") << 0 << QByteArray();
    QTest::newRow("n negative") << QByteArray("USER alice") << -3 << QByteArray();
    QTest::newRow("empty text") << QByteArray() << 1 << QByteArray();
    QTest::newRow("blanks only") << QByteArray("    ") << 1 << QByteArray();
    QTest::newRow("blanks only 2") << QByteArray("    ") << 2 << QByteArray();
    QTest::newRow("ninth word") << QByteArray("CHANNELSTATUS 0 bob G 512 x 640 y 90") << 9 << QByteArray("90");
    QTest::newRow("high bytes kept") << QByteArray("USER J\xf6rg\x80") << 2 << QByteArray("J\xf6rg\x80");
}

void TestKorval::getWord()
{
    QFETCH(QByteArray, text);
    QFETCH(int, n);
    QFETCH(QByteArray, word);
    QCOMPARE(TKorval::GetWord(text, n), word);
}

void TestKorval::closedClientSendsNothing()
{
    FakeTransport::Script script;
    script.replies = {"OK", "USER a", "CHANNELSTATUS 0 a G 1 x 2 y 3"};
    TKorval client(std::make_unique<FakeTransport>(script));

    QVERIFY(!Run(client.SendCommand("NEXTUSER")));
    QVERIFY(!Run(client.ReadReply()));
    QVERIFY(!Run(client.Dial("a")));
    QVERIFY(!Run(client.Hangup("a")));
    QVERIFY(!Run(client.GetUsers()));
    QVERIFY(!Run(client.GetChannelStatus(0)));
    QVERIFY(script.written.isEmpty());

    QVERIFY(Run(client.OpenPipe("fake")));
    client.ClosePipe();
    QVERIFY(!client.IsOpen());
    QVERIFY(!Run(client.Dial("a")));
    QVERIFY(script.written.isEmpty());
    QCOMPARE(script.replies.size(), std::size_t(3));
}

void TestKorval::failedWriteIsNoExchange()
{
    FakeTransport::Script script;
    script.replies = {"OK"};
    script.writesFail = true;
    auto client = scriptedClient(script);
    QVERIFY(!Run(client->Dial("alice")));
    QCOMPARE(script.replies.size(), std::size_t(1)); // no read was tried
    QVERIFY(client->IsOpen());                        // closing is the caller's decision
}

void TestKorval::replyEndsAtZeroByte()
{
    FakeTransport::Script script;
    script.replies = {QByteArray("OK\0garbage", 10), QByteArray(100, 'x'), QByteArray("\0OK", 3)};
    auto client = scriptedClient(script);
    const auto exchange = [&] {
        return Run(client->SendCommand("CONNECT a")) ? Run(client->ReadReply()) : std::nullopt;
    };
    QCOMPARE(exchange(), QByteArray("OK"));
    QCOMPARE(exchange(), QByteArray(100, 'x'));
    QCOMPARE(exchange(), QByteArray("")); // a reply, with nothing before its zero byte
    QCOMPARE(script.opens, 1);
}

void TestKorval::dialAndHangup_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the read fails
    QTest::addColumn<bool>("accepted");

    QTest::newRow("OK") << QByteArray("OK") << true;
    QTest::newRow("OK inside text") << QByteArray("dialing...OK.") << true;
    QTest::newRow("OK behind refusal") << QByteArray("REFUSED NOTOK") << true;
    QTest::newRow("OK behind a zero byte") << QByteArray("ERROR\0OK", 8) << false;
    QTest::newRow("lower case") << QByteArray("ok") << false;
    QTest::newRow("mixed case") << QByteArray("Ok") << false;
    QTest::newRow("refusal") << QByteArray("ERROR busy") << false;
    QTest::newRow("no reply") << QByteArray() << false;
}

void TestKorval::dialAndHangup()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);

    FakeTransport::Script script;
    script.replies = {reply, reply};
    auto client = scriptedClient(script);
    QCOMPARE(Run(client->Dial("alice")), accepted);
    QCOMPARE(Run(client->Hangup("alice")), accepted);
    // Nothing appended: no line end, no zero byte.
    QCOMPARE(script.written, (QByteArrayList{"CONNECT alice", "DISCONNECT alice"}));
}

void TestKorval::channelStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<char>("state");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("seconds");

    QTest::newRow("nine words") << QByteArray("CHANNELSTATUS 1 bob Green 512 x 640 y 90") << true << QByteArray("bob") << 'G'
                                << 512 << 640 << 90;
    QTest::newRow("further words unread") << QByteArray("CHANNELSTATUS 1 bob Y 0 x 0 y 0 tail words") << true
                                          << QByteArray("bob") << 'Y' << 0 << 0 << 0;
    QTest::newRow("hex and sign") << QByteArray("CHANNELSTATUS 1 - R $200 x 0x280 y -1") << true << QByteArray("-") << 'R'
                                  << 512 << 640 << -1;
    QTest::newRow("int32 edges") << QByteArray("CHANNELSTATUS 1 a g 2147483647 x -2147483648 y 0") << true << QByteArray("a")
                                 << 'g' << 2147483647 << int(-2147483647 - 1) << 0;
    QTest::newRow("ended by a zero byte") << QByteArray("CHANNELSTATUS 1 a G 1 x 2 y 3\0junk", 34) << true
                                          << QByteArray("a") << 'G' << 1 << 2 << 3;
    // Replies that do not answer the request are no status, never data.
    QTest::newRow("the other channel") << QByteArray("CHANNELSTATUS 0 a G 1 x 2 y 3") << false << QByteArray() << '\0'
                                       << 0 << 0 << 0;
    QTest::newRow("another channel word") << QByteArray("CHANNELSTATUS 10 a G 1 x 2 y 3") << false << QByteArray()
                                          << '\0' << 0 << 0 << 0;
    QTest::newRow("short, never finished") << QByteArray("CHANNELSTATUS 1 a G 1 x 2") << false << QByteArray() << '\0'
                                           << 0 << 0 << 0;
    QTest::newRow("first word differs") << QByteArray("CHANNELSTATUS: 0 a G 1 x 2 y 3") << false << QByteArray() << '\0' << 0
                                        << 0 << 0;
    QTest::newRow("leading blank") << QByteArray(" CHANNELSTATUS 0 a G 1 x 2 y 3") << false << QByteArray() << '\0' << 0
                                   << 0 << 0;
    QTest::newRow("lower case") << QByteArray("channelstatus 0 a G 1 x 2 y 3") << false << QByteArray() << '\0' << 0 << 0
                                << 0;
    QTest::newRow("no reply") << QByteArray() << false << QByteArray() << '\0' << 0 << 0 << 0;
}

void TestKorval::channelStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, answered);

    FakeTransport::Script script;
    script.replies = {reply};
    auto client = scriptedClient(script);
    const std::optional<TChannelStatus> status = Run(client->GetChannelStatus(1));
    QCOMPARE(script.written, QByteArrayList{"CHANNELSTATUS 1"});
    QCOMPARE(status.has_value(), answered);
    if (!answered)
        return;
    QTEST(status->User, "user");
    QTEST(status->State.Letter(), "state");
    QTEST(int(status->BytesSent), "sent");
    QTEST(int(status->BytesReceived), "received");
    QFETCH(int, seconds);
    QCOMPARE(status->OnlineTime, seconds / 86400.0);
}

void TestKorval::channelStatusConversionError_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("named"); // the word the error quotes

    // Short replies are ended by a zero byte: without one, the rest of the
    // words could still come (channelStatus, "short, never finished").
    QTest::newRow("eight words") << QByteArray("CHANNELSTATUS 0 a G 1 x 2 y\0", 28) << QByteArray("''");
    QTest::newRow("letters for seconds") << QByteArray("CHANNELSTATUS 0 a G 1 x 2 y ninety") << QByteArray("'ninety'");
    QTest::newRow("alone") << QByteArray("CHANNELSTATUS\0", 14) << QByteArray("''");
    QTest::newRow("sent too big") << QByteArray("CHANNELSTATUS 0 a G 2147483648 x 2 y 3") << QByteArray("'2147483648'");
    QTest::newRow("received fraction") << QByteArray("CHANNELSTATUS 0 a G 1 x 2.5 y 3") << QByteArray("'2.5'");
    // Several bad words: the online time is converted first, then received, then sent.
    QTest::newRow("all three bad") << QByteArray("CHANNELSTATUS 0 a G tx x rx y time") << QByteArray("'time'");
    QTest::newRow("received and sent bad") << QByteArray("CHANNELSTATUS 0 a G tx x rx y 3") << QByteArray("'rx'");
    QTest::newRow("sent and time bad") << QByteArray("CHANNELSTATUS 0 a G tx x 2 y time") << QByteArray("'time'");
}

void TestKorval::channelStatusConversionError()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, named);
    FakeTransport::Script script;
    script.replies = {reply};
    auto client = scriptedClient(script);
    try {
        Run(client->GetChannelStatus(0));
        QFAIL("no conversion error");
    } catch (const korval::EBadStatus &e) {
        QVERIFY2(e.Detail.startsWith(named + " is not"), e.what());
        QCOMPARE(e.Channel, 0);
        QCOMPARE(e.Command, QByteArray("CHANNELSTATUS 0"));
        // The box says which channel as people count it, what was asked and
        // what came, up to the zero byte that ended it.
        const QByteArray said(e.what());
        QVERIFY2(said.startsWith("Channel 1: "), e.what());
        QVERIFY2(said.contains("\"CHANNELSTATUS 0\""), e.what());
        const qsizetype zero = reply.indexOf('\0');
        const QByteArray text = zero < 0 ? reply : reply.left(zero);
        QVERIFY2(said.contains('"' + korval::VisibleReply(text) + '"'), e.what());
        QVERIFY2(said.contains(named), e.what());
    }
}

void TestKorval::badStatusShowsControlBytes()
{
    // A reply's control bytes must not reach a terminal or the box as such.
    FakeTransport::Script script;
    script.replies = {QByteArray("CHANNELSTATUS 1 a\tb G 1 x 2 y \x1b[2J")};
    auto client = scriptedClient(script);
    try {
        Run(client->GetChannelStatus(1));
        QFAIL("no conversion error");
    } catch (const korval::EBadStatus &e) {
        const QByteArray said(e.what());
        QVERIFY2(said.startsWith("Channel 2: "), e.what());
        QVERIFY2(said.contains("a\\x09b") && said.contains("\\x1b[2J"), e.what());
        QVERIFY2(!said.contains('\x1b') && !said.contains('\t'), e.what());
    }
}

void TestKorval::users_data()
{
    QTest::addColumn<QByteArrayList>("replies"); // an empty entry is a failed exchange
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<int>("exchanges");

    QTest::newRow("two names") << QByteArrayList{"USER alice", "USER bob", "END"} << true << QByteArrayList{"alice", "bob"}
                               << true << 3;
    QTest::newRow("server order kept") << QByteArrayList{"USER zed", "USER Amy", "END"} << true
                                       << QByteArrayList{"zed", "Amy"} << true << 3;
    QTest::newRow("name ends at blank") << QByteArrayList{"USER John Smith", "END"} << true << QByteArrayList{"John"}
                                        << true << 2;
    // A user reply names someone: "USER" alone is no answer, and never an
    // empty line in the list.
    QTest::newRow("first without name") << QByteArrayList{"USER", "USER bob", "END"} << false << QByteArrayList{}
                                        << false << 1;
    QTest::newRow("first without name, zero byte") << QByteArrayList{QByteArray("USER\0", 5), "END"} << false
                                                   << QByteArrayList{} << false << 1;
    QTest::newRow("later without name") << QByteArrayList{"USER a", "USER "} << true << QByteArrayList{"a"} << false
                                        << 2;
    // A reply that is no user reply is passed over; it may be a late piece
    // of the one before, so the list is asked for once more, whole.
    QTest::newRow("non-user reply skipped")
        << QByteArrayList{"USER a", "BUSY retry", "USER b", "END", "USER a", "USER b", "END"} << true
        << QByteArrayList{"a", "b"} << true << 7;
    QTest::newRow("first not USER") << QByteArrayList{"ERROR x"} << false << QByteArrayList{} << false << 1;
    // One word alone ends the list: a server with no users has answered.
    QTest::newRow("no users") << QByteArrayList{"END"} << true << QByteArrayList{} << true << 1;
    QTest::newRow("no users, zero byte") << QByteArrayList{QByteArray("END\0junk", 8)} << true << QByteArrayList{}
                                         << true << 1;
    QTest::newRow("first fails") << QByteArrayList{QByteArray()} << false << QByteArrayList{} << false << 1;
    // A failed exchange after the first reply: the names so far, not whole.
    QTest::newRow("fails mid-list") << QByteArrayList{"USER a", "USER b", QByteArray()} << true
                                    << QByteArrayList{"a", "b"} << false << 3;
}

void TestKorval::users()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, listed);
    QFETCH(int, exchanges);

    FakeTransport::Script script;
    script.replies.assign(replies.begin(), replies.end());
    auto client = scriptedClient(script);
    const std::optional<TUserListing> listing = Run(client->GetUsers());
    QCOMPARE(listing.has_value(), listed);
    if (listing) {
        QTEST(listing->Names, "names");
        QTEST(listing->Whole, "whole");
    }
    QCOMPARE(script.written.size(), exchanges);
    QCOMPARE(script.written.first(), QByteArray("FIRSTUSER"));
    QCOMPARE(script.written.count("FIRSTUSER") + script.written.count("NEXTUSER"), exchanges);
}

void TestKorval::usersWithinBudget_data()
{
    QTest::addColumn<QByteArray>("next");   // every reply to NEXTUSER
    QTest::addColumn<int>("delayMs");       // each one this late
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("maxNextUser");   // NEXTUSER sent at most

    // Names without end, and replies that are passed over without end: the
    // rounds run out.
    QTest::newRow("names forever") << QByteArray("USER again") << 0 << 60000 << 50 << 50;
    QTest::newRow("passed over forever") << QByteArray("ERROR unknown command") << 0 << 60000 << 50 << 50;
    // Each answer in time, yet the list takes longer than the whole budget.
    QTest::newRow("slow names") << QByteArray("USER again") << 150 << 600 << 1000 << 6;
    // One answer that never comes: the budget ends the wait too.
    QTest::newRow("silent") << QByteArray() << 0 << 600 << 1000 << 1;
}

void TestKorval::usersWithinBudget()
{
    QFETCH(QByteArray, next);
    QFETCH(int, delayMs);
    QFETCH(int, budgetMs);
    QFETCH(int, rounds);
    QFETCH(int, maxNextUser);
    ScriptedServer server(socketPath("endless"), [next, delayMs](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice");
        return next.isEmpty() ? ScriptedServer::silent() : ScriptedServer::reply(next, delayMs);
    });
    // Each exchange may take longer than the whole budget: the budget
    // bounds the listing, not only each reply.
    auto client = socketClient(TPipeWaits::EventLoop, 5000ms);
    client->SetListingBudget(std::chrono::milliseconds(budgetMs), rounds);
    QVERIFY(Run(client->OpenPipe(nativePath("endless"))));
    QElapsedTimer clock;
    clock.start();
    const std::optional<TUserListing> listing = Run(client->GetUsers());
    QVERIFY2(clock.elapsed() < budgetMs + 2000, "the listing outran its budget");
    QVERIFY(listing);
    QVERIFY(listing->OverBudget);
    QVERIFY(!listing->Whole);
    const qsizetype sent = server.received().count("NEXTUSER");
    QVERIFY2(sent >= 1 && sent <= maxNextUser, QByteArray::number(sent).constData());
    QCOMPARE(server.received().count("FIRSTUSER"), 1); // not asked again past the budget
}

void TestKorval::openFails_data()
{
    using F = korval::TOpenFailure;
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<QByteArray>("path"); // "@dead", "@file", "@closed": made by the test
    QTest::addColumn<F::TReason>("reason");
    for (const TPipeWaits waits : BothModes) {
        modeRow(waits, "no such socket") << nativePath("absent") << F::NoSuchFile;
        modeRow(waits, "folder on the way missing") << nativePath("absent/line.sock") << F::NoSuchFile;
        modeRow(waits, "empty") << QByteArray() << F::BadPath;
        modeRow(waits, "zero byte inside") << nativePath("open") + QByteArray("\0x", 2) << F::BadPath;
        modeRow(waits, "too long") << QByteArray("/tmp/") + QByteArray(200, 'a') << F::BadPath;
        modeRow(waits, "default Windows name") << QByteArray("\\pipe\\korval.cmd") << F::NoSuchFile;
        // A file or a folder refuses a connection as a dead socket does.
        modeRow(waits, "a folder") << QFile::encodeName(FDir.path()) << F::NotASocket;
        modeRow(waits, "a regular file") << QByteArray("@file") << F::NotASocket;
        modeRow(waits, "a socket nobody listens on") << QByteArray("@dead") << F::Refused;
        modeRow(waits, "a socket in a closed folder") << QByteArray("@closed") << F::PermissionDenied;
    }
}

void TestKorval::openFails()
{
    QFETCH(TPipeWaits, waits);
    QFETCH(QByteArray, path);
    QFETCH(korval::TOpenFailure::TReason, reason);
    ScriptedServer server(socketPath("open"), [](const QByteArray &) { return ScriptedServer::reply("OK"); });
    QTemporaryDir dir;
    std::unique_ptr<ScriptedServer> closedServer;
    const QString closed = dir.filePath(QStringLiteral("closed"));
    // Opened again before its server goes, so that it can remove its socket.
    const auto reopen = qScopeGuard(
        [&] { QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    if (path == "@file") {
        path = QFile::encodeName(dir.filePath(QStringLiteral("file")));
        QVERIFY(testfiles::Write(QFile::decodeName(path), "no socket"));
    } else if (path == "@dead") {
        path = QFile::encodeName(dir.filePath(QStringLiteral("dead.sock")));
        QVERIFY(testfiles::DeadSocket(path));
    } else if (path == "@closed") {
        if (::geteuid() == 0)
            QSKIP("root may search any folder, so no permission is ever denied");
        QVERIFY(QDir().mkpath(closed));
        closedServer = std::make_unique<ScriptedServer>(closed + QStringLiteral("/line.sock"),
                                                        [](const QByteArray &) { return ScriptedServer::reply("OK"); });
        QVERIFY(closedServer->isListening());
        QVERIFY(QFile::setPermissions(closed, {}));
        path = QFile::encodeName(closed + QStringLiteral("/line.sock"));
    }
    auto client = socketClient(waits);
    QVERIFY(!Run(client->OpenPipe(path)));
    QVERIFY(!client->IsOpen());
    QCOMPARE(client->OpenFailure().Reason, reason);
    QVERIFY(!korval::OpenFailureText(client->OpenFailure()).isEmpty());
    QVERIFY(!Run(client->Dial("a")));
    QVERIFY(server.received().isEmpty());
    if (closedServer)
        QVERIFY(closedServer->received().isEmpty());
}

void TestKorval::exchangeOverSocket_data()
{
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<int>("delayMs");
    // The window takes a reply that comes within a moment on the spot, and
    // waits in the event loop for a later one.
    for (const TPipeWaits waits : BothModes) {
        modeRow(waits, "replies at once") << 0;
        modeRow(waits, "replies after 30 ms") << 30;
    }
}

void TestKorval::exchangeOverSocket()
{
    QFETCH(TPipeWaits, waits);
    QFETCH(int, delayMs);
    ScriptedServer server(socketPath("ok"), [delayMs](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice", delayMs);
        if (command == "NEXTUSER")
            return ScriptedServer::reply("END", delayMs);
        if (command.startsWith("CHANNELSTATUS"))
            return ScriptedServer::reply("CHANNELSTATUS 0 alice G 512 TX 640 RX 90", delayMs);
        return ScriptedServer::reply("OK", delayMs);
    });
    auto client = socketClient(waits);
    QVERIFY(Run(client->OpenPipe(nativePath("ok"))));
    const std::optional<TUserListing> users = Run(client->GetUsers());
    QVERIFY(users);
    QCOMPARE(users->Names, QByteArrayList{"alice"});
    QVERIFY(users->Whole);
    const std::optional<TChannelStatus> status = Run(client->GetChannelStatus(0));
    QVERIFY(status);
    QCOMPARE(status->User, QByteArray("alice"));
    QCOMPARE(status->State, korval::TChannelState::Online());
    QCOMPARE(status->BytesSent, 512);
    QCOMPARE(status->BytesReceived, 640);
    QCOMPARE(status->OnlineTime, 90 / 86400.0);
    QVERIFY(Run(client->Dial("alice")));
    QCOMPARE(server.received(), (QByteArrayList{"FIRSTUSER", "NEXTUSER", "CHANNELSTATUS 0", "CONNECT alice"}));
    QCOMPARE(server.connections(), 1);
}

void TestKorval::bytesTravelUnchanged()
{
    QFETCH(TPipeWaits, waits);
    // A socket whose name is not UTF-8 (Latin-1 "café"): any decoding and
    // encoding of the path on the way would name another file.
    const QByteArray name("J\xf6rg\x80\xff\xa0z");
    ScriptedServer server(socketPath("plain"), [name](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER " + name);
        if (command == "NEXTUSER")
            return ScriptedServer::reply("END");
        return ScriptedServer::reply("OK");
    });
    QVERIFY(server.isListening());
    const QByteArray path = QFile::encodeName(FDir.path()) + "/caf\xe9.sock";
    QCOMPARE(::rename(nativePath("plain").constData(), path.constData()), 0);
    const auto removeSocket = qScopeGuard([&] { ::unlink(path.constData()); });

    auto client = socketClient(waits);
    QVERIFY2(Run(client->OpenPipe(path)), "the path's bytes did not reach the socket unchanged");
    const std::optional<TUserListing> users = Run(client->GetUsers());
    QVERIFY(users);
    QCOMPARE(users->Names, QByteArrayList{name});
    QVERIFY(Run(client->Dial(users->Names.first())));
    QVERIFY(Run(client->Hangup(users->Names.first())));
    QCOMPARE(server.received(), (QByteArrayList{"FIRSTUSER", "NEXTUSER", "CONNECT " + name, "DISCONNECT " + name}));
}

void TestKorval::hungServerTimesOut()
{
    QFETCH(TPipeWaits, waits);
    ScriptedServer server(socketPath("hung"), [](const QByteArray &) { return ScriptedServer::silent(); });
    auto client = socketClient(waits, 300ms);
    QVERIFY(Run(client->OpenPipe(nativePath("hung"))));

    // What else the program has to do goes on while it waits, or not at all.
    int ticks = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, [&ticks] { ++ticks; });
    other.start(10ms);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<bool> dial = client->Dial("alice");
    const bool finishedInCall = dial.isReady();
    QVERIFY(!Run(std::move(dial)));
    const qint64 waited = clock.elapsed();
    other.stop();

    if (waits == TPipeWaits::Blocking) {
        QVERIFY(finishedInCall);
        QCOMPARE(ticks, 0);
    } else {
        QVERIFY(!finishedInCall);
        QVERIFY2(ticks > 0, "the event loop did not run while the exchange waited");
    }
    QVERIFY2(waited >= 250, "it did not wait for an answer");
    QVERIFY2(waited < 3000, "it did not give up at the time-out");
    QVERIFY(client->IsOpen()); // a failed exchange leaves closing to the caller
}

void TestKorval::fullBacklogGivesUpAtTimeOut()
{
    QFETCH(TPipeWaits, waits);
    ScriptedServer server(socketPath("full"), {}, /*acceptConnections=*/false);
    QVERIFY(server.isListening());
    // The queue of a server that takes no connections fills after a few.
    std::vector<std::unique_ptr<TKorval>> clients;
    qint64 waited = -1;
    for (int i = 0; i < 4 && waited < 0; ++i) {
        clients.push_back(socketClient(waits, 300ms));
        QElapsedTimer clock;
        clock.start();
        if (!Run(clients.back()->OpenPipe(nativePath("full"))))
            waited = clock.elapsed();
    }
    QVERIFY2(waited >= 0, "every connection was queued");
    QCOMPARE(clients.back()->OpenFailure().Reason, korval::TOpenFailure::NoAnswer);
    QVERIFY2(waited >= 250, "it gave up before the time-out: room might have come");
    QVERIFY2(waited < 3000, "it did not give up at the time-out");
}

void TestKorval::serverGoneMidExchange_data()
{
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<bool>("stopsReading"); // else it closes the connection on the command
    for (const TPipeWaits waits : BothModes) {
        modeRow(waits, "closes") << false;
        modeRow(waits, "stops reading") << true;
    }
}

void TestKorval::serverGoneMidExchange()
{
    QFETCH(TPipeWaits, waits);
    QFETCH(bool, stopsReading);
    // A write to a socket whose reader has gone raises SIGPIPE unless the
    // client prevents it. Whatever the process has set for the signal (here
    // the default action, which ends it), the exchange only fails.
    const auto oldAction = std::signal(SIGPIPE, SIG_DFL);
    const auto restore = qScopeGuard([oldAction] { std::signal(SIGPIPE, oldAction); });

    std::optional<ScriptedServer> closes;
    std::optional<StopsReadingServer> stopped;
    if (stopsReading)
        stopped.emplace(nativePath("gone"));
    else
        closes.emplace(socketPath("gone"), [](const QByteArray &) { return ScriptedServer::close(); });

    auto client = socketClient(waits);
    QVERIFY(Run(client->OpenPipe(nativePath("gone"))));
    if (stopped)
        QVERIFY(stopped->acceptAndStopReading());
    QVERIFY(!Run(client->Dial("alice")));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!Run(client->Hangup("alice")));
    QVERIFY(!Run(client->GetUsers()));
    QVERIFY(!Run(client->GetChannelStatus(0)));
}

void TestKorval::replyLengthLimit_data()
{
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    for (const TPipeWaits waits : BothModes) {
        modeRow(waits, "100 bytes") << 100 << true;
        modeRow(waits, "101 bytes") << 101 << false;
        modeRow(waits, "5000 bytes") << 5000 << false;
    }
}

void TestKorval::replyLengthLimit()
{
    QFETCH(TPipeWaits, waits);
    QFETCH(int, length);
    QFETCH(bool, taken);
    // "OK" at the start and at the end: a client that cut the reply short
    // would accept the dial, one that kept the rest the hang-up.
    const QByteArray reply = "OK" + QByteArray(length - 4, 'x') + "OK";
    ScriptedServer server(socketPath("long"), [reply](const QByteArray &command) {
        if (command.startsWith("CONNECT"))
            return ScriptedServer::reply(reply);
        return ScriptedServer::reply("ERROR not connected");
    });
    auto client = socketClient(waits);
    QVERIFY(Run(client->OpenPipe(nativePath("long"))));
    QCOMPARE(Run(client->Dial("alice")), taken);
    QVERIFY(!Run(client->Hangup("alice")));
    QCOMPARE(server.received(), (QByteArrayList{"CONNECT alice", "DISCONNECT alice"}));
}

void TestKorval::lateReplyIsNotTakenForTheNext()
{
    QFETCH(TPipeWaits, waits);
    ScriptedServer server(socketPath("late"), [](const QByteArray &command) {
        if (command.startsWith("CONNECT"))
            return ScriptedServer::reply("OK dialing", 400);
        return ScriptedServer::reply("ERROR not connected");
    });
    auto client = socketClient(waits, 150ms);
    QVERIFY(Run(client->OpenPipe(nativePath("late"))));
    QVERIFY(!Run(client->Dial("alice"))); // timed out; "OK dialing" comes later
    QTest::qWait(500);
    QVERIFY(!Run(client->Hangup("alice"))); // must see its own refusal, not the late OK
    QCOMPARE(server.received(), (QByteArrayList{"CONNECT alice", "DISCONNECT alice"}));
}

void TestKorval::abandonedWaitsEndAtOnce_data()
{
    // Only waits in the event loop can be abandoned: the program is ending.
    QTest::addColumn<bool>("whileConnecting"); // else while waiting for a reply
    QTest::newRow("waiting for a reply") << false;
    QTest::newRow("waiting for room to connect") << true;
}

void TestKorval::abandonedWaitsEndAtOnce()
{
    QFETCH(bool, whileConnecting);
    // It answers nothing but the last hang-up.
    ScriptedServer server(socketPath("abandon"), [](const QByteArray &command) {
        return command == "DISCONNECT bob" ? ScriptedServer::reply("OK") : ScriptedServer::silent();
    });
    // Its queue fills with a few connections it never takes.
    ScriptedServer full(socketPath("full"), {}, /*acceptConnections=*/false);
    std::vector<std::unique_ptr<TKorval>> queued;
    if (whileConnecting)
        for (int i = 0; i < 4; ++i) {
            queued.push_back(socketClient(TPipeWaits::Blocking, 50ms));
            if (!Run(queued.back()->OpenPipe(nativePath("full"))))
                break;
        }

    auto client = socketClient(TPipeWaits::EventLoop, 5000ms);
    if (!whileConnecting)
        QVERIFY(Run(client->OpenPipe(nativePath("abandon"))));
    QElapsedTimer clock;
    QTimer::singleShot(100ms, [&] {
        clock.start();
        client->Abandon();
    });
    if (whileConnecting)
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->OpenPipe(nativePath("full"))));
    else
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->Dial("alice")));
    QVERIFY2(clock.isValid() && clock.elapsed() < 2500, "the wait did not end when it was abandoned");

    // Every later wait ends the same way, at once, and nothing more goes out.
    clock.restart();
    if (whileConnecting) {
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->OpenPipe(nativePath("full"))));
    } else {
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->Hangup("alice")));
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->GetUsers()));
        QVERIFY_THROWS_EXCEPTION(korval::EAbandoned, Run(client->GetChannelStatus(0)));
        QCOMPARE(server.received(), QByteArrayList{"CONNECT alice"});
    }
    QVERIFY(clock.elapsed() < 2500);

    // Waits inside the call still work: the last hang-up on the way out.
    client->SetWaits(TPipeWaits::Blocking);
    client->SetTimeout(1000ms);
    if (whileConnecting)
        QVERIFY(Run(client->OpenPipe(nativePath("abandon"))));
    QVERIFY(Run(client->Hangup("bob")));
    QCOMPARE(server.received().constLast(), QByteArray("DISCONNECT bob"));
}

void TestKorval::judgeReply_data()
{
    using V = korval::TReplyVerdict;
    QTest::addColumn<int>("kind"); // korval::TExpectedReply::TKind
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QByteArray>("text"); // for Whole

    const int any = korval::TExpectedReply::AnyText, user = korval::TExpectedReply::User,
              status = korval::TExpectedReply::Status; // for channel 1
    const QByteArray whole = "CHANNELSTATUS 1 alice G 512 TX 640 RX 90";
    QTest::newRow("nothing yet") << status << QByteArray() << int(V::Incomplete) << QByteArray();
    QTest::newRow("any text, one byte") << any << QByteArray("E") << int(V::Whole) << QByteArray("E");
    for (int cut : {1, 13, 14, 15, 16, 22, 29, 37, 38})
        QTest::addRow("status cut at %d", cut) << status << whole.left(cut) << int(V::Incomplete) << QByteArray();
    QTest::newRow("status whole") << status << whole << int(V::Whole) << whole;
    // A piece can look whole: only waiting for quiet tells it from the reply.
    QTest::newRow("status cut in its last word") << status << whole.left(39) << int(V::Whole) << whole.left(39);
    QTest::newRow("status with more words") << status << whole + " and more" << int(V::Whole) << whole + " and more";
    QTest::newRow("status, other channel") << status << QByteArray("CHANNELSTATUS 0 a G") << int(V::Unanswered)
                                           << QByteArray();
    QTest::newRow("status, channel 10") << status << QByteArray("CHANNELSTATUS 10") << int(V::Unanswered)
                                        << QByteArray();
    QTest::newRow("status, channel cut") << status << QByteArray("CHANNELSTATUS 1") << int(V::Incomplete)
                                         << QByteArray();
    QTest::newRow("status, other word") << status << QByteArray("USER bob") << int(V::Unanswered) << QByteArray();
    QTest::newRow("status, a late tail first") << status << "0" + whole << int(V::Unanswered) << QByteArray();
    QTest::newRow("status, lower case") << status << QByteArray("channelstatus") << int(V::Unanswered) << QByteArray();
    QTest::newRow("status, short but ended") << status << QByteArray("CHANNELSTATUS 1 a\0", 18) << int(V::Whole)
                                             << QByteArray("CHANNELSTATUS 1 a");
    QTest::newRow("user cut in USER") << user << QByteArray("US") << int(V::Incomplete) << QByteArray();
    QTest::newRow("user without name yet") << user << QByteArray("USER ") << int(V::Incomplete) << QByteArray();
    QTest::newRow("USER alone") << user << QByteArray("USER") << int(V::Incomplete) << QByteArray();
    QTest::newRow("USER alone, ended") << user << QByteArray("USER\0", 5) << int(V::Unanswered) << QByteArray();
    QTest::newRow("user") << user << QByteArray("USER bob") << int(V::Whole) << QByteArray("USER bob");
    QTest::newRow("end of list") << user << QByteArray("END") << int(V::Whole) << QByteArray("END");
    QTest::newRow("zero byte ends it") << any << QByteArray("OK\0late", 7) << int(V::Whole) << QByteArray("OK");
    QTest::newRow("100 bytes") << any << QByteArray(100, 'x') << int(V::Whole) << QByteArray(100, 'x');
    QTest::newRow("100 bytes, no status") << status << QByteArray(100, 'C') << int(V::Unanswered) << QByteArray();
    QTest::newRow("101 bytes") << any << QByteArray(101, 'x') << int(V::OverLong) << QByteArray();
}

void TestKorval::judgeReply()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, verdict);
    const korval::TReplyVerdict judged =
        korval::JudgeReply({korval::TExpectedReply::TKind(kind), 1}, bytes);
    QCOMPARE(int(judged.Kind), verdict);
    if (verdict == korval::TReplyVerdict::Whole)
        QTEST(judged.Text, "text");
}

void TestKorval::repliesInPieces_data()
{
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<qsizetype>("cut"); // where the status reply is cut
    // "CHANNELSTATUS 0 alice G 512 TX 640 RX 90": in its first word, after
    // the channel, after the user, in a count, and before the last word.
    for (const TPipeWaits waits : BothModes)
        for (const qsizetype cut : {5, 16, 22, 25, 37})
            modeRow(waits, qPrintable(QStringLiteral("cut at %1").arg(cut))) << cut;
}

void TestKorval::repliesInPieces()
{
    // A stream keeps no message boundaries: a reply may come in pieces, 40 ms
    // apart. Each is read whole, and so is every later one.
    QFETCH(TPipeWaits, waits);
    QFETCH(qsizetype, cut);
    const QByteArray status = "CHANNELSTATUS 0 alice G 512 TX 640 RX 90";
    ScriptedServer server(socketPath("pieces"), [&](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::pieces("USER alice", {2});
        return ScriptedServer::pieces(status, {cut});
    });
    auto client = socketClient(waits);
    QVERIFY(Run(client->OpenPipe(nativePath("pieces"))));
    for (int round = 0; round < 2; ++round) {
        const std::optional<TChannelStatus> got = Run(client->GetChannelStatus(0));
        QVERIFY(got);
        QCOMPARE(got->User, QByteArray("alice"));
        QCOMPARE(got->BytesReceived, 640);
        QCOMPARE(got->OnlineTime, 90 / 86400.0);
    }
    // Seen to cut its replies, the server's user replies are taken whole too,
    // even where a piece looks like a reply of its own ("USER bo").
    QVERIFY(client->WaitsForQuiet());
    int nexts = 0;
    server.setHandler([&nexts](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::pieces("USER alice", {2});
        return ++nexts == 1 ? ScriptedServer::pieces("USER bob", {7}) : ScriptedServer::reply("END");
    });
    const std::optional<TUserListing> users = Run(client->GetUsers());
    QVERIFY(users);
    QCOMPARE(users->Names, (QByteArrayList{"alice", "bob"}));
    QVERIFY(users->Whole);
    QCOMPARE(server.connections(), 1);
}

void TestKorval::pieceThatLooksWholeIsCaught()
{
    // "CHANNELSTATUS 0 alice G 512 TX 640 RX 9", then "0": the first piece
    // parses as a whole reply. What comes after it shows it was cut: Settle
    // says so at once, the next exchange is not fooled by it, and from then
    // on replies are taken only once the line is quiet.
    QFETCH(TPipeWaits, waits);
    const QByteArray status = "CHANNELSTATUS 0 alice G 512 TX 640 RX 90";
    ScriptedServer server(socketPath("looks"), [&](const QByteArray &) {
        return ScriptedServer::pieces(status, {status.size() - 1});
    });
    auto client = socketClient(waits);
    QVERIFY(Run(client->OpenPipe(nativePath("looks"))));
    QVERIFY(Run(client->GetChannelStatus(0)));
    QVERIFY(!Run(client->Settle()));
    QVERIFY(client->WaitsForQuiet());
    for (int round = 0; round < 2; ++round) {
        const std::optional<TChannelStatus> got = Run(client->GetChannelStatus(0));
        QVERIFY(got);
        QCOMPARE(got->OnlineTime, 90 / 86400.0);
        QVERIFY(Run(client->Settle()));
    }

    // A client that did not wait for the late piece drops it before the next
    // command, and learns from it.
    auto second = socketClient(waits);
    QVERIFY(Run(second->OpenPipe(nativePath("looks"))));
    QVERIFY(Run(second->GetChannelStatus(0)));
    QTest::qWait(200);
    const std::optional<TChannelStatus> next = Run(second->GetChannelStatus(0));
    QVERIFY(next);
    QCOMPARE(next->OnlineTime, 90 / 86400.0);
    QVERIFY(second->WaitsForQuiet());
}

void TestKorval::owedReplyTakenBeforeTheNext_data()
{
    QTest::addColumn<TPipeWaits>("waits");
    QTest::addColumn<int>("lateMs");   // how late the owed reply comes after its time-out
    QTest::addColumn<int>("reopens");  // connections beyond the first
    for (const TPipeWaits waits : BothModes) {
        // Within half the next command's time: taken, on the same connection.
        modeRow(waits, "comes soon") << 100 << 0;
        // Never: the pipe is opened afresh for the next command.
        modeRow(waits, "never comes") << -1 << 1;
    }
}

void TestKorval::owedReplyTakenBeforeTheNext()
{
    // NEXTUSER times out; its reply ("USER bob") would answer the status
    // request that follows if nothing owned up to it.
    QFETCH(TPipeWaits, waits);
    QFETCH(int, lateMs);
    QFETCH(int, reopens);
    constexpr int timeoutMs = 300;
    ScriptedServer server(socketPath("owed"), [&](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice");
        if (command == "NEXTUSER")
            return lateMs < 0 ? ScriptedServer::silent() : ScriptedServer::reply("USER bob", timeoutMs + lateMs);
        return ScriptedServer::reply("CHANNELSTATUS 0 alice G 512 TX 640 RX 90");
    });
    auto client = socketClient(waits, std::chrono::milliseconds(timeoutMs));
    QVERIFY(Run(client->OpenPipe(nativePath("owed"))));
    const std::optional<TUserListing> users = Run(client->GetUsers());
    QVERIFY(users && !users->Whole);
    QVERIFY(client->ReplyOwed());
    const std::optional<TChannelStatus> status = Run(client->GetChannelStatus(0));
    QVERIFY2(status, "the status request did not get its status reply");
    QCOMPARE(status->User, QByteArray("alice"));
    QVERIFY(!client->ReplyOwed());
    QCOMPARE(server.connections(), 1 + reopens);
}

QTEST_GUILESS_MAIN(TestKorval)
#include "tst_korval.moc"

void TestKorval::floodBetweenExchangesIsNotKept()
{
    QFETCH(TPipeWaits, waits);
    // Each reply a moment late, so that the window's client waits for it in
    // the event loop, as for a server on another machine.
    FloodingServer server(socketPath("flood"), [](const QByteArray &command) {
        return command == "CHANNELSTATUS 1" ? QByteArray("CHANNELSTATUS 1 bob G 7 TX 8 RX 9")
                                            : QByteArray("CHANNELSTATUS 0 alice G 512 TX 640 RX 90");
    }, 20);
    QVERIFY(server.isListening());
    auto transport = korval::MakePipeTransport(waits, 1000ms);
    const korval::TPipeTransport &pipe = *transport;
    TKorval client(std::move(transport));
    QVERIFY(Run(client.OpenPipe(nativePath("flood"))));
    for (int round = 0; round < 3; ++round) {
        const int channel = round % 2;
        const std::optional<TChannelStatus> status = Run(client.GetChannelStatus(channel));
        QVERIFY(status);
        QCOMPARE(status->User, channel == 0 ? QByteArray("alice") : QByteArray("bob"));
        QCOMPARE(status->BytesSent, channel == 0 ? 512 : 7);
        // Between exchanges the event loop runs (the window paints, watch
        // waits for its tick) and Qt reads whatever has come. The server
        // streams until the socket takes no more; what the client keeps of
        // it stays within the bound. (Unbounded, Qt takes it all and the
        // server stalls only for a moment.)
        QTRY_VERIFY_WITH_TIMEOUT(server.stalled() || pipe.Held() > 64 * 1024, 10000);
        QVERIFY2(pipe.Held() <= korval::PipeReadBound, QByteArray::number(pipe.Held()).constData());
    }
    // Every command after a flood went out on a new connection, unbroken.
    QCOMPARE(server.received(), (QByteArrayList{"CHANNELSTATUS 0", "CHANNELSTATUS 1", "CHANNELSTATUS 0"}));
    QCOMPARE(server.connections(), 3);
    QVERIFY(server.flooded() > 3 * korval::PipeReadBound);
}
