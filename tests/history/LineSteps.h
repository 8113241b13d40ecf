#pragma once

// Scripted sequences of what the window tells the line history: statuses,
// the server going away, the line opened again, hang-ups given here, the
// program ending. Times are seconds after a fixed moment.

#include "LineHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

namespace linesteps {

inline const QDateTime Epoch(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

inline QDateTime At(double seconds)
{
    return Epoch.addMSecs(qint64(seconds * 1000));
}

struct TStep
{
    enum TKind { Status, Lost, Opened, HangUp, Ending } Kind = Status;
    double Time = 0;
    int Channel = 0;
    char State = 0;
    QByteArray User;
    qint64 OnlineSeconds = 0;
    qint64 Sent = 0;
};

// A status as the server gives it; received is twice sent, the rates 1.5
// sent and 2.5 received.
inline TStep Status(double time, int channel, char state, const QByteArray &user, qint64 online = 0, qint64 sent = 0)
{
    return {TStep::Status, time, channel, state, user, online, sent};
}
inline TStep Lost(double time) { return {TStep::Lost, time, 0, 0, {}, 0, 0}; }
inline TStep Opened() { return {TStep::Opened, 0, 0, 0, {}, 0, 0}; }
inline TStep HangUp(const QByteArray &user) { return {TStep::HangUp, 0, 0, 0, user, 0, 0}; }
inline TStep Ending(double time) { return {TStep::Ending, time, 0, 0, {}, 0, 0}; }

inline void Run(korval::TLineHistory &history, const QList<TStep> &steps)
{
    for (const TStep &step : steps) {
        switch (step.Kind) {
        case TStep::Status: {
            korval::TLineHistory::TObservation o;
            o.Channel = step.Channel;
            o.State = korval::TChannelState(step.State);
            o.User = step.User;
            o.OnlineDays = double(step.OnlineSeconds) / 86400;
            o.Sent = step.Sent;
            o.Received = 2 * step.Sent;
            o.SentRate = 1.5;
            o.ReceivedRate = 2.5;
            history.Observe(o, At(step.Time));
            break;
        }
        case TStep::Lost:
            history.ServerLost(At(step.Time));
            break;
        case TStep::Opened:
            history.LineOpened();
            break;
        case TStep::HangUp:
            history.HungUpHere(step.User);
            break;
        case TStep::Ending:
            history.ProgramEnding(At(step.Time));
            break;
        }
    }
}

} // namespace linesteps

Q_DECLARE_METATYPE(QList<linesteps::TStep>)
