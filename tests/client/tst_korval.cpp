// The command client: word splitting, every reply case, and exchanges over a
// real Unix socket against servers that misbehave.

#include "IntText.h"
#include "KORVAL.h"
#include "ScriptedServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

using namespace std::chrono_literals;

namespace {

// Replies from a script, writes into a record: the protocol logic without a socket.
class FakeTransport : public korval::TPipeTransport
{
public:
    struct Script
    {
        std::deque<QByteArray> replies; // an empty entry is a failed read
        QByteArrayList written;
        std::size_t writeLimit = SIZE_MAX; // bytes a write manages, to fake short writes
        bool openFails = false;
    };
    explicit FakeTransport(Script &script)
        : FScript(script)
    {
    }
    bool Open(const std::string &) override { return !FScript.openFails; }
    std::size_t Write(std::string_view bytes) override
    {
        FScript.written.append(QByteArray(bytes.data(), qsizetype(bytes.size())));
        return std::min(bytes.size(), FScript.writeLimit);
    }
    std::size_t Read(char (&buffer)[MaxReply]) override
    {
        if (FScript.replies.empty())
            return 0;
        const QByteArray r = FScript.replies.front();
        FScript.replies.pop_front();
        const std::size_t n = std::min<std::size_t>(r.size(), MaxReply);
        std::memcpy(buffer, r.constData(), n);
        return n;
    }
    void Close() override {}

private:
    Script &FScript;
};

std::unique_ptr<TKorval> scriptedClient(FakeTransport::Script &script)
{
    auto client = std::make_unique<TKorval>(std::make_unique<FakeTransport>(script));
    client->OpenPipe("fake");
    return client;
}

} // namespace

class TestKorval : public QObject
{
    Q_OBJECT

private slots:
    void getWord_data();
    void getWord();

    void closedClientSendsNothing();
    void shortWriteIsNoExchange();
    void replyEndsAtZeroByte();

    void dialAndHangup_data();
    void dialAndHangup();

    void channelStatus_data();
    void channelStatus();
    void channelStatusConversionError_data();
    void channelStatusConversionError();

    void users_data();
    void users();
    void usersEndsOnServerThatNeverEnds();

    // Over a real socket.
    void openFails_data();
    void openFails();
    void exchangeOverSocket();
    void namesTravelByteForByte();
    void hungServerTimesOut();
    void fullBacklogDoesNotBlockOpen();
    void serverClosingMidExchange();
    void overlongReplyFailsAndIsNotReused();
    void lateReplyIsNotTakenForTheNext();

private:
    QTemporaryDir FDir;
    QString socketPath(const char *name) const { return FDir.filePath(QString::fromLatin1(name)); }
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

    QByteArray reply = "kept";
    QByteArrayList list{"kept"};
    QByteArray user = "kept";
    char state = 'Q';
    double time = 7;
    std::int32_t rx = 7, tx = 7;
    QVERIFY(!client.SendCommand("NEXTUSER"));
    QVERIFY(!client.ReadReply(reply));
    QVERIFY(!client.Dial("a"));
    QVERIFY(!client.Hangup("a"));
    QVERIFY(!client.GetUsers(list));
    QVERIFY(!client.GetChannelStatus(0, user, state, time, rx, tx));
    QVERIFY(script.written.isEmpty());
    QCOMPARE(reply, QByteArray("kept"));
    QCOMPARE(list, QByteArrayList{"kept"});
    QCOMPARE(user, QByteArray("kept"));

    client.OpenPipe("fake");
    client.ClosePipe();
    QVERIFY(!client.Dial("a"));
    QVERIFY(script.written.isEmpty());
}

void TestKorval::shortWriteIsNoExchange()
{
    FakeTransport::Script script;
    script.replies = {"OK"};
    script.writeLimit = 3;
    auto client = scriptedClient(script);
    QVERIFY(!client->Dial("alice"));
    QCOMPARE(script.replies.size(), std::size_t(1)); // no read was tried
}

void TestKorval::replyEndsAtZeroByte()
{
    FakeTransport::Script script;
    script.replies = {QByteArray("OK\0garbage", 10), QByteArray(100, 'x')};
    auto client = scriptedClient(script);
    QByteArray reply;
    QVERIFY(client->ReadReply(reply));
    QCOMPARE(reply, QByteArray("OK"));
    QVERIFY(client->ReadReply(reply));
    QCOMPARE(reply.size(), 100);
}

void TestKorval::dialAndHangup_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the read fails
    QTest::addColumn<bool>("accepted");

    QTest::newRow("OK") << QByteArray("OK") << true;
    QTest::newRow("OK inside text") << QByteArray("dialing...OK.") << true;
    QTest::newRow("OK behind refusal") << QByteArray("REFUSED NOTOK") << true;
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
    QCOMPARE(client->Dial("alice"), accepted);
    QCOMPARE(client->Hangup("alice"), accepted);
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
    QTest::newRow("hex and sign") << QByteArray("CHANNELSTATUS 0 - R $200 x 0x280 y -1") << true << QByteArray("-") << 'R'
                                  << 512 << 640 << -1;
    QTest::newRow("int32 edges") << QByteArray("CHANNELSTATUS 0 a g 2147483647 x -2147483648 y 0") << true << QByteArray("a")
                                 << 'g' << 2147483647 << int(-2147483647 - 1) << 0;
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
    QByteArray user = "before";
    char state = '?';
    double time = -1;
    std::int32_t rx = -7, tx = -7;
    QCOMPARE(client->GetChannelStatus(1, user, state, time, rx, tx), answered);
    QCOMPARE(script.written, QByteArrayList{"CHANNELSTATUS 1"});
    if (!answered) {
        QCOMPARE(user, QByteArray("before"));
        QCOMPARE(state, '?');
        QCOMPARE(time, -1.0);
        QCOMPARE(rx, -7);
        QCOMPARE(tx, -7);
        return;
    }
    QTEST(user, "user");
    QTEST(state, "state");
    QTEST(tx, "sent");
    QTEST(rx, "received");
    QFETCH(int, seconds);
    QCOMPARE(time, seconds / 86400.0);
}

void TestKorval::channelStatusConversionError_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("eight words") << QByteArray("CHANNELSTATUS 0 a G 1 x 2 y");
    QTest::newRow("letters for seconds") << QByteArray("CHANNELSTATUS 0 a G 1 x 2 y ninety");
    QTest::newRow("alone") << QByteArray("CHANNELSTATUS");
    QTest::newRow("three words") << QByteArray("CHANNELSTATUS 0 a");
    QTest::newRow("sent too big") << QByteArray("CHANNELSTATUS 0 a G 2147483648 x 2 y 3");
    QTest::newRow("received fraction") << QByteArray("CHANNELSTATUS 0 a G 1 x 2.5 y 3");
}

void TestKorval::channelStatusConversionError()
{
    QFETCH(QByteArray, reply);
    FakeTransport::Script script;
    script.replies = {reply};
    auto client = scriptedClient(script);
    QByteArray user = "before";
    char state = '?';
    double time = -1;
    std::int32_t rx = -7, tx = -7;
    QVERIFY_THROWS_EXCEPTION(korval::EConvertError, client->GetChannelStatus(0, user, state, time, rx, tx));
    QCOMPARE(user, QByteArray("before"));
    QCOMPARE(state, '?');
    QCOMPARE(rx, -7);
    QCOMPARE(tx, -7);
}

void TestKorval::users_data()
{
    QTest::addColumn<QByteArrayList>("replies"); // an empty entry is a failed exchange
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArrayList>("list");
    QTest::addColumn<int>("exchanges");

    const QByteArrayList untouched{"old line"};
    QTest::newRow("two names") << QByteArrayList{"USER alice", "USER bob", "END"} << true << QByteArrayList{"alice", "bob"} << 3;
    QTest::newRow("server order kept") << QByteArrayList{"USER zed", "USER Amy", "END"} << true
                                       << QByteArrayList{"zed", "Amy"} << 3;
    QTest::newRow("user without name") << QByteArrayList{"USER"} << true << QByteArrayList{QByteArray()} << 1;
    QTest::newRow("first not USER") << QByteArrayList{"ERROR x"} << false << untouched << 1;
    QTest::newRow("first fails") << QByteArrayList{QByteArray()} << false << untouched << 1;
    QTest::newRow("non-user reply skipped") << QByteArrayList{"USER a", "BUSY retry", "USER b", "END"} << true
                                            << QByteArrayList{"a", "b"} << 4;
    QTest::newRow("failure keeps names") << QByteArrayList{"USER a", "USER b", QByteArray()} << true
                                         << QByteArrayList{"a", "b"} << 3;
    QTest::newRow("name ends at blank") << QByteArrayList{"USER John Smith", "END"} << true << QByteArrayList{"John"} << 2;
}

void TestKorval::users()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, result);
    QFETCH(QByteArrayList, list);
    QFETCH(int, exchanges);

    FakeTransport::Script script;
    script.replies.assign(replies.begin(), replies.end());
    auto client = scriptedClient(script);
    QByteArrayList got{"old line"};
    QCOMPARE(client->GetUsers(got), result);
    QCOMPARE(got, list);
    QCOMPARE(script.written.size(), exchanges);
    QCOMPARE(script.written.first(), QByteArray("FIRSTUSER"));
    for (int i = 1; i < script.written.size(); ++i)
        QCOMPARE(script.written.at(i), QByteArray("NEXTUSER"));
}

void TestKorval::usersEndsOnServerThatNeverEnds()
{
    FakeTransport::Script script;
    script.replies = {"USER a"};
    script.replies.insert(script.replies.end(), 200000, QByteArray("ERROR unknown command"));
    auto client = scriptedClient(script);
    QByteArrayList list;
    QVERIFY(client->GetUsers(list));
    QCOMPARE(list, QByteArrayList{"a"});
    QVERIFY(!script.replies.empty());
}

void TestKorval::openFails_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("no such socket") << QFile::encodeName(socketPath("absent"));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("zero byte inside") << QFile::encodeName(socketPath("open")) + QByteArray("\0x", 2);
    QTest::newRow("too long") << QByteArray("/tmp/") + QByteArray(200, 'a');
    QTest::newRow("default Windows name") << QByteArray("\\pipe\\korval.cmd");
}

void TestKorval::openFails()
{
    QFETCH(QByteArray, path);
    ScriptedServer server(socketPath("open"), [](const QByteArray &) { return ScriptedServer::reply("OK"); });
    TKorval client;
    QVERIFY(!client.OpenPipe(path));
    QVERIFY(!client.IsOpen());
    QVERIFY(!client.Dial("a"));
}

void TestKorval::exchangeOverSocket()
{
    ScriptedServer server(socketPath("ok"), [](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER alice");
        if (command == "NEXTUSER")
            return ScriptedServer::reply("END");
        if (command.startsWith("CHANNELSTATUS"))
            return ScriptedServer::reply("CHANNELSTATUS 0 alice G 512 TX 640 RX 90");
        return ScriptedServer::reply("OK");
    });
    TKorval client;
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QByteArrayList users;
    QVERIFY(client.GetUsers(users));
    QCOMPARE(users, QByteArrayList{"alice"});
    QByteArray user;
    char state = 0;
    double time = 0;
    std::int32_t rx = 0, tx = 0;
    QVERIFY(client.GetChannelStatus(0, user, state, time, rx, tx));
    QCOMPARE(user, QByteArray("alice"));
    QCOMPARE(state, 'G');
    QCOMPARE(tx, 512);
    QCOMPARE(rx, 640);
    QCOMPARE(time, 90 / 86400.0);
    QVERIFY(client.Dial("alice"));
    QCOMPARE(server.received(), (QByteArrayList{"FIRSTUSER", "NEXTUSER", "CHANNELSTATUS 0", "CONNECT alice"}));
    QCOMPARE(server.connections(), 1);
}

void TestKorval::namesTravelByteForByte()
{
    const QByteArray name("J\xf6rg\x80\xff\xa0z");
    ScriptedServer server(socketPath("bytes"), [name](const QByteArray &command) {
        if (command == "FIRSTUSER")
            return ScriptedServer::reply("USER " + name);
        if (command == "NEXTUSER")
            return ScriptedServer::reply("END");
        return ScriptedServer::reply("OK");
    });
    TKorval client;
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QByteArrayList users;
    QVERIFY(client.GetUsers(users));
    QCOMPARE(users, QByteArrayList{name});
    QVERIFY(client.Dial(users.first()));
    QVERIFY(client.Hangup(users.first()));
    QCOMPARE(server.received().mid(2), (QByteArrayList{"CONNECT " + name, "DISCONNECT " + name}));
}

void TestKorval::hungServerTimesOut()
{
    ScriptedServer server(socketPath("hung"), [](const QByteArray &) { return ScriptedServer::silent(); });
    TKorval client(korval::MakePipeTransport(300ms));
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client.Dial("alice"));
    QVERIFY(clock.elapsed() >= 250); // it did wait for an answer
    QVERIFY(client.IsOpen());        // a failed exchange leaves closing to the caller
}

void TestKorval::fullBacklogDoesNotBlockOpen()
{
    ScriptedServer server(socketPath("full"), {}, /*acceptConnections=*/false);
    QVERIFY(server.isListening());
    std::vector<std::unique_ptr<TKorval>> clients;
    bool refused = false;
    for (int i = 0; i < 4 && !refused; ++i) {
        clients.push_back(std::make_unique<TKorval>(korval::MakePipeTransport(200ms)));
        refused = !clients.back()->OpenPipe(QFile::encodeName(server.path()));
    }
    QVERIFY(refused);
}

void TestKorval::serverClosingMidExchange()
{
    ScriptedServer server(socketPath("close"), [](const QByteArray &) { return ScriptedServer::close(); });
    TKorval client(korval::MakePipeTransport(1000ms));
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QVERIFY(!client.Dial("alice"));
    // The socket is dead now: further writes fail instead of raising SIGPIPE.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!client.Hangup("alice"));
    QByteArrayList list{"kept"};
    QVERIFY(!client.GetUsers(list));
    QCOMPARE(list, QByteArrayList{"kept"});
}

void TestKorval::overlongReplyFailsAndIsNotReused()
{
    // "OK" in the first 100 bytes and again in the tail: a client that cut
    // the reply would accept the dial, one that kept the tail the hang-up.
    ScriptedServer server(socketPath("long"), [](const QByteArray &command) {
        if (command.startsWith("CONNECT"))
            return ScriptedServer::reply("OK" + QByteArray(100, 'x') + "OK");
        return ScriptedServer::reply("ERROR not connected");
    });
    TKorval client(korval::MakePipeTransport(1000ms));
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QVERIFY(!client.Dial("alice"));
    QVERIFY(!client.Hangup("alice"));
    QCOMPARE(server.received(), (QByteArrayList{"CONNECT alice", "DISCONNECT alice"}));
}

void TestKorval::lateReplyIsNotTakenForTheNext()
{
    ScriptedServer server(socketPath("late"), [](const QByteArray &command) {
        if (command.startsWith("CONNECT"))
            return ScriptedServer::reply("OK dialing", 400);
        return ScriptedServer::reply("ERROR not connected");
    });
    TKorval client(korval::MakePipeTransport(150ms));
    QVERIFY(client.OpenPipe(QFile::encodeName(server.path())));
    QVERIFY(!client.Dial("alice")); // timed out; "OK dialing" arrives later
    QTest::qWait(500);
    QVERIFY(!client.Hangup("alice")); // must see its own refusal, not the late OK
    QCOMPARE(server.received(), (QByteArrayList{"CONNECT alice", "DISCONNECT alice"}));
}

QTEST_GUILESS_MAIN(TestKorval)
#include "tst_korval.moc"
