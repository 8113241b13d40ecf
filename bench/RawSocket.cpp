/*
 * Connects to a Unix-domain socket on construction and exchanges data with bare system calls,
 * holding the descriptor until destruction.
 */
#include "RawSocket.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TRawSocket::TRawSocket(const std::string &path)
{
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(FFd);
        // Makes Open() report the failure and keeps the destructor from closing the descriptor
        // again.
        FFd = -1;
    }
}

TRawSocket::~TRawSocket()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TRawSocket::RoundTrip(std::string_view command)
{
    // A short write skips the read; end of stream counts as failure.
    return ::write(FFd, command.data(), command.size()) == ssize_t(command.size())
        && ::read(FFd, FBuffer, sizeof FBuffer) > 0;
}
