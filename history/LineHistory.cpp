/*
 * Turns the status answers of two channels into a bounded queue of samples and a newest-first list
 * of calls. Each channel has at most one current call, which Observe opens, refreshes or closes by
 * comparing it with the latest status. HungUpHere and ServerLost leave marks on that call, and a
 * later status or ProgramEnding reads them to decide how and when it ended. EndCall is the one way
 * from current call to list, so a call dropped without it leaves no record.
 */
#include "LineHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace korval {

namespace {

// Drops the milliseconds and gives the result in UTC: 12:00:05.900 becomes 12:00:05.
QDateTime WholeSeconds(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

// How long a channel has been online, from the server's day fraction; a
// broken figure (negative, not a number, centuries) must not throw the start
// out of range.
qint64 OnlineMs(double days)
{
    constexpr double MaxDays = 100 * 366;
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(days > 0))
        return 0;
    // Rounds to whole seconds before scaling: 0.5 days gives 43200 s, so 43200000 ms. The cap
    // keeps the product far inside qint64.
    return std::llround(std::min(days, MaxDays) * 86400.0) * 1000;
}

// A status that shows the call in doubt still up: the same user online,
// for as long as the call has been.
bool Continues(const TCall &call, const TLineHistory::TObservation &observation, const QDateTime &now)
{
    if (!observation.State.IsOnline() || observation.User != call.User)
        return false;
    // For a call started at 10:00:00, a status at 10:05:03 reporting 300 s online implies
    // 10:00:03, 3 s off, so it continues. One reporting 60 s implies 10:04:03 and does not.
    const qint64 impliedStart = now.toMSecsSinceEpoch() - OnlineMs(observation.OnlineDays);
    return std::abs(impliedStart - call.Start.toMSecsSinceEpoch()) <= TLineHistory::ResumeSlackMs;
}

float Rate(double rate)
{
    // Converting a double beyond float's range is undefined, so it is clamped first; infinities
    // and NaN become 0.
    constexpr double largest = std::numeric_limits<float>::max();
    return std::isfinite(rate) ? float(std::clamp(rate, -largest, largest)) : 0.0f;
}

} // namespace

TLineHistory::TLineHistory(QObject *parent)
    : QObject(parent)
{
}

void TLineHistory::Observe(const TObservation &observation, const QDateTime &now)
{
    const int channel = observation.Channel;
    if (channel != 0 && channel != 1)
        return;
    const bool online = observation.State.IsOnline();
    if (!online || observation.RatesKnown)
        AddSample(channel, {now.toMSecsSinceEpoch(), observation.State,
                            online ? Rate(observation.ReceivedRate) : 0.0f, online ? Rate(observation.SentRate) : 0.0f});

    FContactLost = false;
    // Any status uses up the first look, even one of a kind that changes no call.
    const bool firstLook = std::exchange(FFirstLook[channel], false);
    std::optional<TCurrentCall> &current = FCurrent[channel];
    const TChannelState::TKind kind = observation.State.Kind();
    const bool tellsOfCall = kind == TChannelState::TKind::Online || kind == TChannelState::TKind::Connecting
        || kind == TChannelState::TKind::Offline;
    // Doubt is settled before the switch: if EndCall empties the slot, current, a reference to it,
    // is empty too, and the same status can start a new call below.
    if (current && current->InDoubt && tellsOfCall) {
        if (Continues(current->Call, observation, now))
            current->InDoubt = false;
        else if (current->HangupSent)
            EndCall(channel, TCallEnd::HungUpHere, now);
        else
            EndCall(channel, TCallEnd::ServerLost, current->LastSeen);
    }
    switch (kind) {
    case TChannelState::TKind::Online:
        // Ending the other user's call empties current, so the next test falls through to starting
        // this user's call.
        if (current && current->Call.User != observation.User)
            EndCall(channel, current->HangupSent ? TCallEnd::HungUpHere : TCallEnd::EndedByServer, now);
        if (current) {
            current->Call.Sent = observation.Sent;
            current->Call.Received = observation.Received;
            current->LastSeen = now;
        } else {
            TCurrentCall call;
            call.Call.Channel = channel;
            call.Call.User = observation.User;
            call.Call.Start = WholeSeconds(now.addMSecs(-OnlineMs(observation.OnlineDays)));
            call.Call.Sent = observation.Sent;
            call.Call.Received = observation.Received;
            call.LastSeen = now;
            current = std::move(call);
            emit CallStarted(channel, observation.User, !firstLook);
        }
        break;
    case TChannelState::TKind::Connecting:
    case TChannelState::TKind::Offline:
        if (current)
            EndCall(channel, current->HangupSent ? TCallEnd::HungUpHere : TCallEnd::EndedByServer, now);
        break;
    default:
        break;
    }
}

void TLineHistory::ServerLost(const QDateTime &now)
{
    for (int channel : {0, 1})
        AddSample(channel, {now.toMSecsSinceEpoch(), TChannelState(), 0.0f, 0.0f});
    bool inDoubt = false;
    for (int channel : {0, 1}) {
        std::optional<TCurrentCall> &current = FCurrent[channel];
        if (current && current->HangupSent) {
            EndCall(channel, TCallEnd::HungUpHere, current->LastSeen);
        } else if (current) {
            current->InDoubt = true;
            inDoubt = true;
        }
    }
    FFirstLook = {true, true};
    // Set even when no call is in doubt; Observe clears it. On a repeated loss the call is still
    // in doubt, but told is already true and the signal stays quiet.
    const bool told = std::exchange(FContactLost, true);
    if (inDoubt && !told)
        emit ContactLost();
}

void TLineHistory::LineOpened()
{
    FFirstLook = {true, true};
}

void TLineHistory::HungUpHere(const QByteArray &user)
{
    for (std::optional<TCurrentCall> &current : FCurrent)
        if (current && current->Call.User == user)
            current->HangupSent = true;
}

void TLineHistory::ProgramEnding(const QDateTime &now)
{
    for (int channel : {0, 1}) {
        const std::optional<TCurrentCall> &current = FCurrent[channel];
        // Tested before doubt, so a call with both marks counts as hung up here and ends now.
        if (current && current->HangupSent)
            EndCall(channel, TCallEnd::HungUpHere, now);
        else if (current && current->InDoubt)
            EndCall(channel, TCallEnd::ServerLost, current->LastSeen);
        FCurrent[channel].reset();
    }
}

void TLineHistory::AddLoggedCalls(const QList<TCall> &calls)
{
    FCalls.reserve(std::min(MaxCalls, FCalls.size() + calls.size()));
    // Walks from the newest logged call back, keeping FCalls newest first. With 9999 calls present
    // and three logged, only the newest of the three fits.
    for (auto call = calls.rbegin(); call != calls.rend() && FCalls.size() < MaxCalls; ++call)
        FCalls.append(*call);
}

void TLineHistory::AddSample(int channel, const TTrafficSample &sample)
{
    std::deque<TTrafficSample> &samples = FSamples[channel];
    // Keeps times ascending, which the graph's binary search relies on; samples with equal times
    // stay.
    while (!samples.empty() && samples.back().Time > sample.Time)
        samples.pop_back();
    samples.push_back(sample);
    // front() is valid throughout: the sample just added is never older than its own limit, so the
    // queue cannot run empty.
    while (samples.front().Time < sample.Time - SampleSpanMs || qsizetype(samples.size()) > MaxSamples)
        samples.pop_front();
    emit SampleAdded(channel);
}

void TLineHistory::EndCall(int channel, TCallEnd how, QDateTime end)
{
    // The slot is emptied before the signal goes out, so a receiver already finds the channel
    // without a current call.
    std::optional<TCurrentCall> current = std::exchange(FCurrent[channel], std::nullopt);
    if (!current)
        return;
    TCall call = std::move(current->Call);
    call.End = std::max(WholeSeconds(end), call.Start); // a clock set back makes no negative call
    call.Ended = how;
    FCalls.prepend(call);
    if (FCalls.size() > MaxCalls)
        FCalls.removeLast();
    emit CallEnded(call);
}

} // namespace korval
