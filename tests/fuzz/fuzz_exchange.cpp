// A whole session of the command client against a fake stream whose
// behaviour is the fuzzer's bytes: open, list the users, the status of both
// channels, dial and hang up the last user listed, close, and one call on the
// closed client. Every byte the fake sends carries the number of the command
// whose reply it is, so a reply taken for a later command shows at once.
//
// Input: chunks separated by '|'.
//
//   CONTROL|READS|REPLY|REPLY|...
//
// CONTROL steers the transport's Open and Write calls, one byte each in call
// order: 'F' fails the call, 'A' abandons it (the transport throws
// korval::EAbandoned, and so does every later Open, Write and Read); any other
// byte, or none left, lets it succeed.
//
// READS steers the Read calls, one byte each: 'E' the server closes the
// connection (what has come can still be read, then reads say Ended, writes
// fail and the leftovers say Ended until the pipe is opened again); 'A'
// abandons the read; '1' to '9' brings at most that many of the bytes that
// have come, across pieces; '*' all that have come; any other byte, or none
// left, the next piece that has come. No read brings more than the client
// asked for. A read when nothing has come times out, and one time-out has
// passed.
//
// Each REPLY is what the server sends for the next command that goes out:
// the replies go to the successful writes in order, and once they run out
// (or for an empty one) the server stays silent. '^' cuts a reply into
// pieces, each read on its own by default. Each '~' at the start of a piece
// holds it back for one time-out more after the piece before it came (the
// first piece: after its command went out). A piece is held back only where
// no prefix of the bytes before it can be taken for the reply (JudgeReply
// says Incomplete to each); elsewhere its '~'s are dropped: a piece that came
// after its reply looked whole could not be told from the next command's
// reply by any client. So '|', '^' and a leading '~' are never reply bytes.
// Bytes still unread when the next command is due are leftovers; more than
// a reply may hold (100) say the server floods the pipe.
//
// What is checked: each write is a command of the call under way, as it is;
// every byte read belongs to the reply of the command last written on that
// connection; after the transport said Ended it is not read again before an
// open or a write; and a reference of the line (TReference) follows every
// transport call, so that each call's result, the reply still owed, the pipe
// being open and the waiting for quiet are what the replies read make them.
// A broken check prints the session's transport calls; FUZZ_EXCHANGE_TRACE=1
// prints them for every input run.

#include "FuzzCheck.h"
#include "IntText.h"
#include "KORVAL.h"
#include "Waiting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using korval::TExpectedReply;
using korval::TPipeLeftover;
using korval::TPipeRead;
using korval::TReplyVerdict;
using Clock = korval::TPipeTransport::Clock;

// The client's bound on NEXTUSER rounds in one listing.
constexpr int MaxUserRounds = TKorval::ListingRounds;
constexpr std::chrono::milliseconds PipeTimeout{5000};
const QByteArray PipePath = "fuzz";

// ---------------------------------------------------------------- the input

struct TPiece
{
    QByteArray Bytes;
    int Delay = 0; // time-outs after the piece before it
};
using TReply = std::vector<TPiece>;

struct TInput
{
    std::string_view Control, Reads;
    std::vector<TReply> Replies;
};

QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string_view View(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

TInput Parse(std::string_view text)
{
    const std::vector<std::string_view> chunks = Split(text, '|');
    TInput input;
    input.Control = chunks[0];
    if (chunks.size() > 1)
        input.Reads = chunks[1];
    for (std::size_t i = 2; i < chunks.size(); ++i) {
        TReply reply;
        for (std::string_view piece : Split(chunks[i], '^')) {
            int delay = 0;
            while (!piece.empty() && piece.front() == '~') {
                ++delay;
                piece.remove_prefix(1);
            }
            if (!piece.empty())
                reply.push_back({Bytes(piece), delay});
        }
        input.Replies.push_back(std::move(reply));
    }
    return input;
}

TExpectedReply ExpectedFor(const QByteArray &command)
{
    if (command == "FIRSTUSER" || command == "NEXTUSER")
        return {TExpectedReply::User, 0};
    if (command.startsWith("CHANNELSTATUS "))
        return {TExpectedReply::Status, command.mid(14).toInt()};
    return {};
}

QByteArray Word(const QByteArray &text, int n)
{
    return TKorval::GetWord(text, n);
}

// ---------------------------------------------------------------- the line

// One call of the transport, as the client saw it end.
struct TEvent
{
    enum TKind { Open, Close, Drop, Write, Read } Kind = Open;
    bool Ok = false;                                 // Open, Write
    TPipeLeftover Leftover = TPipeLeftover::None;    // Drop
    TPipeRead::TStatus Status = TPipeRead::TimedOut; // Read
    QByteArray Bytes;                                // Write: the command; Read: what came
    Clock::time_point At, Deadline;                  // Read: when, and until when it was to wait

    static TEvent Of(TKind kind, bool ok = false)
    {
        TEvent event;
        event.Kind = kind;
        event.Ok = ok;
        return event;
    }
};

// The server's side and the record of the session, shared by the fake
// transport and the checks.
struct TLine
{
    TInput Input;
    std::size_t NextControl = 0, NextRead = 0;
    int Written = 0; // successful writes so far: the number of the next reply

    // The call under way.
    std::vector<QByteArray> Allowed; // the commands it may write
    bool Threw = false;              // the transport threw EAbandoned during it
    bool Abandoned = false;          // every wait throws from now on

    // The connection.
    bool Open = false;
    bool Gone = false;      // the server has closed it
    bool SaidEnded = false; // a read said Ended, and nothing was opened or written since
    int LastWritten = -1;   // the number of the command last written on it
    struct TInFlight
    {
        QByteArray Bytes;
        int Reply = 0;
        int Delay = 0;
    };
    std::deque<TInFlight> Held, Come; // not come yet (in order); come, not read

    std::vector<TEvent> Events;
    std::vector<std::pair<std::size_t, const char *>> Calls; // first event, name

    char Control() { return NextControl < Input.Control.size() ? Input.Control[NextControl++] : '.'; }
    char ReadControl() { return NextRead < Input.Reads.size() ? Input.Reads[NextRead++] : '.'; }

    void NewConnection()
    {
        Gone = false;
        LastWritten = -1;
        Held.clear();
        Come.clear();
    }
    void Release()
    {
        while (!Held.empty() && Held.front().Delay <= 0) {
            Come.push_back(std::move(Held.front()));
            Held.pop_front();
        }
    }
    void TimeOutPasses()
    {
        if (!Held.empty())
            --Held.front().Delay;
        Release();
    }
    // Command number n went out: its reply is on its way.
    void Send(int n, const TExpectedReply &expected)
    {
        if (std::size_t(n) >= Input.Replies.size())
            return;
        const TReply &reply = Input.Replies[std::size_t(n)];
        QByteArray whole;
        for (const TPiece &piece : reply)
            whole += piece.Bytes;
        // How long the reply stays unfinished: every prefix up to this length
        // is Incomplete, so a piece from here on may come late.
        qsizetype unfinished = 0;
        while (unfinished < whole.size()
               && korval::JudgeReply(expected, whole.left(unfinished + 1)).Kind == TReplyVerdict::Incomplete)
            ++unfinished;
        qsizetype offset = 0;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            const bool mayWait = i == 0 || offset <= unfinished;
            Held.push_back({reply[i].Bytes, n, mayWait ? reply[i].Delay : 0});
            offset += reply[i].Bytes.size();
        }
        Release();
    }
    [[noreturn]] void Abandon()
    {
        Abandoned = true;
        Threw = true;
        throw korval::EAbandoned();
    }
    void ThrowIfAbandoned()
    {
        if (Abandoned)
            Abandon();
    }
};

const TLine *Session = nullptr; // for the report of a broken check

QByteArray Printable(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127 && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

void DumpSession()
{
    if (!Session)
        return;
    std::size_t call = 0;
    for (std::size_t i = 0; i <= Session->Events.size(); ++i) {
        while (call < Session->Calls.size() && Session->Calls[call].first == i)
            std::fprintf(stderr, "%s\n", Session->Calls[call++].second);
        if (i == Session->Events.size())
            break;
        const TEvent &e = Session->Events[i];
        switch (e.Kind) {
        case TEvent::Open:
            std::fprintf(stderr, "  open: %s\n", e.Ok ? "ok" : "failed");
            break;
        case TEvent::Close:
            std::fprintf(stderr, "  close\n");
            break;
        case TEvent::Drop: {
            const char *names[] = {"none", "dropped", "ended", "flooded"};
            std::fprintf(stderr, "  drop leftovers: %s\n", names[int(e.Leftover)]);
            break;
        }
        case TEvent::Write:
            std::fprintf(stderr, "  write \"%s\": %s\n", Printable(e.Bytes).constData(), e.Ok ? "ok" : "failed");
            break;
        case TEvent::Read:
            if (e.Status == TPipeRead::Bytes)
                std::fprintf(stderr, "  read \"%s\"\n", Printable(e.Bytes).constData());
            else
                std::fprintf(stderr, "  read: %s\n", e.Status == TPipeRead::Ended ? "ended" : "timed out");
            break;
        }
    }
}

// FUZZ_CHECK with the session so far on stderr.
#define SESSION_CHECK(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            DumpSession();                                                                                             \
            FUZZ_CHECK(condition);                                                                                     \
        }                                                                                                              \
    } while (false)

// The pipe, as the input makes the server behave. It never waits: a time-out
// is a read that finds nothing come.
class TFuzzTransport : public korval::TPipeTransport
{
public:
    explicit TFuzzTransport(TLine &line) : L(line) {}

    QCoro::Task<bool> Open(QByteArray path) override
    {
        // The client closes what it had before it opens, and only ever opens
        // the pipe it was given.
        SESSION_CHECK(!L.Open);
        SESSION_CHECK(path == PipePath);
        L.SaidEnded = false;
        L.ThrowIfAbandoned();
        const char control = L.Control();
        if (control == 'A')
            L.Abandon();
        L.NewConnection();
        L.Open = control != 'F';
        Record(TEvent::Of(TEvent::Open, L.Open));
        co_return L.Open;
    }

    QCoro::Task<bool> Write(QByteArray bytes) override
    {
        // Nothing goes out while the client is closed, and what goes out is
        // a command of the call under way as it is: nothing appended.
        SESSION_CHECK(L.Open);
        SESSION_CHECK(std::find(L.Allowed.begin(), L.Allowed.end(), bytes) != L.Allowed.end());
        L.SaidEnded = false;
        L.ThrowIfAbandoned();
        const char control = L.Control();
        if (control == 'A')
            L.Abandon();
        TEvent event = TEvent::Of(TEvent::Write, control != 'F' && !L.Gone);
        event.Bytes = bytes;
        if (event.Ok) {
            L.LastWritten = L.Written++;
            L.Send(L.LastWritten, ExpectedFor(bytes));
        }
        Record(event);
        co_return event.Ok;
    }

    QCoro::Task<TPipeRead> Read(qsizetype max, Clock::time_point deadline) override
    {
        SESSION_CHECK(L.Open);
        SESSION_CHECK(max > 0);
        // Ended is final for the connection: reading it again waits for
        // nothing that can come.
        SESSION_CHECK(!L.SaidEnded);
        L.ThrowIfAbandoned();
        const char control = L.ReadControl();
        if (control == 'A')
            L.Abandon();
        if (control == 'E') {
            L.Gone = true;
            L.Held.clear();
        }
        TEvent event = TEvent::Of(TEvent::Read);
        event.At = Clock::now();
        event.Deadline = deadline;
        if (L.Come.empty()) {
            if (L.Gone) {
                L.SaidEnded = true;
                event.Status = TPipeRead::Ended;
            } else {
                L.TimeOutPasses();
                event.Status = TPipeRead::TimedOut;
            }
            Record(event);
            co_return TPipeRead{event.Status, {}};
        }
        qsizetype want = L.Come.front().Bytes.size();
        if (control >= '1' && control <= '9')
            want = control - '0';
        else if (control == '*')
            want = max;
        want = std::min(want, max);
        while (event.Bytes.size() < want && !L.Come.empty()) {
            TLine::TInFlight &piece = L.Come.front();
            // The heart of it: a byte of an earlier command's reply read
            // after a later command went out could be taken for the later
            // one's reply. Such bytes must be gone (taken, dropped as
            // leftovers, or lost with a pipe opened afresh) before a command.
            SESSION_CHECK(piece.Reply == L.LastWritten);
            const qsizetype n = std::min(want - event.Bytes.size(), piece.Bytes.size());
            event.Bytes += piece.Bytes.left(n);
            piece.Bytes.remove(0, n);
            if (piece.Bytes.isEmpty())
                L.Come.pop_front();
        }
        event.Status = TPipeRead::Bytes;
        Record(event);
        co_return TPipeRead{TPipeRead::Bytes, event.Bytes};
    }

    TPipeLeftover DropLeftover() override
    {
        SESSION_CHECK(L.Open);
        TEvent event = TEvent::Of(TEvent::Drop);
        // More unasked bytes than a reply may hold: the server floods.
        qsizetype come = 0;
        for (const TLine::TInFlight &piece : L.Come)
            come += piece.Bytes.size();
        event.Leftover = L.Gone                      ? TPipeLeftover::Ended
                         : come > TKorval::MaxReply ? TPipeLeftover::Flooded
                         : L.Come.empty()           ? TPipeLeftover::None
                                                    : TPipeLeftover::Dropped;
        L.Come.clear();
        Record(event);
        return event.Leftover;
    }

    void Close() override
    {
        L.Open = false;
        L.NewConnection();
        Record(TEvent::Of(TEvent::Close));
    }

    void Abandon() override { L.Abandoned = true; }
    void SetWaits(korval::TPipeWaits) override {}
    std::chrono::milliseconds Timeout() const override { return PipeTimeout; }
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    void Record(TEvent event)
    {
        if (event.Kind != TEvent::Read)
            event.At = Clock::now();
        L.Events.push_back(std::move(event));
    }

    TLine &L;
};

// ---------------------------------------------------------------- the reference

// One command the client tried to send, and what came of it.
struct TAttempt
{
    std::optional<QByteArray> Command;  // what was written, if anything was
    std::optional<TReplyVerdict> Reply; // how its reply ended, when it went out
    bool LearnedAfter = false;          // the client waits for quiet from then on
    bool Answered() const { return Reply && Reply->Kind == TReplyVerdict::Whole; }
};

// The line as the client must see it, followed through the transport calls
// alone: which reply is owed and what of it has come, whether the server has
// been seen to cut its replies, and so how every reply ends.
class TReference
{
public:
    bool Open = false;
    std::optional<TExpectedReply> Owed;
    QByteArray OwedBytes;
    bool TakenByWords = false; // the last reply was whole by its words alone
    bool Learned = false;      // replies are taken only once the line is quiet
    bool Ended = false;        // a read said the server closed the connection

    void Closed()
    {
        Open = false;
        Owed.reset();
        OwedBytes.clear();
        TakenByWords = false;
        Ended = false;
    }

    // The commands of one call of the client, from its transport calls.
    std::vector<TAttempt> Follow(const std::vector<TEvent> &events)
    {
        std::vector<TAttempt> attempts;
        std::size_t i = 0;
        while (i < events.size()) {
            // A closed client does nothing.
            SESSION_CHECK(Open);
            TAttempt attempt;
            // Each command with all it waits for stays within one time-out.
            const Clock::time_point bound = events[i].At + PipeTimeout;
            if (Owed) {
                // The owed reply is waited for first, and taken, or else the
                // pipe is opened afresh: it must not answer this command. On
                // a connection the server has closed it is never waited for.
                if (!Ended)
                    Receive(events, i, bound);
                if (Owed) {
                    Expect(events, i, TEvent::Close);
                    Closed();
                    Open = Expect(events, i, TEvent::Open).Ok;
                    if (!Open) {
                        attempts.push_back(attempt);
                        continue;
                    }
                }
            }
            // Leftovers go before every command. More than a reply may hold:
            // the server floods, and the pipe is opened afresh.
            const TEvent *drop = &Expect(events, i, TEvent::Drop);
            if (drop->Leftover == TPipeLeftover::Flooded) {
                Expect(events, i, TEvent::Close);
                Closed();
                Open = Expect(events, i, TEvent::Open).Ok;
                if (!Open) {
                    attempts.push_back(attempt);
                    continue;
                }
                drop = &Expect(events, i, TEvent::Drop);
            }
            // Some after a reply that was whole by its words alone: it was a
            // piece, and the server cuts.
            if (drop->Leftover == TPipeLeftover::Dropped && TakenByWords)
                Learned = true;
            TakenByWords = false;
            if (drop->Leftover == TPipeLeftover::None || drop->Leftover == TPipeLeftover::Dropped) {
                const TEvent &write = Expect(events, i, TEvent::Write);
                attempt.Command = write.Bytes;
                if (write.Ok) {
                    Owed = ExpectedFor(write.Bytes);
                    OwedBytes.clear();
                    attempt.Reply = Receive(events, i, bound);
                    // A reply the listing passes over may be a late piece of
                    // the one before.
                    if (write.Bytes == "NEXTUSER" && attempt.Answered() && !Word(attempt.Reply->Text, 2).isEmpty()
                        && Word(attempt.Reply->Text, 1) != "USER")
                        Learned = true;
                }
            }
            attempt.LearnedAfter = Learned;
            attempts.push_back(attempt);
        }
        return attempts;
    }

private:
    static const TEvent &Expect(const std::vector<TEvent> &events, std::size_t &i, TEvent::TKind kind)
    {
        SESSION_CHECK(i < events.size() && events[i].Kind == kind);
        return events[i++];
    }

    // The reads of the owed reply: on while it could still grow (and, once
    // the server is known to cut, while it could still grow by a last word),
    // up to a read that brings nothing. Returns how the reply ended.
    TReplyVerdict Receive(const std::vector<TEvent> &events, std::size_t &i, Clock::time_point bound)
    {
        for (;;) {
            const TReplyVerdict verdict = korval::JudgeReply(*Owed, OwedBytes);
            const bool mayGrow = verdict.Kind == TReplyVerdict::Incomplete
                                 || (verdict.Kind == TReplyVerdict::Whole && !verdict.Final && Learned);
            if (mayGrow) {
                const TEvent &read = Expect(events, i, TEvent::Read);
                SESSION_CHECK(read.Deadline <= bound);
                if (read.Status == TPipeRead::Ended)
                    Ended = true;
                if (read.Status == TPipeRead::Bytes) {
                    // A reply in several reads: the server cuts its replies.
                    if (!OwedBytes.isEmpty())
                        Learned = true;
                    OwedBytes += read.Bytes;
                    continue;
                }
                if (verdict.Kind == TReplyVerdict::Incomplete)
                    return verdict; // still owed, with what came of it
            }
            const TExpectedReply expected = *Owed;
            Owed.reset();
            OwedBytes.clear();
            TakenByWords = verdict.Kind == TReplyVerdict::Whole && !verdict.Final;
            if (verdict.Kind == TReplyVerdict::Unanswered) {
                // Not this command's reply: its own is owed still, and the
                // line is out of step.
                Owed = expected;
                Learned = true;
            }
            return verdict;
        }
    }
};

// ---------------------------------------------------------------- the session

// What one call of the client came to: its value, or one of the two errors.
template <typename T>
struct TOutcome
{
    std::optional<T> Value;
    bool Abandoned = false;
    bool ConvertError = false;
};

template <typename T>
QCoro::Task<> Into(QCoro::Task<T> task, TOutcome<T> &outcome)
{
    try {
        outcome.Value.emplace(co_await std::move(task));
    } catch (const korval::EAbandoned &) {
        outcome.Abandoned = true;
    } catch (const korval::EConvertError &) {
        outcome.ConvertError = true;
    }
}

class TSession
{
public:
    TSession(TLine &line, TKorval &client) : L(line), Client(client) {}

    void Run()
    {
        Begin("OpenPipe", {});
        const TOutcome<bool> opened = End(Client.OpenPipe(PipePath));
        if (Following()) {
            const std::vector<TEvent> events = CallEvents();
            SESSION_CHECK(events.size() == 1 && events[0].Kind == TEvent::Open);
            Ref.Open = events[0].Ok;
            SESSION_CHECK(*opened.Value == Ref.Open);
            CheckState();
        }

        const std::optional<QByteArrayList> users = CheckUsers();
        CheckChannelStatus(0);
        CheckChannelStatus(1);
        // A name from the server goes back as it came.
        const QByteArray user = users && !users->isEmpty() ? users->back() : QByteArray("alice");
        CheckCall("Dial", &TKorval::Dial, "CONNECT ", user);
        CheckCall("Hangup", &TKorval::Hangup, "DISCONNECT ", user);

        Begin("ClosePipe", {});
        const bool wasOpen = L.Open;
        Client.ClosePipe();
        SESSION_CHECK(!Client.IsOpen() && !L.Open);
        SESSION_CHECK(CallEvents().size() == (wasOpen ? 1u : 0u));
        Ref.Closed();

        // Closed, the client does nothing at all, abandoned or not.
        Begin("GetChannelStatus on the closed client", {});
        const TOutcome<std::optional<TChannelStatus>> closed = End(Client.GetChannelStatus(1));
        SESSION_CHECK(CallEvents().empty());
        SESSION_CHECK(closed.Value && !*closed.Value);
    }

private:
    void Begin(const char *name, std::vector<QByteArray> allowed)
    {
        L.Allowed = std::move(allowed);
        L.Threw = false;
        FirstEvent = L.Events.size();
        L.Calls.push_back({FirstEvent, name});
    }

    // The fake never waits, so every call has finished when it returns. A
    // call is abandoned exactly when its transport was: the client neither
    // swallows the end of the program nor makes one up.
    template <typename T>
    TOutcome<T> End(QCoro::Task<T> task)
    {
        TOutcome<T> outcome;
        const QCoro::Task<> taken = Into(std::move(task), outcome);
        SESSION_CHECK(taken.isReady());
        SESSION_CHECK(outcome.Abandoned == L.Threw);
        SESSION_CHECK(int(outcome.Abandoned) + int(outcome.ConvertError) + int(outcome.Value.has_value()) == 1);
        // The client never closes on its own, nor holds on to a pipe that
        // would not open.
        SESSION_CHECK(Client.IsOpen() == L.Open);
        if (L.Threw)
            Abandoned = true;
        return outcome;
    }

    // An abandoned call leaves the client wherever it was: from then on only
    // what needs no reference is checked.
    bool Following() const { return !Abandoned; }

    std::vector<TEvent> CallEvents() const
    {
        return {L.Events.begin() + std::ptrdiff_t(FirstEvent), L.Events.end()};
    }

    void CheckState()
    {
        SESSION_CHECK(Client.IsOpen() == Ref.Open);
        SESSION_CHECK(Client.ReplyOwed() == Ref.Owed.has_value());
        SESSION_CHECK(Client.WaitsForQuiet() == Ref.Learned);
    }

    // The reply of a call of one exchange: none when the client was closed,
    // the command did not go out or its reply did not come whole.
    std::optional<QByteArray> OnlyReply(const std::vector<TAttempt> &attempts, bool openBefore)
    {
        if (attempts.empty()) {
            SESSION_CHECK(!openBefore);
            return std::nullopt;
        }
        SESSION_CHECK(attempts.size() == 1);
        return attempts[0].Answered() ? std::optional<QByteArray>(attempts[0].Reply->Text) : std::nullopt;
    }

    // One listing from attempts[i] on: FIRSTUSER, then NEXTUSER after every
    // reply with a second word; the names are those of the USER replies.
    std::optional<TUserListing> ExpectListing(const std::vector<TAttempt> &attempts, std::size_t &i, bool open,
                                              int &rounds)
    {
        if (i == attempts.size()) {
            SESSION_CHECK(!open);
            return std::nullopt;
        }
        const TAttempt &first = attempts[i++];
        SESSION_CHECK(!first.Command || *first.Command == "FIRSTUSER");
        if (!first.Answered())
            return std::nullopt;
        TUserListing listing;
        // One word alone: a server with no users.
        if (Word(first.Reply->Text, 2).isEmpty() && Word(first.Reply->Text, 1) != "USER")
            return listing;
        if (Word(first.Reply->Text, 1) != "USER")
            return std::nullopt;
        listing.Names.append(Word(first.Reply->Text, 2));
        for (;;) {
            if (rounds >= MaxUserRounds) {
                listing.Whole = false;
                listing.OverBudget = true;
                break;
            }
            ++rounds;
            SESSION_CHECK(i < attempts.size());
            const TAttempt &next = attempts[i++];
            SESSION_CHECK(!next.Command || *next.Command == "NEXTUSER");
            if (!next.Answered()) {
                listing.Whole = false;
                break;
            }
            const QByteArray name = Word(next.Reply->Text, 2);
            if (name.isEmpty())
                break;
            if (Word(next.Reply->Text, 1) == "USER")
                listing.Names.append(name);
        }
        return listing;
    }

    std::optional<QByteArrayList> CheckUsers()
    {
        Begin("GetUsers", {"FIRSTUSER", "NEXTUSER"});
        const bool quietBefore = Ref.Learned;
        const bool openBefore = Ref.Open;
        const TOutcome<std::optional<TUserListing>> outcome = End(Client.GetUsers());
        if (!Following())
            return std::nullopt;
        SESSION_CHECK(!outcome.ConvertError);
        const std::vector<TAttempt> attempts = Ref.Follow(CallEvents());
        CheckState();

        std::size_t i = 0;
        int rounds = 0;
        std::optional<TUserListing> expected = ExpectListing(attempts, i, openBefore, rounds);
        // A listing that taught the client that the server cuts its replies
        // is asked for once more: a cut name must not stand in it.
        if (expected && !expected->OverBudget && !quietBefore && attempts[i - 1].LearnedAfter)
            expected = ExpectListing(attempts, i, true, rounds);
        SESSION_CHECK(i == attempts.size());

        const std::optional<TUserListing> &listing = *outcome.Value;
        SESSION_CHECK(listing.has_value() == expected.has_value());
        if (!listing)
            return std::nullopt;
        SESSION_CHECK(listing->Names == expected->Names);
        SESSION_CHECK(listing->Whole == expected->Whole);
        SESSION_CHECK(listing->OverBudget == expected->OverBudget);
        for (const QByteArray &name : listing->Names)
            SESSION_CHECK(!name.isEmpty());
        return listing->Names;
    }

    void CheckChannelStatus(std::int32_t channel)
    {
        Begin(channel == 0 ? "GetChannelStatus(0)" : "GetChannelStatus(1)",
              {"CHANNELSTATUS " + QByteArray::number(channel)});
        const bool openBefore = Ref.Open;
        const TOutcome<std::optional<TChannelStatus>> outcome = End(Client.GetChannelStatus(channel));
        if (!Following())
            return;
        const std::vector<TAttempt> attempts = Ref.Follow(CallEvents());
        CheckState();

        // Whole for this channel, by JudgeReply, or no status at all.
        const std::optional<QByteArray> reply = OnlyReply(attempts, openBefore);
        if (!reply) {
            SESSION_CHECK(outcome.Value && !*outcome.Value);
            return;
        }
        // Never another channel's status, whatever JudgeReply lets through
        // (a final reply may stop short of the channel word).
        SESSION_CHECK(Word(*reply, 1) == "CHANNELSTATUS");
        const QByteArray asked = Word(*reply, 2);
        SESSION_CHECK(asked.isEmpty() || asked == QByteArray::number(channel));
        const auto number = [&](int n) { return korval::ParseInt32(View(Word(*reply, n))); };
        const std::optional<std::int32_t> sent = number(5), received = number(7), seconds = number(9);
        if (!sent || !received || !seconds) {
            SESSION_CHECK(outcome.ConvertError);
            return;
        }
        SESSION_CHECK(outcome.Value && *outcome.Value);
        const TChannelStatus &status = **outcome.Value;
        const QByteArray letter = Word(*reply, 4);
        SESSION_CHECK(status.User == Word(*reply, 3));
        SESSION_CHECK(status.State.Letter() == (letter.isEmpty() ? '\0' : letter.front()));
        SESSION_CHECK(status.BytesSent == *sent && status.BytesReceived == *received);
        SESSION_CHECK(status.OnlineTime == *seconds / 86400.0);
    }

    void CheckCall(const char *name, QCoro::Task<bool> (TKorval::*call)(QByteArray), const char *verb,
                   const QByteArray &user)
    {
        Begin(name, {verb + user});
        const bool openBefore = Ref.Open;
        const TOutcome<bool> outcome = End((Client.*call)(user));
        if (!Following())
            return;
        SESSION_CHECK(!outcome.ConvertError);
        const std::vector<TAttempt> attempts = Ref.Follow(CallEvents());
        CheckState();
        const std::optional<QByteArray> reply = OnlyReply(attempts, openBefore);
        SESSION_CHECK(*outcome.Value == (reply && reply->contains("OK")));
    }

    TLine &L;
    TKorval &Client;
    TReference Ref;
    std::size_t FirstEvent = 0;
    bool Abandoned = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TLine line;
    line.Input = Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    Session = &line;
    {
        TKorval client(std::make_unique<TFuzzTransport>(line));
        TSession(line, client).Run();
    }
    // To see what a seed reaches: FUZZ_EXCHANGE_TRACE=1 fuzz_exchange SEED
    static const bool trace = std::getenv("FUZZ_EXCHANGE_TRACE") != nullptr;
    if (trace)
        DumpSession();
    Session = nullptr;
    return 0;
}
