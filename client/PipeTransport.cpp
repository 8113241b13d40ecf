#include "PipeTransport.h"

#include <atomic>

namespace korval {

namespace {

std::atomic<std::chrono::milliseconds::rep> Timeout{TPipeTransport::DefaultTimeout.count()};

} // namespace

std::chrono::milliseconds DefaultPipeTimeout()
{
    return std::chrono::milliseconds(Timeout.load());
}

void SetDefaultPipeTimeout(std::chrono::milliseconds timeout)
{
    Timeout = timeout.count();
}

} // namespace korval
