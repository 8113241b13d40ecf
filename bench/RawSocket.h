#pragma once

#include <string>
#include <string_view>

// A plain Unix-domain stream socket, written and read with no layer on top:
// the floor any exchange over this kind of socket is measured against.
class TRawSocket
{
public:
    explicit TRawSocket(const std::string &path);
    ~TRawSocket();
    TRawSocket(const TRawSocket &) = delete;
    TRawSocket &operator=(const TRawSocket &) = delete;

    bool Open() const { return FFd >= 0; }
    // One write of the command and one read of whatever comes back.
    bool RoundTrip(std::string_view command);

private:
    int FFd = -1;
    char FBuffer[100];
};
