// Whole saves: a file replaced in full or not at all, whatever the device
// does, with its mode and owner kept.

#include "SaveWhole.h"

#include "SaveFaults.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using korval::SaveWhole;
using savefaults::NoSpace;
using savefaults::TSmallDisk;
using savefaults::TWritesFailAfter;

namespace {

// Breaks the fill into lines of 80 bytes: the newlines fall at index 79, 159, 239 and so on. Below
// 80 bytes there is none, so a size of 20 is plain fill, and a size of 0 gives an empty array.
QByteArray Bytes(qsizetype size, char fill)
{
    QByteArray bytes(size, fill);
    for (qsizetype i = 79; i < size; i += 80)
        bytes[i] = '\n';
    return bytes;
}

// Everything in the folder: a failed save leaves nothing of its own.
QStringList Entries(const QString &folder)
{
    // Hidden and System bring in dot files, FIFOs and dangling links, which a plain listing would
    // skip. The list comes sorted by name, so callers can compare it with a fixed order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Follows links. The struct starts zeroed, so a path that can't be read shows as mode 0, which
// matches none of the modes expected below.
struct stat Stat(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

// Each case works in a fresh folder or disk of its own, so a case can list the whole folder
// afterwards and no case depends on another.
class TstSaveWhole : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, to fill the table for the slot of the same name,
    // then calls that slot once for each row. The names must stay in step.
    void writesAndReplaces_data();
    void writesAndReplaces();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();
    void linkStaysLink();
    void modeKept();
    void otherUsersFileStaysTheirs();
    void refusedWhenNotRoot_data();
    void refusedWhenNotRoot();
};

void TstSaveWhole::writesAndReplaces_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<qsizetype>("size");
    // The casts matter: a value streamed into a row must have exactly the type its column was
    // declared with.
    QTest::newRow("new, empty") << false << qsizetype(0);
    QTest::newRow("new, tiny") << false << qsizetype(20);
    // 16383 and 16385 lie one byte either side of 16384; the large row is 3 << 20, or 3145728
    // bytes.
    QTest::newRow("over a file, just under 16 KB") << true << qsizetype(16383);
    QTest::newRow("over a file, just over 16 KB") << true << qsizetype(16385);
    QTest::newRow("over a file, large") << true << qsizetype(3 << 20);
}

void TstSaveWhole::writesAndReplaces()
{
    QFETCH(bool, existing);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    if (existing)
        testfiles::Put(path, "old");
    const QByteArray bytes = Bytes(size, 'n');
    QString reason;
    QVERIFY2(SaveWhole(path, bytes, &reason), qPrintable(reason));
    QCOMPARE(testfiles::Read(path), bytes);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("file")});
}

// Every size, failing at the first byte, within the first page, just short
// of the end: the buffered tail of a small file is where a full disk used
// to go unnoticed.
void TstSaveWhole::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<int>("error");
    const struct
    {
        const char *name;
        qsizetype size;
    } sizes[] = {{"tiny", 20}, {"just under 16 KB", 16383}, {"just over 16 KB", 16385}, {"large", 1 << 20}};
    for (const auto &s : sizes) {
        // The limit stays below the size in each row, so no save can complete. For 20 bytes the
        // three rows allow 0, 10 and 19; for 16385 they allow 0, 8192 and 16384.
        QTest::addRow("%s, no byte", s.name) << s.size << qint64(0) << ENOSPC;
        QTest::addRow("%s, some bytes", s.name) << s.size << qint64(s.size / 2) << ENOSPC;
        QTest::addRow("%s, all but one", s.name) << s.size << qint64(s.size - 1) << ENOSPC;
    }
    // Other error codes than ENOSPC show that the reason comes from the actual failure and is not
    // a fixed text.
    QTest::newRow("over quota") << qsizetype(20) << qint64(10) << EDQUOT;
    QTest::newRow("I/O error") << qsizetype(16385) << qint64(8192) << EIO;
}

void TstSaveWhole::failedWriteKeepsOldFile()
{
    QFETCH(qsizetype, size);
    QFETCH(qint64, after);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    // The CR LF ends make any newline translation show up in the comparison.
    const QByteArray old = "; the user's own words\r\n[Settings]\r\nSound=1\r\n";
    testfiles::Put(path, old);

    QString reason;
    {
        // Made after the old file is written and confined to this block, so the failure is meant
        // for the save alone and not for the setup or the checks.
        const TWritesFailAfter failing(after, error);
        QVERIFY(!SaveWhole(path, Bytes(size, 'n'), &reason));
    }
    QCOMPARE(reason, qt_error_string(error));
    QCOMPARE(testfiles::Read(path), old);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("file")});
}

void TstSaveWhole::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("tiny") << qsizetype(20);
    QTest::newRow("just under 16 KB") << qsizetype(16383);
    QTest::newRow("just over 16 KB") << qsizetype(16385);
}

void TstSaveWhole::fullDiskKeepsOldFile()
{
    QFETCH(qsizetype, size);
    const TSmallDisk disk;
    if (!disk.Mounted())
        QSKIP(qPrintable(disk.Why()));
    const QString path = disk.Path(QStringLiteral("file"));
    const QByteArray old = Bytes(size, 'o');
    testfiles::Put(path, old);
    // The old file has to be in place first, as a full disk would leave no room to write it.
    QVERIFY(disk.Fill());

    QString reason;
    // One byte longer and of another fill, so the new content can't be mistaken for the old.
    QVERIFY(!SaveWhole(path, Bytes(size + 1, 'n'), &reason));
    QCOMPARE(reason, NoSpace());
    QCOMPARE(testfiles::Read(path), old);
    // The filler takes its place in the listing beside the file. The outer parentheses keep the
    // macro from splitting the list at its comma.
    QCOMPARE(Entries(disk.Path(QString())), (QStringList{QStringLiteral("file"), QStringLiteral("filler")}));
}

void TstSaveWhole::refusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("character device") << "device";
}

void TstSaveWhole::refusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("thing"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        path = QStringLiteral("/dev/null");
    // A FIFO nobody reads would hold an open for writing for good.
    QString reason;
    QVERIFY(!SaveWhole(path, "bytes", &reason));
    QVERIFY2(reason.contains(QLatin1String("not a regular file")), qPrintable(reason));
    // A save that put a new file in place of the path would leave a regular file here.
    QVERIFY(!QFileInfo(path).isFile());
}

void TstSaveWhole::linkStaysLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    testfiles::Put(target, "old");
    QVERIFY(QFile::link(target, link));
    QString reason;
    QVERIFY2(SaveWhole(link, "new", &reason), qPrintable(reason));
    // Replacing the link itself would also make the new text readable through it, so both the link
    // and its target are checked.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(testfiles::Read(target), QByteArray("new"));
}

void TstSaveWhole::modeKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    testfiles::Put(path, "old");
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QString reason;
    QVERIFY2(SaveWhole(path, "new", &reason), qPrintable(reason));
    // The mask drops the file type bits: 0100640 becomes 0640.
    QCOMPARE(Stat(path).st_mode & 07777, mode_t(0640));
}

// Root saving a user's file must not make it root's: the user could no
// longer save their own settings.
void TstSaveWhole::otherUsersFileStaysTheirs()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    testfiles::Put(path, "old");
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    // An unusual mode, open to others but not to the group, which a newly made file would hardly
    // get by default.
    QCOMPARE(::chmod(name.constData(), 0604), 0);

    QString reason;
    QVERIFY2(SaveWhole(path, "new", &reason), qPrintable(reason));
    QCOMPARE(testfiles::Read(path), QByteArray("new"));
    const struct stat st = Stat(path);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
}

// A user who may not write the file, or may write another user's file but
// not give a new one to them, is refused; the file stays as it was, and
// whose it was.
void TstSaveWhole::refusedWhenNotRoot_data()
{
    QTest::addColumn<uid_t>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    // Writing is allowed here, but an ordinary user can't give a new file to uid 0. In the next
    // row the open folder would permit replacing the file, yet its own read-only mode must still
    // count.
    QTest::newRow("another user's file, writable by all") << uid_t(0) << 0666 << "another user";
    QTest::newRow("own file, read-only") << uid_t(65534) << 0444 << qt_error_string(EACCES);
}

void TstSaveWhole::refusedWhenNotRoot()
{
    QFETCH(uid_t, owner);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    if (::geteuid() != 0)
        QSKIP("becoming another user for the save needs root");
    QTemporaryDir dir;
    // A temporary folder is open to its owner only. Without this the child couldn't reach the file
    // and would be refused for the wrong reason.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString path = dir.filePath(QStringLiteral("file"));
    testfiles::Put(path, "old");
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chown(name.constData(), owner, owner), 0);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);

    // Giving up root can't be undone within a process, so a child does it and the parent stays
    // root for the checks and the cleanup.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // The exit code carries the result: 0 for refused with the expected reason, 1 for saved, 2
        // for another reason, 3 when the user couldn't be changed. _exit skips destructors, so the
        // child doesn't remove the folder the parent still needs.
        QString why;
        const bool saved = SaveWhole(path, "new", &why);
        ::_exit(saved ? 1 : why.contains(reason) ? 0 : 2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to judge, so this comes before reading it.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(testfiles::Read(path), QByteArray("old"));
    QCOMPARE(Stat(path).st_uid, owner);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("file")});
}

QTEST_GUILESS_MAIN(TstSaveWhole)
#include "tst_savewhole.moc"
