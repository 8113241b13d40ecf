#pragma once

// The client side of the simulator's control socket, for tests and
// benchmarks: one line, answered once it has taken effect.

#include <algorithm>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace linesim {

inline bool Control(const std::string &socketPath, const std::string &line)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const std::string sent = line + '\n';
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
              && ::write(fd, sent.data(), sent.size()) == ssize_t(sent.size());
    char answer[64] = {};
    ok = ok && ::read(fd, answer, sizeof answer - 1) > 0 && std::strncmp(answer, "ok", 2) == 0;
    ::close(fd);
    return ok;
}

} // namespace linesim
