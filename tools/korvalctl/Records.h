#pragma once

// The records korvalctl prints, as text (tab-separated, names escaped as in
// Framing.h) and as JSON (Json.h), so that the two forms carry the same
// fields.

#include "KORVAL.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace korvalctl {

// What watch compares between two looks at a channel.
struct TChannelSeen
{
    korval::TChannelState State;
    QByteArray User;
    bool operator==(const TChannelSeen &) const = default;
};

// The channel as people count them: 1 and 2 for the wire's 0 and 1. The
// records take the wire's number and show this one.
QByteArray ChannelNumber(int channel);

// The online time in whole seconds (shown as korval::DurationText).
long long OnlineSeconds(const TChannelStatus &status);

// One line of status, line end included.
QByteArray StatusLine(int channel, const TChannelStatus &status);
// One element of status --json, without a line end.
QByteArray StatusObject(int channel, const TChannelStatus &status);

// One line of watch, line end included; no old state for the first look.
QByteArray WatchLine(const QDateTime &time, int channel, const std::optional<TChannelSeen> &old,
                     const TChannelSeen &now, bool json);

} // namespace korvalctl
