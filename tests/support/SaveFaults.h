#pragma once

// Saves that fail: a small file system mounted for the test and filled up,
// and writes that stop after a given number of bytes.

#include "SaveWhole.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace savefaults {

// What the system says of a full disk, in the words a report carries.
inline QString NoSpace()
{
    return qt_error_string(ENOSPC);
}

// A tmpfs of a few pages on a folder of its own, unmounted at the end.
// Mounting needs root; Why() says what kept it from being there.
class TSmallDisk
{
public:
    explicit TSmallDisk(const QByteArray &size = "64k")
    {
        if (!FFolder.isValid()) {
            FWhy = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() != 0) {
            FWhy = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(FFolder.path()).constData(), "tmpfs", 0,
                    QByteArray("size=" + size).constData())
            != 0) {
            FWhy = QStringLiteral("cannot mount a tmpfs here: ") + qt_error_string(errno);
            return;
        }
        FMounted = true;
    }
    ~TSmallDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FFolder.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Mounted() const { return FMounted; }
    const QString &Why() const { return FWhy; }
    QString Path(const QString &name) const { return QDir(FFolder.path()).filePath(name); }

    // Takes every free byte, so that the next page a file needs is refused.
    bool Fill() const
    {
        const int fd = ::open(QFile::encodeName(Path(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        // Then the last part-page.
        while (::write(fd, block.constData(), 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir FFolder;
    bool FMounted = false;
    QString FWhy;
};

// While it lives, a save's writes take `after` bytes and then fail with
// `error`, as a device that fills up or breaks does.
class TWritesFailAfter
{
public:
    explicit TWritesFailAfter(qint64 after, int error = ENOSPC)
    {
        Left() = after;
        Error() = error;
        FPrevious = korval::SetSaveWrite(&FailingWrite);
    }
    ~TWritesFailAfter() { korval::SetSaveWrite(FPrevious); }
    TWritesFailAfter(const TWritesFailAfter &) = delete;
    TWritesFailAfter &operator=(const TWritesFailAfter &) = delete;

private:
    static qint64 &Left()
    {
        static qint64 left = 0;
        return left;
    }
    static int &Error()
    {
        static int error = 0;
        return error;
    }
    static ssize_t FailingWrite(int fd, const void *data, size_t size)
    {
        if (Left() <= 0) {
            errno = Error();
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min<size_t>(size, size_t(Left())));
        if (n > 0)
            Left() -= n;
        return n;
    }

    korval::TSaveWrite FPrevious = nullptr;
};

} // namespace savefaults
