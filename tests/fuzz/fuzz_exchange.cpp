// A whole session of the command client against a server whose replies are
// the fuzzer's bytes.
//
// Input: chunks separated by '|'. The first chunk steers the transport, one
// byte per call in order (the open, then each write): 'F' fails it, 'A'
// abandons its wait, 'R' lets a write through and abandons the wait for its
// reply; anything else (or no byte left) succeeds. Once a wait is abandoned,
// every later call of the transport is abandoned too, as in the program's
// transport once it is ending. Every further chunk is one reply: an empty
// one is a failed read, one longer than the pipe's reply limit is an
// overlong reply (a failed read as well). '|' plays no part in the
// protocol, so the replies lose nothing by not holding it.
//
// The replies run out, so the user listing always meets a failed read; the
// round limit for a server that never stops answering costs 10000 exchanges
// a run and is left to tst_korval.

#include "FuzzCheck.h"
#include "IntText.h"
#include "KORVAL.h"
#include "Waiting.h"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The client's bound on NEXTUSER rounds.
constexpr int MaxUserRounds = 10000;

struct TScript
{
    std::string_view control;
    std::vector<std::string_view> replies;

    std::size_t nextControl = 0;
    std::size_t nextReply = 0;
    bool open = false;
    bool mayRead = false;      // a whole command went out and its reply is not read yet
    bool abandonRead = false;  // the wait for that reply is abandoned
    bool abandoned = false;    // every call from now on is
    bool threw = false;        // the transport threw EAbandoned since the last Expect

    // The commands the running call may send: the first, then the rest.
    QByteArray firstCommand, laterCommand;
    // What the client did since the last Expect.
    int writes = 0;
    bool lastWriteWhole = false;
    // The replies as the client must see them (up to a zero byte); nullopt
    // for a failed read.
    std::vector<std::optional<std::string_view>> reads;

    char NextControl() { return nextControl < control.size() ? control[nextControl++] : '.'; }
    void Expect(const QByteArray &first, const QByteArray &later = QByteArray())
    {
        firstCommand = first;
        laterCommand = later;
        writes = 0;
        lastWriteWhole = false;
        reads.clear();
        threw = false;
    }
    [[noreturn]] void Abandon()
    {
        abandoned = true;
        threw = true;
        throw korval::EAbandoned();
    }
};

// Words of a reply without copying it.
QByteArray Word(std::string_view reply, int n)
{
    return TKorval::GetWord(QByteArray::fromRawData(reply.data(), qsizetype(reply.size())), n);
}

class TFuzzTransport : public korval::TPipeTransport
{
public:
    explicit TFuzzTransport(TScript &script) : FScript(script) {}

    QCoro::Task<bool> Open(QByteArray) override
    {
        FUZZ_CHECK(!FScript.open);
        if (FScript.abandoned)
            FScript.Abandon();
        const char control = FScript.NextControl();
        if (control == 'A')
            FScript.Abandon();
        FScript.open = control != 'F';
        co_return FScript.open;
    }

    QCoro::Task<bool> Write(QByteArray bytes) override
    {
        FUZZ_CHECK(FScript.open);
        // Exactly the command: nothing appended, no line end, no zero byte.
        const QByteArray &expected = FScript.writes == 0 ? FScript.firstCommand : FScript.laterCommand;
        FUZZ_CHECK(!expected.isEmpty() && bytes == expected);
        ++FScript.writes;
        FScript.lastWriteWhole = false;
        FScript.mayRead = false;
        if (FScript.abandoned)
            FScript.Abandon();
        const char control = FScript.NextControl();
        if (control == 'A')
            FScript.Abandon();
        FScript.lastWriteWhole = control != 'F';
        FScript.mayRead = FScript.lastWriteWhole;
        FScript.abandonRead = control == 'R';
        co_return FScript.lastWriteWhole;
    }

    QCoro::Task<std::optional<QByteArray>> Read() override
    {
        FUZZ_CHECK(FScript.open);
        // One reply per whole command, never after a failed write.
        FUZZ_CHECK(FScript.mayRead);
        FScript.mayRead = false;
        if (FScript.abandoned || FScript.abandonRead)
            FScript.Abandon();

        std::optional<std::string_view> reply;
        if (FScript.nextReply < FScript.replies.size())
            reply = FScript.replies[FScript.nextReply++];
        if (!reply || reply->empty() || qsizetype(reply->size()) > MaxReply) {
            FScript.reads.push_back(std::nullopt);
            co_return std::nullopt;
        }
        FScript.reads.push_back(reply->substr(0, reply->find('\0')));
        co_return QByteArray(reply->data(), qsizetype(reply->size()));
    }

    void Close() override { FScript.open = false; }
    void Abandon() override {}
    void SetWaits(korval::TPipeWaits) override {}
    void SetTimeout(std::chrono::milliseconds) override {}

private:
    TScript &FScript;
};

TScript Parse(std::string_view input)
{
    TScript script;
    std::size_t bar = input.find('|');
    script.control = input.substr(0, bar);
    while (bar != std::string_view::npos) {
        const std::size_t begin = bar + 1;
        bar = input.find('|', begin);
        script.replies.push_back(input.substr(begin, bar == std::string_view::npos ? bar : bar - begin));
    }
    return script;
}

// What one call of the client came to: its value, or one of the two errors.
template<typename T>
struct TOutcome
{
    std::optional<T> value;
    bool abandoned = false;
    bool convertError = false;
};

template<typename T>
QCoro::Task<> Into(QCoro::Task<T> task, TOutcome<T> &outcome)
{
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (const korval::EAbandoned &) {
        outcome.abandoned = true;
    } catch (const korval::EConvertError &) {
        outcome.convertError = true;
    }
}

// The fake transport never waits, so every call has finished when it returns.
// A call is abandoned exactly when its transport was: the client neither
// swallows the end of the program nor makes one up.
template<typename T>
TOutcome<T> Take(const TScript &script, QCoro::Task<T> task)
{
    TOutcome<T> outcome;
    const QCoro::Task<> taken = Into(std::move(task), outcome);
    FUZZ_CHECK(taken.isReady());
    FUZZ_CHECK(outcome.abandoned == script.threw);
    FUZZ_CHECK(outcome.abandoned + outcome.convertError + outcome.value.has_value() == 1);
    return outcome;
}

// The reply of a single exchange, or nullopt when it failed. A failed exchange
// leaves no read behind its write.
std::optional<std::string_view> SingleExchange(const TScript &script)
{
    if (!script.open) {
        FUZZ_CHECK(script.writes == 0 && script.reads.empty());
        return std::nullopt;
    }
    FUZZ_CHECK(script.writes == 1);
    if (!script.lastWriteWhole) {
        FUZZ_CHECK(script.reads.empty());
        return std::nullopt;
    }
    FUZZ_CHECK(script.reads.size() == 1);
    return script.reads.front();
}

// The names, when the client listed users.
std::optional<QByteArrayList> CheckUsers(TScript &script, TKorval &client)
{
    script.Expect("FIRSTUSER", "NEXTUSER");
    const TOutcome<std::optional<TUserListing>> outcome = Take(script, client.GetUsers());
    if (outcome.abandoned)
        return std::nullopt;
    FUZZ_CHECK(!outcome.convertError);
    const std::optional<TUserListing> &listing = *outcome.value;

    if (!script.open) {
        FUZZ_CHECK(!listing && script.writes == 0);
        return std::nullopt;
    }
    const std::size_t writes = std::size_t(script.writes);
    FUZZ_CHECK(writes >= 1 && writes <= MaxUserRounds + 1);
    // Every write but the last had its reply; the last one may have failed.
    FUZZ_CHECK(script.reads.size() + 1 >= writes && script.reads.size() <= writes);

    const bool userReply = !script.reads.empty() && script.reads.front() && Word(*script.reads.front(), 1) == "USER";
    FUZZ_CHECK(listing.has_value() == userReply);
    if (!listing) {
        FUZZ_CHECK(writes == 1);
        return std::nullopt;
    }

    // NEXTUSER follows every user reply, the first one too even when it
    // names nobody; the list is word 2 of the first reply, then that of
    // every later USER reply with a name.
    FUZZ_CHECK(writes >= 2);
    const QByteArrayList &users = listing->Names;
    FUZZ_CHECK(!users.isEmpty() && users.front() == Word(*script.reads.front(), 2));
    qsizetype next = 1;
    for (std::size_t i = 1; i < script.reads.size(); ++i) {
        const auto &reply = script.reads[i];
        if (!reply || Word(*reply, 1) != "USER")
            continue;
        const QByteArray name = Word(*reply, 2);
        if (!name.isEmpty()) {
            FUZZ_CHECK(next < users.size() && users[next] == name);
            ++next;
        }
    }
    FUZZ_CHECK(next == users.size());

    // The listing went on while the later replies had a name, and stopped
    // for a reason: a failed exchange or the round limit (not whole), or a
    // reply without a name (whole).
    for (std::size_t i = 1; i + 1 < script.reads.size(); ++i)
        FUZZ_CHECK(script.reads[i] && !Word(*script.reads[i], 2).isEmpty());
    const bool lastFailed = script.reads.size() < writes || !script.reads.back();
    if (lastFailed)
        FUZZ_CHECK(!listing->Whole);
    else if (Word(*script.reads.back(), 2).isEmpty())
        FUZZ_CHECK(listing->Whole && script.reads.size() >= 2);
    else
        FUZZ_CHECK(!listing->Whole && writes == MaxUserRounds + 1);
    return users;
}

void CheckChannelStatus(TScript &script, TKorval &client, std::int32_t channel)
{
    script.Expect("CHANNELSTATUS " + QByteArray::number(channel));
    const TOutcome<std::optional<TChannelStatus>> outcome = Take(script, client.GetChannelStatus(channel));
    if (outcome.abandoned)
        return;

    const auto reply = SingleExchange(script);
    if (!reply || Word(*reply, 1) != "CHANNELSTATUS") {
        FUZZ_CHECK(!outcome.convertError && !*outcome.value);
        return;
    }
    const auto number = [&](int n) { return korval::ParseInt32(std::string_view(Word(*reply, n))); };
    const auto wordSent = number(5), wordReceived = number(7), wordSeconds = number(9);
    if (!wordSent || !wordReceived || !wordSeconds) {
        FUZZ_CHECK(outcome.convertError);
        return;
    }
    FUZZ_CHECK(!outcome.convertError && *outcome.value);
    const TChannelStatus &status = **outcome.value;
    const QByteArray letter = Word(*reply, 4);
    FUZZ_CHECK(status.User == Word(*reply, 3));
    FUZZ_CHECK(status.State.Letter() == (letter.isEmpty() ? '\0' : letter.front()));
    FUZZ_CHECK(status.BytesSent == *wordSent && status.BytesReceived == *wordReceived);
    FUZZ_CHECK(status.OnlineTime == *wordSeconds / 86400.0);
}

void CheckCall(TScript &script, QCoro::Task<bool> (TKorval::*call)(QByteArray), TKorval &client, const char *verb,
               const QByteArray &user)
{
    // The name goes out byte for byte.
    script.Expect(verb + user);
    const TOutcome<bool> outcome = Take(script, (client.*call)(user));
    if (outcome.abandoned)
        return;
    FUZZ_CHECK(!outcome.convertError);
    const auto reply = SingleExchange(script);
    FUZZ_CHECK(*outcome.value == (reply && reply->find("OK") != std::string_view::npos));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TScript script = Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    TKorval client(std::make_unique<TFuzzTransport>(script));

    script.Expect({});
    const TOutcome<bool> opened = Take(script, client.OpenPipe("fuzz"));
    FUZZ_CHECK(opened.value.value_or(false) == script.open && client.IsOpen() == script.open);

    const std::optional<QByteArrayList> users = CheckUsers(script, client);
    CheckChannelStatus(script, client, 0);
    CheckChannelStatus(script, client, 1);

    // A name from the server goes back as it came.
    const QByteArray user = users ? users->back() : QByteArray("alice");
    CheckCall(script, &TKorval::Dial, client, "CONNECT ", user);
    CheckCall(script, &TKorval::Hangup, client, "DISCONNECT ", user);

    // Once closed, the client sends nothing.
    client.ClosePipe();
    FUZZ_CHECK(!client.IsOpen() && !script.open);
    CheckChannelStatus(script, client, 1);
    return 0;
}
