#pragma once

#include "LineSession.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace korvalctl {

struct TWatchOptions
{
    QByteArray Pipe;
    std::chrono::milliseconds Interval{1000};
    bool Json = false;
};

// korvalctl watch: opens the pipe, then asks for both channels' status once
// an interval, as the window does, and prints a line (WatchLine) for each
// change of a channel's state or user, the first look at each channel
// included. Runs until SIGINT or SIGTERM, and returns nothing then; returns
// the reason when it cannot go on: the pipe does not open, the server is
// lost, a status reply is broken, or stdout cannot be written.
//
// A failed status request is not the end yet: like the window, watch
// reopens the pipe through the line session (up to three attempts 500 ms
// apart) and asks again at once. The server is lost when no attempt opens
// it, or when the request fails again on the new connection.
std::optional<QByteArray> Watch(korval::TLineSession &line, const TWatchOptions &options);

} // namespace korvalctl
