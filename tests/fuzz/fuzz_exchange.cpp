// A whole session of the command client against a server whose replies are
// the fuzzer's bytes.
//
// Input: chunks separated by '|'. The first chunk steers the transport, one
// byte per call in order (the open, then each write): 'F' fails it, 'S' makes
// a write short by one byte, anything else (or no byte left) succeeds. Every
// further chunk is one reply: an empty one is a failed read, one longer than
// the pipe's reply limit is an overlong reply (a failed read as well). '|'
// plays no part in the protocol, so the replies lose nothing by not holding it.
//
// The replies run out, so the user listing always meets a failed read; the
// round limit for a server that never stops answering costs 10000 exchanges
// a run and is left to tst_korval.

#include "FuzzCheck.h"
#include "IntText.h"
#include "KORVAL.h"

#include <sanitizer/asan_interface.h>

#include <cstring>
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
    bool mayRead = false; // a whole command went out and its reply is not read yet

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

    bool Open(const std::string &) override
    {
        FUZZ_CHECK(!FScript.open);
        FScript.open = FScript.NextControl() != 'F';
        return FScript.open;
    }

    std::size_t Write(std::string_view bytes) override
    {
        FUZZ_CHECK(FScript.open);
        // Exactly the command: nothing appended, no line end, no zero byte.
        const QByteArray &expected = FScript.writes == 0 ? FScript.firstCommand : FScript.laterCommand;
        FUZZ_CHECK(!expected.isEmpty() && bytes == std::string_view(expected.constData(), std::size_t(expected.size())));
        ++FScript.writes;
        std::size_t n = bytes.size();
        switch (FScript.NextControl()) {
        case 'F': n = 0; break;
        case 'S': n = bytes.size() - 1; break;
        default: break;
        }
        FScript.lastWriteWhole = n == bytes.size();
        FScript.mayRead = FScript.lastWriteWhole;
        return n;
    }

    std::size_t Read(char (&buffer)[MaxReply]) override
    {
        FUZZ_CHECK(FScript.open);
        // One reply per whole command, never after a failed or short write.
        FUZZ_CHECK(FScript.mayRead);
        FScript.mayRead = false;

        std::optional<std::string_view> reply;
        if (FScript.nextReply < FScript.replies.size())
            reply = FScript.replies[FScript.nextReply++];
        if (!reply || reply->empty() || reply->size() > MaxReply) {
            FScript.reads.push_back(std::nullopt);
            return 0;
        }
        const std::size_t n = reply->size();
        std::memcpy(buffer, reply->data(), n);
        // What the reply did not fill must not be read; the client's frame is
        // unpoisoned again when ReadReply returns.
        ASAN_POISON_MEMORY_REGION(buffer + n, MaxReply - n);
        FScript.reads.push_back(reply->substr(0, reply->find('\0')));
        return n;
    }

    void Close() override { FScript.open = false; }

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

// True when the client listed users.
bool CheckUsers(TScript &script, TKorval &client, QByteArrayList &users)
{
    script.Expect("FIRSTUSER", "NEXTUSER");
    const QByteArrayList sentinel{"sentinel"};
    users = sentinel;
    const bool listed = client.GetUsers(users);

    if (!script.open) {
        FUZZ_CHECK(!listed && users == sentinel && script.writes == 0);
        return false;
    }
    const std::size_t writes = std::size_t(script.writes);
    FUZZ_CHECK(writes >= 1 && writes <= MaxUserRounds + 1);
    // Every write but the last had its reply; the last one may have failed.
    FUZZ_CHECK(script.reads.size() + 1 >= writes && script.reads.size() <= writes);

    const bool userReply = !script.reads.empty() && script.reads.front() && Word(*script.reads.front(), 1) == "USER";
    FUZZ_CHECK(listed == userReply);
    if (!listed) {
        FUZZ_CHECK(users == sentinel && writes == 1);
        return false;
    }

    // The list is word 2 of the first reply, then that of every later USER
    // reply with a name.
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

    // The listing went on while the last reply had a name, and stopped for a
    // reason: a failed exchange, a reply without a name or the round limit.
    for (std::size_t i = 0; i + 1 < script.reads.size(); ++i)
        FUZZ_CHECK(script.reads[i] && !Word(*script.reads[i], 2).isEmpty());
    const bool lastFailed = script.reads.size() < writes || !script.reads.back();
    FUZZ_CHECK(lastFailed || Word(*script.reads.back(), 2).isEmpty() || writes == MaxUserRounds + 1);
    return true;
}

void CheckChannelStatus(TScript &script, TKorval &client, std::int32_t channel)
{
    script.Expect("CHANNELSTATUS " + QByteArray::number(channel));
    QByteArray user = "sentinel";
    char state = '?';
    double time = -1.0;
    std::int32_t received = -7, sent = -7;
    const auto untouched = [&] {
        return user == "sentinel" && state == '?' && time == -1.0 && received == -7 && sent == -7;
    };

    bool answered = false;
    bool convertError = false;
    try {
        answered = client.GetChannelStatus(channel, user, state, time, received, sent);
    } catch (const korval::EConvertError &) {
        convertError = true;
    }

    const auto reply = SingleExchange(script);
    if (!reply || Word(*reply, 1) != "CHANNELSTATUS") {
        FUZZ_CHECK(!answered && !convertError && untouched());
        return;
    }
    const auto number = [&](int n) { return korval::ParseInt32(std::string_view(Word(*reply, n))); };
    const auto wordSent = number(5), wordReceived = number(7), wordSeconds = number(9);
    if (!wordSent || !wordReceived || !wordSeconds) {
        FUZZ_CHECK(convertError && untouched());
        return;
    }
    FUZZ_CHECK(answered && !convertError);
    const QByteArray letter = Word(*reply, 4);
    FUZZ_CHECK(user == Word(*reply, 3));
    FUZZ_CHECK(state == (letter.isEmpty() ? '\0' : letter.front()));
    FUZZ_CHECK(sent == *wordSent && received == *wordReceived);
    FUZZ_CHECK(time == *wordSeconds / 86400.0);
}

void CheckCall(TScript &script, bool (TKorval::*call)(const QByteArray &), TKorval &client, const char *verb,
               const QByteArray &user)
{
    // The name goes out byte for byte.
    script.Expect(verb + user);
    const bool accepted = (client.*call)(user);
    const auto reply = SingleExchange(script);
    FUZZ_CHECK(accepted == (reply && reply->find("OK") != std::string_view::npos));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TScript script = Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    TKorval client(std::make_unique<TFuzzTransport>(script));

    const bool opened = client.OpenPipe("fuzz");
    FUZZ_CHECK(opened == script.open && client.IsOpen() == opened);

    QByteArrayList users;
    const bool listed = CheckUsers(script, client, users);
    CheckChannelStatus(script, client, 0);
    CheckChannelStatus(script, client, 1);

    // A name from the server goes back as it came.
    const QByteArray user = listed ? users.back() : QByteArray("alice");
    CheckCall(script, &TKorval::Dial, client, "CONNECT ", user);
    CheckCall(script, &TKorval::Hangup, client, "DISCONNECT ", user);

    // Once closed, the client sends nothing.
    client.ClosePipe();
    FUZZ_CHECK(!client.IsOpen() && !script.open);
    CheckChannelStatus(script, client, 1);
    return 0;
}
