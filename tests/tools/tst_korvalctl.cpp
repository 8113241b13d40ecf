// korvalctl against the line-server simulator, as a script or an operator
// would use them: list, dial, watch the channel come up, hang up.

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestKorvalctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listDialWatchHangup();
    void namesPassByteForByte();
    void failures_data();
    void failures();
    void pipeFromSettingsBesideExecutable();

private:
    bool startSim();
    Result run(const QList<QByteArray> &args, const QString &program = {});
    QList<QByteArray> statusFields(int channel);

    QTemporaryDir FDir;
    QString FSocket;
    QProcess FSim;
};

void TestKorvalctl::init()
{
    FSocket = FDir.filePath(QStringLiteral("line.sock"));
    // Clock steps of one second per status request make the run repeatable:
    // two requests in Y, then G with counters that grow by the rates.
    FSim.setProgram(testfiles::BinDir() + QStringLiteral("/korval-linesim"));
    FSim.setArguments({QStringLiteral("--socket"), FSocket, QStringLiteral("--users"), QStringLiteral("alice,bob,carol"),
                       QStringLiteral("--clock-step"), QStringLiteral("1000"), QStringLiteral("--connect-ms"),
                       QStringLiteral("2000"), QStringLiteral("--tx-rate"), QStringLiteral("1000"),
                       QStringLiteral("--rx-rate"), QStringLiteral("4000")});
    QVERIFY(startSim());
}

bool TestKorvalctl::startSim()
{
    FSim.start();
    QByteArray out;
    while (!out.contains('\n') && FSim.waitForReadyRead(5000))
        out += FSim.readAllStandardOutput();
    return out.startsWith("listening on");
}

void TestKorvalctl::cleanup()
{
    FSim.terminate();
    FSim.waitForFinished();
}

Result TestKorvalctl::run(const QList<QByteArray> &args, const QString &program)
{
    QProcess p;
    QStringList list;
    // Arguments go through as bytes, however they decode.
    for (const QByteArray &a : args)
        list << QString::fromLocal8Bit(a);
    p.start(program.isEmpty() ? testfiles::BinDir() + QStringLiteral("/korvalctl") : program, list);
    Result r;
    if (!p.waitForFinished(10000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QList<QByteArray> TestKorvalctl::statusFields(int channel)
{
    const Result r = run({"--pipe", QFile::encodeName(FSocket), "status", QByteArray::number(channel)});
    if (r.exitCode != 0 || !r.out.endsWith('\n') || r.out.count('\n') != 1)
        return {};
    return r.out.chopped(1).split('\t');
}

void TestKorvalctl::listDialWatchHangup()
{
    const QByteArray pipe = QFile::encodeName(FSocket);
    Result r = run({"--pipe", pipe, "users"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("alice\nbob\ncarol\n"));

    r = run({"--pipe", pipe, "status"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest
    QCOMPARE(lines[0].split('\t').size(), 6);
    QVERIFY(lines[0].startsWith("0\tR\t"));
    QVERIFY(lines[1].startsWith("1\tR\t"));

    QCOMPARE(run({"--pipe", pipe, "dial", "bob"}).exitCode, 0);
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

    QCOMPARE(run({"--pipe", pipe, "hangup", "bob"}).exitCode, 0);
    QCOMPARE(statusFields(0).value(1), QByteArray("R"));
}

void TestKorvalctl::namesPassByteForByte()
{
    cleanup();
    const QByteArray name("J\xc3\xb6rg\xe2\x82\xac"); // shell arguments on Linux are UTF-8 bytes
    FSim.setArguments({QStringLiteral("--socket"), FSocket, QStringLiteral("--users"),
                       QStringLiteral("alice,") + QString::fromLocal8Bit(name), QStringLiteral("--clock-step"),
                       QStringLiteral("1000")});
    QVERIFY(startSim());

    const QByteArray pipe = QFile::encodeName(FSocket);
    const Result users = run({"--pipe", pipe, "users"});
    QCOMPARE(users.out, "alice\n" + name + '\n');
    QCOMPARE(run({"--pipe", pipe, "dial", name}).exitCode, 0);
    QCOMPARE(statusFields(0).value(2), name);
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
    QTest::newRow("no server") << QList<QByteArray>{"--pipe", "/nonexistent/line.sock", "users"} << 1
                               << QByteArray("/nonexistent/line.sock");
    QTest::newRow("unknown user") << QList<QByteArray>{"--pipe", "@", "dial", "mallory"} << 1 << QByteArray("refused");
    QTest::newRow("hangup idle user") << QList<QByteArray>{"--pipe", "@", "hangup", "alice"} << 1
                                      << QByteArray("refused");
}

void TestKorvalctl::failures()
{
    QFETCH(QList<QByteArray>, args);
    for (QByteArray &a : args)
        if (a == "@")
            a = QFile::encodeName(FSocket);
    const Result r = run(args);
    QTEST(r.exitCode, "exitCode");
    QFETCH(QByteArray, stderrHas);
    QVERIFY2(r.err.contains(stderrHas), r.err.constData());
    QVERIFY(r.err.count('\n') >= 1);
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
    QFile ini(dir + QStringLiteral("/KORVALRC.INI"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\r\nPipename=" + QFile::encodeName(FSocket) + "\r\n");
    ini.close();

    const Result r = run({"users"}, copy);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("alice\nbob\ncarol\n"));

    // Without the file the default pipe name stands, and no such pipe exists.
    QVERIFY(QFile::remove(ini.fileName()));
    const Result none = run({"users"}, copy);
    QCOMPARE(none.exitCode, 1);
    QVERIFY(none.err.contains("\\pipe\\korval.cmd"));
}

QTEST_GUILESS_MAIN(TestKorvalctl)
#include "tst_korvalctl.moc"
