#pragma once

// Unix stream sockets for the test servers and the open-failure cases.

#include <QByteArray>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testfiles {

// A socket bound at path, not listening; -1 when the path does not fit or
// cannot be bound.
inline int BoundSocket(const QByteArray &path, int flags = 0)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A server's socket at path, whatever stood there first; -1 on failure.
inline int ListeningSocket(const QByteArray &path, int backlog, int flags = 0)
{
    ::unlink(path.constData());
    const int fd = BoundSocket(path, flags);
    if (fd >= 0 && ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace testfiles
