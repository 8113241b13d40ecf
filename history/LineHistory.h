#pragma once

#include "CallLog.h"
#include "ChannelState.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace korval {

// One refresh of one channel, as the traffic graph draws it.
struct TTrafficSample
{
    qint64 Time = 0;   // ms since the epoch (UTC)
    TChannelState State; // no state: no status (no server)
    float Received = 0; // the rate figures the window shows, in cps; 0 when not online
    float Sent = 0;
};

// What the window saw of the line, kept from start-up whether the History
// window is open or not: the traffic samples of the last ten minutes of each
// channel, and the calls, derived from the sequence of channel states.
// Needs no widgets; the main window feeds it, the History window shows it.
class TLineHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 SampleSpanMs = 10 * 60 * 1000;
    // Calls kept for the table; the log file keeps them all.
    static constexpr qsizetype MaxCalls = 10000;
    // How far the start a status implies for a call in doubt may lie from
    // the call's own and still be the same call. The server counts the
    // online time in whole seconds and the start is kept in whole seconds
    // (2 s together), and each status is timed when its answer arrives,
    // which a slow or busy server delays by up to a few seconds. A redial
    // after the call dropped starts after it was last seen, so only a call
    // seen up for less than this could be taken for its successor.
    static constexpr qint64 ResumeSlackMs = 5000;

    explicit TLineHistory(QObject *parent = nullptr);

    // One answered refresh: the status the server gave, and the rate
    // figures the window showed for it (0 when not online).
    struct TObservation
    {
        int Channel = 0;
        TChannelState State;
        QByteArray User;
        double OnlineDays = 0; // how long the channel has been online
        qint64 Sent = 0;
        qint64 Received = 0;
        double SentRate = 0;
        double ReceivedRate = 0;
        // False online when the window had no rate yet (the first count of a
        // call): the refresh then makes no sample, so no figure stands in
        // for a rate that was not known. Ignored in other states.
        bool RatesKnown = true;
    };
    // Takes one answered refresh: a sample (see RatesKnown), and the calls. Per
    // channel, 'G' starts a call of the user when none is up (back-dated by the
    // online time, so a call already up at start-up starts when it did), ends
    // another user's call first, or brings the same user's call up to date (so a
    // call goes on across a reconnect); 'Y' or 'R' ends the call up; other
    // letters change no call. A call ends at the status that shows it over. A
    // call in doubt since the server went away goes on at a 'G' for its user
    // with an online time that continues it (the start it implies within
    // ResumeSlackMs of the call's); at any other 'G', 'Y' or 'R' it ends as lost
    // when it was last seen (as hung up here, now, when its hang-up was accepted
    // meanwhile), and the status then counts as above. Times are kept in whole
    // seconds, as the log file writes them. A channel other than 0 or 1 is
    // ignored.
    void Observe(const TObservation &observation, const QDateTime &now);
    // The server went away (the window shows no server): a call still up is
    // kept in doubt, neither ended nor logged, until the next status of its
    // channel or the program's end decides (see Observe); a call whose
    // hang-up here was accepted ends at once, at the last moment it was seen
    // up, as hung up here, since that is most likely what ended it. Both
    // channels get a sample without a state. ContactLost tells it once.
    // The next status of each channel is a first look (see LineOpened).
    void ServerLost(const QDateTime &now);
    // The line to the server was opened, at start-up or again: the next
    // status of each channel is a first look at it, as the first since the
    // history was made is. A call a first look finds up was not seen coming
    // up, and CallStarted says so.
    void LineOpened();
    // This program's DISCONNECT for the user was accepted: the call of that
    // user (on either channel), when it ends, ended here. With no call of
    // the user up, nothing.
    void HungUpHere(const QByteArray &user);
    // The program ends: a call that this program has just hung up ends now;
    // a call in doubt ends as lost, when it was last seen up; other calls go
    // on without us and are not logged.
    void ProgramEnding(const QDateTime &now);

    // At most this many samples a channel, whatever the tick rate (the
    // span filled at a 50 ms interval).
    static constexpr qsizetype MaxSamples = SampleSpanMs / 50;
    // The samples of a channel, oldest first, none older than SampleSpanMs
    // before the newest. When the clock is set back, the samples later than
    // the new one go, so the times never run backwards.
    const std::deque<TTrafficSample> &Samples(int channel) const { return FSamples[channel]; }
    // Newest first, at most MaxCalls.
    const QList<TCall> &Calls() const { return FCalls; }
    // Calls read back from the log file at start-up, oldest first: they go
    // below the calls of this run, as far as MaxCalls allows. No signal.
    void AddLoggedCalls(const QList<TCall> &calls);

signals:
    void SampleAdded(int channel);
    // A channel came online for a user; not again after a reconnect while
    // the call goes on. seenComingUp is false for a call already up at a
    // first look (start-up, a reconnect): no change anyone saw happen.
    void CallStarted(int channel, const QByteArray &user, bool seenComingUp);
    // A call ended; it is first in Calls() by then.
    void CallEnded(const korval::TCall &call);
    // Contact with the server was lost while a call was up (the call is now
    // in doubt): once per loss, not again for each failed reconnect before
    // a status comes.
    void ContactLost();

private:
    struct TCurrentCall
    {
        TCall Call;
        QDateTime LastSeen;
        bool HangupSent = false;
        bool InDoubt = false; // up when the server went away; not seen since
    };
    void AddSample(int channel, const TTrafficSample &sample);
    // end by value: it may be the ending call's own LastSeen.
    void EndCall(int channel, TCallEnd how, QDateTime end);

    std::array<std::deque<TTrafficSample>, 2> FSamples;
    std::array<std::optional<TCurrentCall>, 2> FCurrent;
    bool FContactLost = false; // since the last status
    std::array<bool, 2> FFirstLook{true, true}; // no status of the channel since the line opened
    QList<TCall> FCalls;
};

} // namespace korval
