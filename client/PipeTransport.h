#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace korval {

// The four things the command client needs of the operating system's pipe.
// Kept free of Qt so the Windows branch compiles with a bare cross compiler.
class TPipeTransport
{
public:
    static constexpr std::size_t MaxReply = 100;
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    virtual ~TPipeTransport() = default;

    // Opens the existing pipe at path, unchanged. False when there is none
    // or it does not answer within the time-out.
    virtual bool Open(const std::string &path) = 0;
    // Drops whatever the server sent that nobody asked for, then writes the
    // bytes. Returns the number of bytes written; a failure counts as 0.
    virtual std::size_t Write(std::string_view bytes) = 0;
    // One read of at most MaxReply bytes. Returns the number read; a
    // failure, a time-out or a reply longer than MaxReply counts as 0.
    virtual std::size_t Read(char (&buffer)[MaxReply]) = 0;
    // Safe to call when nothing is open.
    virtual void Close() = 0;
};

// The time-out new transports get unless told otherwise (5 s); tests of
// hung servers shorten it for their whole process.
std::chrono::milliseconds DefaultPipeTimeout();
void SetDefaultPipeTimeout(std::chrono::milliseconds timeout);

// The transport of the platform the program is built for.
std::unique_ptr<TPipeTransport> MakePipeTransport(std::chrono::milliseconds timeout = DefaultPipeTimeout());

} // namespace korval
