// The ending signals, taken up by the event loop (the program's own way out)
// or, when something keeps the loop from ever coming for them, ending the
// process anyway. Each case runs in a child: this same binary, told which.

#include "QuitSignals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalEnds_data();
    void signalEnds();
    void hangUpIgnoredStaysIgnored();
};

namespace {

// The child: installs the handler, says "ready", then runs the loop or
// blocks it for good. Its way out prints "handled" and exits 0.
int Child(int argc, char **argv, bool blocked)
{
    QCoreApplication app(argc, argv);
    korval::OnTerminationRequest([] {
        std::fputs("handled\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, [blocked] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        // As a read of a FIFO nobody writes would.
        while (blocked)
            ::pause();
    });
    return app.exec();
}

} // namespace

void TestQuitSignals::signalEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // One signal stands for all here: the fallback is the same for each.
    QTest::newRow("SIGTERM, loop blocked") << int(SIGTERM) << true;
}

void TestQuitSignals::signalEnds()
{
    QFETCH(int, signal);
    QFETCH(bool, blocked);
    QProcess child;
    child.setChildProcessModifier([] {
        for (int s : {SIGHUP, SIGINT, SIGTERM})
            ::signal(s, SIG_DFL);
    });
    child.start(QCoreApplication::applicationFilePath(), {blocked ? "--blocked" : "--running"});
    QVERIFY(child.waitForReadyRead(10000));
    QCOMPARE(child.readLine(), QByteArray("ready\n"));

    ::kill(child.processId(), signal);
    // Blocked, it waits out the seconds the loop is given to come.
    QVERIFY(child.waitForFinished(30000));
    if (blocked) {
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.readAll(), QByteArray());
    } else {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAll(), QByteArray("handled\n"));
    }
}

void TestQuitSignals::hangUpIgnoredStaysIgnored()
{
    // As nohup starts it: the hang-up passes, a SIGTERM still ends it.
    QProcess child;
    child.setChildProcessModifier([] {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGTERM, SIG_DFL);
    });
    child.start(QCoreApplication::applicationFilePath(), {"--running"});
    QVERIFY(child.waitForReadyRead(10000));
    QCOMPARE(child.readLine(), QByteArray("ready\n"));
    ::kill(child.processId(), SIGHUP);
    QVERIFY(!child.waitForFinished(500));
    ::kill(child.processId(), SIGTERM);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.readAll(), QByteArray("handled\n"));
}

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--blocked") == 0 || std::strcmp(argv[1], "--running") == 0))
        return Child(argc, argv, std::strcmp(argv[1], "--blocked") == 0);
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitsignals.moc"
