// The pipe on Windows: the server's named pipe, opened by its full path.
// Overlapped I/O keeps every wait within the time-out, so a hung server cannot
// freeze the window. Not part of the Linux build; the test script compiles it
// with a cross compiler so it keeps up with the interface.

#include "PipeTransport.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace korval {

namespace {

class TWin32PipeTransport final : public TPipeTransport
{
public:
    explicit TWin32PipeTransport(std::chrono::milliseconds timeout)
        : FTimeout(static_cast<DWORD>(timeout.count()))
    {
        FEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }

    ~TWin32PipeTransport() override
    {
        Close();
        if (FEvent)
            ::CloseHandle(FEvent);
    }

    bool Open(const std::string &path) override
    {
        Close();
        if (path.find('\0') != std::string::npos || !FEvent)
            return false;
        HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        // Every instance busy: wait for one, but no longer than the time-out.
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY && ::WaitNamedPipeA(path.c_str(), FTimeout))
            h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        FPipe = h;
        return true;
    }

    std::size_t Write(std::string_view bytes) override
    {
        if (FPipe == INVALID_HANDLE_VALUE || !DiscardPending())
            return 0;
        DWORD written = 0;
        OVERLAPPED ov{};
        ov.hEvent = FEvent;
        const BOOL done = ::WriteFile(FPipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
        if (!Finish(done, ov, written))
            return 0;
        return written;
    }

    std::size_t Read(char (&buffer)[MaxReply]) override
    {
        if (FPipe == INVALID_HANDLE_VALUE)
            return 0;
        char incoming[MaxReply + 1];
        DWORD read = 0;
        OVERLAPPED ov{};
        ov.hEvent = FEvent;
        const BOOL done = ::ReadFile(FPipe, incoming, sizeof incoming, nullptr, &ov);
        // A message longer than the buffer reports ERROR_MORE_DATA: over-long.
        if (!Finish(done, ov, read) || read == 0 || read > MaxReply)
            return 0;
        for (DWORD i = 0; i < read; ++i)
            buffer[i] = incoming[i];
        return read;
    }

    void Close() override
    {
        if (FPipe != INVALID_HANDLE_VALUE) {
            ::CloseHandle(FPipe);
            FPipe = INVALID_HANDLE_VALUE;
        }
    }

private:
    bool Finish(BOOL done, OVERLAPPED &ov, DWORD &count)
    {
        if (!done && ::GetLastError() != ERROR_IO_PENDING)
            return false;
        if (!done && ::WaitForSingleObject(FEvent, FTimeout) != WAIT_OBJECT_0) {
            ::CancelIoEx(FPipe, &ov);
            ::GetOverlappedResult(FPipe, &ov, &count, TRUE);
            return false;
        }
        return ::GetOverlappedResult(FPipe, &ov, &count, FALSE) != FALSE;
    }

    bool DiscardPending()
    {
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(FPipe, nullptr, 0, nullptr, &available, nullptr))
                return false;
            if (available == 0)
                return true;
            char scrap[512];
            DWORD read = 0;
            OVERLAPPED ov{};
            ov.hEvent = FEvent;
            const BOOL done = ::ReadFile(FPipe, scrap, sizeof scrap, nullptr, &ov);
            if (!Finish(done, ov, read) && ::GetLastError() != ERROR_MORE_DATA)
                return false;
        }
    }

    DWORD FTimeout;
    HANDLE FEvent = nullptr;
    HANDLE FPipe = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<TPipeTransport> MakePipeTransport(std::chrono::milliseconds timeout)
{
    return std::make_unique<TWin32PipeTransport>(timeout);
}

} // namespace korval
