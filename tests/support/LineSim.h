#pragma once

// The line-server simulator (build/bin/korval-linesim) for the tests and the
// benchmarks, started one way everywhere: ready once it has printed
// "listening on PATH" for its socket, and ended by its process id when the
// object goes.
//
//     LineSim sim;                           // its own temporary folder
//     sim.enableControl();                   // optional, before start
//     QVERIFY2(sim.start({"--users", "alice,bob"}), qPrintable(sim.error()));
//     ... sim.socketPath() ..., sim.control("fault hang") == "ok"
//
// Header only: a suite or benchmark needs no more than the include paths of
// tests/support and tools/linesim.

#include "ControlClient.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class LineSim
{
public:
    // The socket, and the control socket and log when enabled, go in folder:
    // a temporary folder of the simulator's own when none is given.
    explicit LineSim(const QString &folder = QString());
    ~LineSim();
    LineSim(const LineSim &) = delete;
    LineSim &operator=(const LineSim &) = delete;

    // Before start: a control socket for control(), an event log for
    // logLines(), another program (an installed simulator, say).
    void enableControl() { FControlEnabled = true; }
    void enableLog() { FLogEnabled = true; }
    void setProgram(const QString &program) { FProgram = program; }

    // Starts the program with --socket (and --control, --log) and then the
    // arguments, which must not name those three again. True once it has
    // printed its ready line, within 5 s; otherwise error() says why, and a
    // simulator still running is ended.
    bool start(const QStringList &arguments = {});
    const QString &error() const { return FError; }
    // What the simulator wrote on stderr before a start that failed.
    const QByteArray &errorOutput() const { return FErrorOutput; }

    QString folder() const { return FFolder; }
    QString socketPath() const { return FFolder + QStringLiteral("/line.sock"); }
    QByteArray nativeSocketPath() const;
    QString controlPath() const { return FFolder + QStringLiteral("/control.sock"); }
    QString logPath() const { return FFolder + QStringLiteral("/line.log"); }

    // One control line ("fault hang", "restart", "set 1 G alice", ...) on a
    // connection kept between lines: the answer, "ok" or "error WHY", or
    // empty when none came within 5 s.
    QByteArray control(const QByteArray &line);

    // The log's lines so far ("accept 1", "recv 1 FIRSTUSER", ...).
    QByteArrayList logLines() const;
    // Waits, bounded, for a whole line to show in the log.
    bool waitForLog(const QByteArray &line, int ms = 5000) const;

    const QProcess &process() const { return FProcess; }
    qint64 processId() const { return FProcess.processId(); }
    bool running() const { return FProcess.state() != QProcess::NotRunning; }
    // After the simulator ended on its own (quit, a signal): true once it has.
    bool waitForExit(int ms = 5000);
    // SIGTERM to its process id, and SIGKILL when it has not gone in 5 s.
    void stop();

    // The simulator of this build: KORVAL_BIN_DIR (set by CTest) or the
    // bin folder beside the running executable's folder.
    static QString builtProgram();

private:
    // The bound of every wait for the simulator.
    static constexpr int WaitMs = 5000;
    static std::unique_ptr<QTemporaryDir> shortTemporaryFolder();

    std::unique_ptr<QTemporaryDir> FOwnFolder;
    QString FFolder;
    QString FProgram;
    bool FControlEnabled = false;
    bool FLogEnabled = false;
    QProcess FProcess;
    QString FError;
    QByteArray FErrorOutput;
    std::unique_ptr<linesim::ControlConnection> FControl;
};

// Socket paths hold at most 107 bytes: a long TMPDIR must not break them.
inline std::unique_ptr<QTemporaryDir> LineSim::shortTemporaryFolder()
{
    QString base = QDir::tempPath();
    if (base.size() > 60)
        base = QStringLiteral("/tmp");
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/korval-linesim-XXXXXX"));
}

inline LineSim::LineSim(const QString &folder)
    : FProgram(builtProgram())
{
    if (folder.isEmpty()) {
        FOwnFolder = shortTemporaryFolder();
        FFolder = FOwnFolder->path();
    } else {
        FFolder = folder;
    }
}

inline LineSim::~LineSim()
{
    FControl.reset();
    stop();
}

inline QString LineSim::builtProgram()
{
    QString dir = qEnvironmentVariable("KORVAL_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    return dir + QStringLiteral("/korval-linesim");
}

inline QByteArray LineSim::nativeSocketPath() const
{
    return QFile::encodeName(socketPath());
}

inline bool LineSim::start(const QStringList &arguments)
{
    FError.clear();
    FErrorOutput.clear();
    FControl.reset();
    QStringList all{QStringLiteral("--socket"), socketPath()};
    if (FControlEnabled)
        all << QStringLiteral("--control") << controlPath();
    if (FLogEnabled)
        all << QStringLiteral("--log") << logPath();
    FProcess.start(FProgram, all + arguments);
    if (!FProcess.waitForStarted(WaitMs)) {
        FError = QStringLiteral("cannot start %1: %2").arg(FProgram, FProcess.errorString());
        return false;
    }

    // The one sign of readiness: the line it prints once it listens.
    QDeadlineTimer deadline(WaitMs);
    while (!FProcess.canReadLine() && FProcess.state() == QProcess::Running && !deadline.hasExpired())
        FProcess.waitForReadyRead(int(deadline.remainingTime()));
    const QByteArray line = FProcess.readLine();
    if (line == "listening on " + nativeSocketPath() + '\n')
        return true;

    if (running())
        FProcess.waitForFinished(100); // a failing start is on its way out
    FErrorOutput = FProcess.readAllStandardError();
    FError = QStringLiteral("%1 is not ready: stdout \"%2\", stderr \"%3\"")
                 .arg(FProgram, QString::fromLocal8Bit(line).trimmed(), QString::fromLocal8Bit(FErrorOutput).trimmed());
    stop();
    return false;
}

inline QByteArray LineSim::control(const QByteArray &line)
{
    if (!FControl)
        FControl = std::make_unique<linesim::ControlConnection>(QFile::encodeName(controlPath()).toStdString(), WaitMs);
    const std::string answer = FControl->Ask(line.toStdString());
    return QByteArray(answer.data(), qsizetype(answer.size()));
}

inline QByteArrayList LineSim::logLines() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = file.readAll().split('\n');
    lines.removeLast(); // after the last line end: empty, or a line still being written
    return lines;
}

inline bool LineSim::waitForLog(const QByteArray &line, int ms) const
{
    // The log is written as things happen.
    QDeadlineTimer deadline(ms);
    while (!logLines().contains(line)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

inline bool LineSim::waitForExit(int ms)
{
    return !running() || FProcess.waitForFinished(ms);
}

inline void LineSim::stop()
{
    if (!running())
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(WaitMs)) {
        FProcess.kill();
        FProcess.waitForFinished(WaitMs);
    }
}
