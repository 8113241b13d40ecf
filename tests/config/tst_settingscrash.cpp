// A process killed while it writes the settings file must leave the file as
// one finished write left it: never cut short, empty, or part old and part new.
// ini_writer rewrites the file without pause; it is stopped at random moments,
// what it has open is noted, and then it is killed with SIGKILL.
//
// The delays come from a seeded generator; the seed is printed, and
// KORVAL_CRASH_SEED=<n> runs the same delays again.

#include "settings.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int Kills = 200;
constexpr int MaxDelayUs = 30000;
constexpr quint32 DefaultSeed = 20240611;
// Long enough that a write copies well over one buffer's worth.
constexpr int PipeNameLength = 64 * 1024;

QByteArray PipeName(char fill)
{
    return "\\pipe\\" + QByteArray(PipeNameLength, fill);
}

// The file as any finished write leaves it: the writer only ever changes the
// two values in place, so the rest stays byte for byte.
QByteArray Content(char pipeFill, int interval)
{
    return "; KORVAL settings\n[LastUser]\nLastUser=alice\n\n[Settings]\nPipename=" + PipeName(pipeFill)
        + "\nIntervall=" + QByteArray::number(interval) + "\nSound=0\n\n[TMainForm]\nFlags=0\nNormPos=1,2,3,4\n";
}

struct TState
{
    char pipeFill;
    int interval;
    QByteArray bytes;
};

// Where the writer was when it stopped, told by the files it had open.
enum class TMoment { Between, Reading, Writing };

QString Readlink(const QString &link)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

TMoment MomentOf(qint64 pid, const QString &dir, const QString &iniPath)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    TMoment moment = TMoment::Between;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = Readlink(fds.filePath(fd));
        if (target == iniPath)
            moment = TMoment::Reading;
        else if (target.startsWith(dir + QLatin1Char('/')))
            return TMoment::Writing; // the new file, named or not yet
    }
    return moment;
}

// SIGSTOP takes effect on the way back to user space; wait until it has.
bool WaitStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    for (int i = 0; i < 20000; ++i) {
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        stat.close();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && (text[close + 2] == 'T' || text[close + 2] == 't'))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Whether the kernel and file system here create unnamed files (O_TMPFILE),
// which a save uses so that a killed writer leaves no file of its own.
bool HasUnnamedFiles(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class TstSettingsCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeFile();
};

void TstSettingsCrash::killedWriterLeavesWholeFile()
{
    bool seedSet = false;
    const quint32 seed = quint32(qEnvironmentVariableIntValue("KORVAL_CRASH_SEED", &seedSet));
    const quint32 usedSeed = seedSet ? seed : DefaultSeed;
    qInfo("seed %u (KORVAL_CRASH_SEED=%u repeats these delays)", usedSeed, usedSeed);
    QRandomGenerator rng(usedSeed);

    const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/ini_writer");
    QVERIFY2(QFileInfo(writer).isExecutable(), qPrintable(writer));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = QFileInfo(tmp.path()).canonicalFilePath();
    const QString iniName = QStringLiteral("KORVALRC.INI");
    const QString path = dir + QLatin1Char('/') + iniName;
    const bool unnamedFiles = HasUnnamedFiles(dir);

    QList<TState> states;
    for (const char fill : {'A', 'B'}) {
        for (const int interval : {1111, 2222})
            states.append({fill, interval, Content(fill, interval)});
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(states.last().bytes), states.last().bytes.size());
    }

    QSet<int> statesSeen;
    QSet<QString> leftovers;
    int writesDone = 0;
    int moments[3] = {};
    for (int round = 0; round < Kills; ++round) {
        const int delayUs = int(rng.bounded(MaxDelayUs + 1));
        const auto where = [&] {
            return QStringLiteral("seed %1, kill %2 after %3 us").arg(usedSeed).arg(round).arg(delayUs);
        };

        QProcess p;
        p.start(writer, {path, QString::number(PipeNameLength)});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        // The first byte comes just before the first write.
        QVERIFY2(p.waitForReadyRead(10000), qPrintable(where() + QStringLiteral(": the writer did not start")));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));

        const qint64 pid = p.processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QVERIFY2(WaitStopped(pid), qPrintable(where() + QStringLiteral(": the writer did not stop")));
        ++moments[int(MomentOf(pid, dir, path))];
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.exitStatus() == QProcess::CrashExit,
                 qPrintable(where() + QStringLiteral(": the writer ended by itself: ")
                            + QString::fromLocal8Bit(p.readAllStandardError())));
        writesDone += int(p.readAllStandardOutput().size()) - 1;

        const QByteArray now = testfiles::Read(path);
        int state = -1;
        for (int i = 0; i < states.size(); ++i) {
            if (now == states[i].bytes)
                state = i;
        }
        QVERIFY2(state >= 0, qPrintable(where() + QStringLiteral(": the file holds %1 bytes that no finished write "
                                                                 "leaves (a whole one holds %2)")
                                                      .arg(now.size())
                                                      .arg(states[0].bytes.size())));
        statesSeen.insert(state);

        // What the program makes of it on its next start.
        const TSettings s(path);
        QCOMPARE(s.PipeName, PipeName(states[state].pipeFill).left(2047));
        QCOMPARE(s.Interval, states[state].interval);
        QCOMPARE(s.Sound, false);

        const QStringList entries =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : entries) {
            if (name == iniName || leftovers.contains(name))
                continue;
            leftovers.insert(name);
            // A save names what it leaves after the file it replaces.
            QVERIFY2(name.startsWith(iniName + QLatin1Char('.')), qPrintable(where() + QStringLiteral(": ") + name));
            if (unnamedFiles) {
                // The new file gets a name only once written in full, just before it
                // is renamed over the old one: a kill in that gap leaves it whole.
                bool whole = false;
                const QByteArray left = testfiles::Read(dir + QLatin1Char('/') + name);
                for (const TState &st : states)
                    whole = whole || left == st.bytes;
                QVERIFY2(whole, qPrintable(where() + QStringLiteral(": a part-written ") + name + QStringLiteral(" is left")));
            }
        }
    }

    qInfo("%d kills: %d while a new file was being written, %d while the old one was read, %d in between; "
          "%d writes finished; %d of the %d whole contents seen",
          Kills, moments[int(TMoment::Writing)], moments[int(TMoment::Reading)], moments[int(TMoment::Between)],
          writesDone, int(statesSeen.size()), int(states.size()));
    qInfo("files left beside the settings file: %d (%s); unnamed temporary files (O_TMPFILE) %s here",
          int(leftovers.size()), qPrintable(QStringList(leftovers.values()).join(QStringLiteral(", "))),
          unnamedFiles ? "work" : "do not work");

    // The run proves something only if kills did land inside writes.
    QVERIFY(moments[int(TMoment::Writing)] > 0);
    QVERIFY(statesSeen.size() >= 2);
    if (unnamedFiles) {
        // Only the gap between naming the new file and the rename leaves one,
        // so leftovers stay rare rather than one per crash. A writer slowed by
        // the sanitizers is caught in that gap up to one kill in twenty.
        QVERIFY2(leftovers.size() <= Kills / 10, qPrintable(QString::number(leftovers.size())));
    } else {
        // Without unnamed files every write starts from a named file, and each
        // kill inside a write leaves one; nothing here removes them later.
        qWarning("no O_TMPFILE in %s: %d temporary files left after %d kills", qPrintable(dir),
                 int(leftovers.size()), Kills);
    }
}

QTEST_GUILESS_MAIN(TstSettingsCrash)
#include "tst_settingscrash.moc"
