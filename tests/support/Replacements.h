#pragma once

// Counts the atomic rewrites of a file, for tests that pin down how often
// the program writes it.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace testfiles {

// How often a file has been replaced since this was made: every atomic write
// puts a new file in its place (by rename, or by a link for a new file),
// which its folder reports.
class TReplacements
{
public:
    explicit TReplacements(const QString &path)
        : FName(QFile::encodeName(QFileInfo(path).fileName())), FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd < 0
            || ::inotify_add_watch(FFd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   IN_MOVED_TO | IN_CREATE)
                < 0)
            qFatal("inotify: %s", strerror(errno));
    }
    ~TReplacements() { ::close(FFd); }
    TReplacements(const TReplacements &) = delete;
    TReplacements &operator=(const TReplacements &) = delete;

    int Count()
    {
        // Events are queued before the call that caused them returns.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(FFd, buffer, sizeof buffer)) > 0) {
            for (const char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len > 0 && FName == event->name)
                    ++FCount;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return FCount;
    }

private:
    QByteArray FName;
    int FFd;
    int FCount = 0;
};

} // namespace testfiles
