/*
 * Turns a channel's status into finished records and prints nothing itself. The text and JSON
 * forms share the helpers for state, channel number and online time, so they agree on the values
 * and differ only in escaping and layout. Channel numbers come in counted from 0 and go through
 * ChannelNumber on the way out.
 */
#include "Records.h"

#include "Framing.h"
#include "Json.h"
#include "TimeText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvalctl {

namespace {

// The state word's first byte; nothing when the reply had none.
QByteArray StateBytes(korval::TChannelState state)
{
    // A zero letter gives an empty field; kept as a byte, it would be printed as \x00.
    return state.Letter() ? QByteArray(1, state.Letter()) : QByteArray();
}

// One byte, so one character per byte loses nothing.
QByteArray StateJson(korval::TChannelState state)
{
    // A state byte E9 becomes U+00E9, written as the two bytes C3 A9, so the JSON stays valid
    // UTF-8.
    return JsonString(QString::fromLatin1(StateBytes(state)).toUtf8());
}

} // namespace

QByteArray ChannelNumber(int channel)
{
    return QByteArray::number(channel + 1);
}

long long OnlineSeconds(const TChannelStatus &status)
{
    // OnlineTime counts days: 0.5 gives 43200. Rounding, not truncating, keeps a product just
    // under a whole second from losing that second.
    return std::llround(status.OnlineTime * 86400.0);
}

QByteArray StatusLine(int channel, const TChannelStatus &status)
{
    return ChannelNumber(channel) + '\t' + Escape(StateBytes(status.State)) + '\t' + Escape(status.User) + '\t'
           + QByteArray::number(status.BytesSent) + '\t' + QByteArray::number(status.BytesReceived) + '\t'
           + korval::DurationText(OnlineSeconds(status)).toLatin1() + '\n';
}

QByteArray StatusObject(int channel, const TChannelStatus &status)
{
    const long long seconds = OnlineSeconds(status);
    return "{\"channel\":" + ChannelNumber(channel) + ",\"state\":" + StateJson(status.State) + ','
           + JsonNameMembers("user", "user_bytes", status.User) + ",\"sent\":" + QByteArray::number(status.BytesSent)
           + ",\"received\":" + QByteArray::number(status.BytesReceived) + ",\"time\":\"" + korval::DurationText(seconds).toLatin1()
           + "\",\"seconds\":" + QByteArray::number(seconds) + '}';
}

QByteArray WatchLine(const QDateTime &time, int channel, const std::optional<TChannelSeen> &old,
                     const TChannelSeen &now, bool json)
{
    // With no old state JSON has null, which stays distinct from "", a state without a letter.
    if (json)
        return "{\"time\":\"" + korval::IsoTimeBytes(time) + "\",\"channel\":" + ChannelNumber(channel)
               + ",\"old\":" + (old ? StateJson(old->State) : QByteArray("null")) + ",\"new\":" + StateJson(now.State)
               + ',' + JsonNameMembers("user", "user_bytes", now.User) + "}\n";
    return korval::IsoTimeBytes(time) + '\t' + ChannelNumber(channel) + '\t'
           + (old ? Escape(StateBytes(old->State)) : "-") + '\t' + Escape(StateBytes(now.State)) + '\t'
           + Escape(now.User) + '\n';
}

} // namespace korvalctl
