#include "SaveWhole.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korval {

namespace {

TSaveWrite Write = ::write;

QString SystemReason(int error)
{
    return qt_error_string(error);
}

// A name beside the file for the new one, as its name with a suffix.
QByteArray SpareName(const QByteArray &target)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// The file a save replaces: a symbolic link's target, so the link stays.
QString Target(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

bool WriteAll(int fd, const QByteArray &bytes, QString *reason)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = Write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing and says nothing is a full device.
            *reason = SystemReason(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// The new file, open for writing; unnamed where the file system allows
// it, so a writer killed half-way leaves nothing behind.
struct TNewFile
{
    int Fd = -1;
    QByteArray Name; // empty while unnamed
};

TNewFile Create(const QByteArray &target, const QByteArray &folder, QString *reason)
{
    TNewFile file;
    file.Fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.Fd >= 0)
        return file;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *reason = SystemReason(errno);
        return file;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.Name = SpareName(target);
        file.Fd = ::open(file.Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file.Fd >= 0 || errno != EEXIST)
            break;
    }
    if (file.Fd < 0)
        *reason = SystemReason(errno);
    return file;
}

// Gives the unnamed file a name beside the target, just before the rename.
bool Name(TNewFile &file, const QByteArray &target, QString *reason)
{
    if (!file.Name.isEmpty())
        return true;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = SpareName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            file.Name = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *reason = SystemReason(errno);
    return false;
}

// Makes the new file the old one's: owner and group first (a change of
// owner may clear mode bits), then the mode.
bool TakeOver(int fd, const struct stat &old, QString *reason)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        *reason = SystemReason(errno);
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        *reason = QCoreApplication::translate("SaveWhole", "it belongs to another user, and a new copy could not be given to them (%1)")
                      .arg(SystemReason(errno));
        return false;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        *reason = SystemReason(errno);
        return false;
    }
    return true;
}

} // namespace

TSaveWrite SetSaveWrite(TSaveWrite write)
{
    const TSaveWrite previous = Write;
    Write = write ? write : ::write;
    return previous;
}

bool SaveWhole(const QString &path, const QByteArray &bytes, QString *reason)
{
    QString why;
    const auto fail = [&](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QString targetPath = Target(path);
    const QByteArray target = QFile::encodeName(targetPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(targetPath).absolutePath());

    struct stat old {};
    bool exists = false;
    if (::stat(target.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return fail(QCoreApplication::translate("SaveWhole", "it is not a regular file"));
        // Replacing needs only the folder: a file this user may not write
        // stays as it is all the same.
        if (::access(target.constData(), W_OK) != 0)
            return fail(SystemReason(errno));
        exists = true;
    } else if (errno != ENOENT) {
        return fail(SystemReason(errno));
    }

    TNewFile file = Create(target, folder, &why);
    if (file.Fd < 0)
        return fail(why);
    // Nothing of a failed save stays: neither its descriptor nor its file.
    const auto drop = [&](const QString &text) {
        if (file.Fd >= 0)
            ::close(file.Fd);
        if (!file.Name.isEmpty())
            ::unlink(file.Name.constData());
        return fail(text);
    };

    if (!WriteAll(file.Fd, bytes, &why))
        return drop(why);
    if (exists && !TakeOver(file.Fd, old, &why))
        return drop(why);
    // The bytes on the disk before the name moves to them: some file
    // systems tell of a full disk or a lost write only here.
    if (::fdatasync(file.Fd) != 0)
        return drop(SystemReason(errno));
    // Named and renamed back to back: a writer killed between the two leaves
    // the named file behind. The bytes are synced, so the descriptor is
    // closed only after the rename.
    if (!Name(file, target, &why))
        return drop(why);
    if (::rename(file.Name.constData(), target.constData()) != 0)
        return drop(SystemReason(errno));
    if (::close(std::exchange(file.Fd, -1)) != 0 && errno != EINTR)
        return fail(SystemReason(errno));
    return true;
}

} // namespace korval
