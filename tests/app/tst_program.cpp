// The built program as the session runs it: started beside its own settings
// file, ended by the signal a desktop logout or a terminal sends.

#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signalEndsCleanly_data();
    void signalEndsCleanly();

private:
    bool waitForLog(const QByteArray &text, int ms = 10000);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
    QProcess FSim;
};

void TestProgram::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    const QString socket = FDir->filePath(QStringLiteral("line.sock"));
    FLog = FDir->filePath(QStringLiteral("line.log"));
    FSim.start(testfiles::BinDir() + QStringLiteral("/korval-linesim"),
               {QStringLiteral("--socket"), socket, QStringLiteral("--users"), QStringLiteral("alice,bob"),
                QStringLiteral("--log"), FLog});
    QByteArray out;
    while (!out.contains('\n') && FSim.waitForReadyRead(5000))
        out += FSim.readAllStandardOutput();
    QVERIFY(out.startsWith("listening on"));

    // The program reads the settings file beside itself: a copy of it gets
    // a folder of its own.
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FDir->filePath(QStringLiteral("KORVALRemote"))));
    QFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPipename=" + QFile::encodeName(socket) + "\nIntervall=100\nSound=0\n\n[LastUser]\nLastUser=BOB\n");
}

void TestProgram::cleanup()
{
    FSim.terminate();
    FSim.waitForFinished();
    FDir.reset();
}

bool TestProgram::waitForLog(const QByteArray &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (testfiles::Read(FLog).contains(text))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestProgram::signalEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestProgram::signalEndsCleanly()
{
    QFETCH(int, signal);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(FDir->filePath(QStringLiteral("KORVALRemote")), {});
    QVERIFY(program.waitForStarted());
    // Polling has begun: the message loop runs.
    QVERIFY(waitForLog("CHANNELSTATUS 1"));

    ::kill(program.processId(), signal);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The remembered user was selected at start; the way out hung it up and
    // remembered it again, with the window's placement beside it.
    QVERIFY(testfiles::Read(FLog).contains("DISCONNECT bob"));
    const QByteArray ini = testfiles::Read(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY2(ini.contains("LastUser=bob"), ini.constData());
    QVERIFY(ini.contains("[TMainForm]"));
    QVERIFY2(ini.contains("Visible=1"), ini.constData());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
