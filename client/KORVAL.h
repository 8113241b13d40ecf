#pragma once

#include "ChannelState.h"
#include "IntText.h"
#include "PipeTransport.h"

#include <QByteArray>
#include <QByteArrayList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// What a channel-status reply says of a channel.
struct TChannelStatus
{
    QByteArray User;
    korval::TChannelState State; // none when the reply had no state word
    double OnlineTime = 0;  // days
    std::int32_t BytesReceived = 0;
    std::int32_t BytesSent = 0;
};

// The server's users, in server order.
struct TUserListing
{
    QByteArrayList Names;
    // False when the listing ended early: an exchange failed after the first
    // reply, or the server never sent the closing reply.
    bool Whole = true;
    // The listing ran past its budget of time or rounds: a server that never
    // ends its list. Not whole; nothing of it is to be shown as the list.
    bool OverBudget = false;
};

namespace korval {

// A channel status that passed for one but whose number words are not
// numbers: says which channel (as people count them), the command and the
// server's reply, control bytes shown as escapes.
class EBadStatus : public EConvertError
{
public:
    EBadStatus(std::int32_t channel, QByteArray command, QByteArray reply, const EConvertError &cause);
    std::int32_t Channel; // the wire's number
    QByteArray Command;
    QByteArray Reply;
    QByteArray Detail; // what was no number
};

// Reply bytes as one line of plain text: control bytes as \xNN.
QByteArray VisibleReply(const QByteArray &reply);

// What a command expects back, and so when its reply is complete.
struct TExpectedReply
{
    enum TKind {
        AnyText, // CONNECT, DISCONNECT: whatever comes
        User,    // FIRSTUSER, NEXTUSER: "USER" and a name, or any other word
        Status,  // CHANNELSTATUS n: nine words for channel n
    } Kind = AnyText;
    std::int32_t Channel = 0;
};

// How far the bytes of a reply answer their command.
struct TReplyVerdict
{
    enum TKind {
        Incomplete, // could still become the reply: wait for the rest
        Whole,      // the reply (Text)
        Unanswered, // no reply to this command: another's, or no name
        OverLong,   // more than a reply may hold
    } Kind = Incomplete;
    QByteArray Text; // Whole: the reply, up to its first zero byte
    // Whole because a zero byte or the length limit ended it, not its words:
    // nothing more belongs to it.
    bool Final = false;
};

// Judges the bytes read so far for a reply. A stream keeps no message
// boundaries: a reply is whole when it parses as the whole reply its command
// expects, when a zero byte ends it, or when MaxReply bytes are in.
TReplyVerdict JudgeReply(const TExpectedReply &expected, const QByteArray &bytes);

} // namespace korval

// The command client of the line server: one text command, one reply of at
// most 100 bytes. Text is bytes throughout: a name that came in a reply goes
// back in a command byte for byte. The operations are coroutines: with a
// blocking transport they have finished when they return, with one that
// waits in the event loop the window goes on while the server answers.
// Exchanges never overlap: the caller awaits one before it starts the next.
//
// A reply is read until it is whole (JudgeReply), within the time-out. A
// reply that never came whole stays owed: the next command first takes it
// (within half of its own time-out) or opens the pipe afresh, so a late
// reply never answers a later command. Bytes that come unasked are dropped
// before a command. A server seen to cut its replies into pieces (a reply
// that came in several reads, unasked bytes after a reply taken whole, or a
// reply that did not fit its command) has its replies taken from then on
// only once the line has been quiet for QuietTime, since a piece can look
// whole.
//
// Failures are results, not errors; the exceptions are a channel status
// whose number words are not numbers (korval::EConvertError), and an
// abandoned wait (korval::EAbandoned). The client never closes on its own,
// and reopens only the pipe it had open, to get past an owed reply or a
// server that floods it with more unasked bytes than any reply could be.
class TKorval
{
public:
    static constexpr qsizetype MaxReply = 100;
    static constexpr std::chrono::milliseconds QuietTime{100};
    // What one user listing may take: a server whose list never ends (or
    // ends only after a wait per name) must not hold the line for hours. A
    // line server for two channels lists a household or an office, far fewer
    // than a thousand users; at the usual round trip a thousand rounds take
    // well under the time.
    static constexpr std::chrono::milliseconds ListingTime{15000};
    static constexpr int ListingRounds = 1000;

    explicit TKorval(std::unique_ptr<korval::TPipeTransport> transport = korval::MakePipeTransport());
    ~TKorval();
    TKorval(const TKorval &) = delete;
    TKorval &operator=(const TKorval &) = delete;

    QCoro::Task<bool> OpenPipe(QByteArray path);
    // Why the last opening of the pipe failed: OpenPipe's, or the reopening
    // of a command that got past an owed reply.
    korval::TOpenFailure OpenFailure() const { return FTransport->OpenFailure(); }
    void ClosePipe();
    bool IsOpen() const { return FPipe != nullptr; }

    // Writes a command whose reply is any text, once what an earlier command
    // still owes has been taken.
    QCoro::Task<bool> SendCommand(QByteArray command);
    // The reply to the command sent, up to its first zero byte; nothing when
    // none came whole.
    QCoro::Task<std::optional<QByteArray>> ReadReply();

    QCoro::Task<bool> Dial(QByteArray user);
    QCoro::Task<bool> Hangup(QByteArray user);
    // The server's reply to the last Dial or Hangup, whether it accepted or
    // refused; nothing when no reply came. It is the server's text: show it
    // as plain text only.
    const std::optional<QByteArray> &LastCallReply() const { return FLastCallReply; }

    // Word n (from 1) of text; words are separated by blanks only.
    static QByteArray GetWord(const QByteArray &text, std::int32_t n);

    // Nothing when closed, when the exchange fails or when the reply is no
    // status of this channel. Throws korval::EConvertError when a number
    // word is not a number.
    QCoro::Task<std::optional<TChannelStatus>> GetChannelStatus(std::int32_t channel);

    // Nothing unless the first reply was a user reply, or one word alone
    // (the end of the list: a server with no users). A listing during
    // which the server was seen to cut its replies is asked for once more,
    // now waiting for quiet: a cut name must not stand in the list.
    QCoro::Task<std::optional<TUserListing>> GetUsers();
    // The budget of a listing (ListingTime, ListingRounds unless set).
    void SetListingBudget(std::chrono::milliseconds time, int rounds)
    {
        FListingTime = time;
        FListingRounds = rounds;
    }

    // Waits QuietTime for bytes after the last reply: true when none came,
    // so the last reply was whole. (A program that ends after its last
    // reply cannot see a late piece of it otherwise.)
    QCoro::Task<bool> Settle();

    // Replies are taken only once the line is quiet: set when the server is
    // seen to cut its replies, or by the caller for every reply.
    bool WaitsForQuiet() const { return FWaitForQuiet; }
    void SetWaitForQuiet(bool wait) { FWaitForQuiet = wait; }
    // A command's reply has not come whole yet.
    bool ReplyOwed() const { return FOwed.has_value(); }

    // The exchange under way (and every later wait) gives up at once with
    // korval::EAbandoned: the program is ending.
    void Abandon() { FTransport->Abandon(); }
    void SetWaits(korval::TPipeWaits waits) { FTransport->SetWaits(waits); }
    void SetTimeout(std::chrono::milliseconds timeout) { FTransport->SetTimeout(timeout); }

private:
    using Clock = korval::TPipeTransport::Clock;

    QCoro::Task<bool> Send(QByteArray command, korval::TExpectedReply expected, Clock::time_point deadline);
    QCoro::Task<std::optional<QByteArray>> Receive(Clock::time_point deadline);
    QCoro::Task<std::optional<QByteArray>> Exchange(QByteArray command, korval::TExpectedReply expected,
                                                    std::optional<Clock::time_point> until = std::nullopt);
    // Takes what an earlier command owes and drops leftovers; false when the
    // line cannot be made ready for a command.
    QCoro::Task<bool> CatchUp(Clock::time_point deadline);
    QCoro::Task<std::optional<TUserListing>> ListUsers(Clock::time_point until, int &rounds);

    std::unique_ptr<korval::TPipeTransport> FTransport;
    korval::TPipeTransport *FPipe = nullptr; // the transport while it is open
    QByteArray FPath;
    // The reply still owed, and what of it has come.
    std::optional<korval::TExpectedReply> FOwed;
    QByteArray FOwedBytes;
    // The last reply was taken by its words alone: a later piece of it
    // would come as leftovers.
    bool FLastTakenByWords = false;
    // The server closed the connection: an owed reply will never come.
    bool FEnded = false;
    bool FWaitForQuiet = false;
    std::optional<QByteArray> FLastCallReply;
    std::chrono::milliseconds FListingTime = ListingTime;
    int FListingRounds = ListingRounds;
};
