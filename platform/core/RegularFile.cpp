#include "RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korval {

namespace {

TFileOpen Result(TFileOpen result, QString *why, const QString &text)
{
    if (why)
        *why = text;
    return result;
}

QString NotRegularText()
{
    return QCoreApplication::translate("RegularFile", "it is not a regular file");
}

#ifdef Q_OS_UNIX

QString KindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return QCoreApplication::translate("RegularFile", "it is a folder");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("RegularFile", "it is a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("RegularFile", "it is a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("RegularFile", "it is a socket");
    return NotRegularText();
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#endif

} // namespace

#ifdef Q_OS_UNIX

TFileOpen OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    // O_NONBLOCK: opening a FIFO would wait for its other end, and a device
    // may wait for its line. Regular files ignore it.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (mode & QIODevice::Append)
        flags |= O_APPEND;

    int fd = ::open(path.constData(), flags);
    if (fd < 0 && errno == ENOENT && writes) {
        // O_EXCL creates at the path itself and never through a link, so a
        // link to nothing stays refused; one made meanwhile is opened.
        fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST)
            fd = ::open(path.constData(), flags);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat st = {};
        if (error == ENOENT && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return Result(TFileOpen::NotRegular, why,
                          QCoreApplication::translate("RegularFile", "it is a link to nothing"));
        if (error == ENOENT && !writes)
            return Result(TFileOpen::Missing, why, QString());
        // A socket, a folder opened for writing, a FIFO without a reader.
        if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return Result(TFileOpen::NotRegular, why, KindText(st.st_mode));
        return Result(TFileOpen::Failed, why, SystemText(error));
    }

    // The descriptor, not the path: what was opened is what counts.
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString text = st.st_mode ? KindText(st.st_mode) : SystemText(errno);
        ::close(fd);
        return Result(st.st_mode ? TFileOpen::NotRegular : TFileOpen::Failed, why, text);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // Cut only once it is known to be a file of its own.
    const bool truncate = (mode & QIODevice::Truncate)
                          || (writes && !reads
                              && !(mode & (QIODevice::Append | QIODevice::NewOnly | QIODevice::ExistingOnly)));
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Result(TFileOpen::Failed, why, SystemText(error));
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Result(TFileOpen::Failed, why, file.errorString());
    }
    return TFileOpen::Opened;
}

#else

TFileOpen OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *why)
{
    const QFileInfo info(file.fileName());
    if (!info.exists() && !(mode & QIODevice::WriteOnly))
        return Result(TFileOpen::Missing, why, QString());
    if (info.exists() && !info.isFile())
        return Result(TFileOpen::NotRegular, why, NotRegularText());
    if (!file.open(mode))
        return Result(TFileOpen::Failed, why, file.errorString());
    return TFileOpen::Opened;
}

#endif

} // namespace korval
