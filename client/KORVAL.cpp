#include "KORVAL.h"

#include "NameText.h"

#include <QCoreApplication>

#include <array>
#include <string_view>

namespace {

bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes the first word off text: the part before the first blank, trimmed;
// text becomes the trimmed rest, or nothing at all when there is no blank
// (a text that begins with a blank has an empty first word). False when the
// trimmed text is empty: no word, and none after it.
bool TakeWord(std::string_view &text, std::string_view &word)
{
    if (Trim(text).empty())
        return false;
    const auto blank = text.find(' ');
    word = Trim(text.substr(0, blank));
    text = blank == std::string_view::npos ? std::string_view() : Trim(text.substr(blank + 1));
    return true;
}

std::string_view Word(std::string_view text, std::int32_t n)
{
    std::string_view word;
    for (std::int32_t i = 1; i <= n; ++i)
        if (!TakeWord(text, word))
            return {};
    return n < 1 ? std::string_view() : word;
}

// Words 1 to N of text in one pass: a channel status reads six of its words,
// and asking Word for each walked the reply from its start every time.
template <std::size_t N>
std::array<std::string_view, N> Words(std::string_view text)
{
    std::array<std::string_view, N> words{};
    for (std::size_t i = 0; i < N && TakeWord(text, words[i]); ++i) {
    }
    return words;
}

std::string_view View(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Could the text still grow into the word?
bool StartsWord(std::string_view text, std::string_view word)
{
    return word.substr(0, text.size()) == text;
}

} // namespace

namespace korval {

QByteArray VisibleReply(const QByteArray &reply)
{
    QByteArray out;
    out.reserve(reply.size());
    for (const char c : reply) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            out += c;
    }
    // Bytes that are no UTF-8 stand for themselves, one character each.
    return NameText(out).toUtf8();
}

namespace {

std::string BadStatusText(std::int32_t channel, const QByteArray &command, const QByteArray &reply,
                          const char *detail)
{
    return QCoreApplication::translate("KORVAL", "Channel %1: bad reply to \"%2\": \"%3\" (%4)")
        .arg(channel + 1)
        .arg(QString::fromLatin1(command), QString::fromUtf8(VisibleReply(reply)), QString::fromUtf8(detail))
        .toStdString();
}

} // namespace

EBadStatus::EBadStatus(std::int32_t channel, QByteArray command, QByteArray reply, const EConvertError &cause)
    : EConvertError(BadStatusText(channel, command, reply, cause.what()))
    , Channel(channel)
    , Command(std::move(command))
    , Reply(std::move(reply))
    , Detail(cause.what())
{
}

TReplyVerdict JudgeReply(const TExpectedReply &expected, const QByteArray &bytes)
{
    using V = TReplyVerdict;
    if (bytes.isEmpty())
        return {};
    QByteArray text = bytes;
    bool final = false;
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0 && zero < TKorval::MaxReply) {
        // A zero byte ends a reply; what follows it in the same message is
        // no reply of its own.
        text.truncate(zero);
        final = true;
    } else if (bytes.size() > TKorval::MaxReply) {
        return {V::OverLong, {}, true};
    } else if (bytes.size() == TKorval::MaxReply) {
        final = true;
    }
    const V whole{V::Whole, text, final};
    const std::string_view t = View(text);

    switch (expected.Kind) {
    case TExpectedReply::AnyText:
        return whole;

    case TExpectedReply::User: {
        // "USER" and a name; any other first word answers too (the end of
        // the list, or a reply the listing passes over).
        if (t.find(' ') == std::string_view::npos) {
            const std::string_view first = Trim(t);
            if (!final && StartsWord(first, "USER"))
                return {};
            if (first != "USER")
                return whole;
            return final ? V{V::Unanswered, {}, true} : V{};
        }
        if (Word(t, 1) != "USER")
            return whole;
        if (Word(t, 2).empty())
            return final ? V{V::Unanswered, {}, true} : V{};
        return whole;
    }

    case TExpectedReply::Status: {
        // Word 1 "CHANNELSTATUS", word 2 the channel asked for, then up to
        // word 9. A final reply short of words is the caller's conversion
        // error, as a reply of one read always was.
        const std::size_t blank = t.find(' ');
        if (blank == std::string_view::npos) {
            const std::string_view first = Trim(t);
            if (!final && StartsWord(first, "CHANNELSTATUS"))
                return {};
            if (first != "CHANNELSTATUS")
                return {V::Unanswered, {}, final};
            return final ? whole : V{};
        }
        if (Word(t, 1) != "CHANNELSTATUS")
            return {V::Unanswered, {}, final};
        const QByteArray channel = QByteArray::number(expected.Channel);
        const std::string_view rest = Trim(t.substr(blank + 1));
        if (rest.empty())
            return final ? whole : V{};
        const std::size_t afterSecond = rest.find(' ');
        const std::string_view second = Trim(rest.substr(0, afterSecond));
        if (afterSecond == std::string_view::npos && !final)
            return StartsWord(second, View(channel)) ? V{} : V{V::Unanswered, {}, false};
        if (second != View(channel))
            return {V::Unanswered, {}, final};
        std::string_view words = t;
        std::string_view word;
        int count = 0;
        while (count < 9 && TakeWord(words, word))
            ++count;
        return count >= 9 || final ? whole : V{};
    }
    }
    return whole;
}

} // namespace korval

TKorval::TKorval(std::unique_ptr<korval::TPipeTransport> transport)
    : FTransport(std::move(transport))
{
}

TKorval::~TKorval()
{
    ClosePipe();
}

QCoro::Task<bool> TKorval::OpenPipe(QByteArray path)
{
    ClosePipe();
    const bool opened = co_await FTransport->Open(path);
    if (!opened)
        co_return false;
    FPipe = FTransport.get();
    FPath = std::move(path);
    FEnded = false;
    co_return true;
}

void TKorval::ClosePipe()
{
    FOwed.reset();
    FOwedBytes.clear();
    FLastTakenByWords = false;
    FEnded = false;
    if (FPipe) {
        FPipe->Close();
        FPipe = nullptr;
    }
}

QCoro::Task<bool> TKorval::CatchUp(Clock::time_point deadline)
{
    // Every awaited result goes into a local of its own, here and throughout:
    // g++ 12 miscompiles a co_await inside a condition (the awaited frame
    // leaks, or the caller is resumed through a dangling handle).
    if (FOwed) {
        // An earlier command's reply is still on its way: it goes first, so
        // that it cannot pass for this command's. Half of this command's
        // time goes to waiting for it, then the pipe is opened afresh; at
        // once when the server has closed the connection.
        if (!FEnded) {
            const std::optional<QByteArray> late = co_await Receive(Clock::now() + (deadline - Clock::now()) / 2);
            static_cast<void>(late);
        }
        if (FOwed) {
            const bool reopened = co_await OpenPipe(FPath);
            if (!reopened)
                co_return false;
        }
    }
    korval::TPipeLeftover leftover = FPipe->DropLeftover();
    if (leftover == korval::TPipeLeftover::Flooded) {
        // More than any late reply could be: the server streams between
        // exchanges. Its stream ends with the connection, and a new one
        // starts clean.
        const bool reopened = co_await OpenPipe(FPath);
        if (!reopened)
            co_return false;
        leftover = FPipe->DropLeftover();
    }
    // Bytes after a reply taken by its words: it was a piece, and its rest
    // came late.
    if (leftover == korval::TPipeLeftover::Dropped && FLastTakenByWords)
        FWaitForQuiet = true;
    FLastTakenByWords = false;
    co_return leftover == korval::TPipeLeftover::None || leftover == korval::TPipeLeftover::Dropped;
}

QCoro::Task<bool> TKorval::Send(QByteArray command, korval::TExpectedReply expected, Clock::time_point deadline)
{
    if (!FPipe)
        co_return false;
    const bool ready = co_await CatchUp(deadline);
    if (!ready || !FPipe)
        co_return false;
    const bool written = co_await FPipe->Write(std::move(command));
    if (!written)
        co_return false;
    FOwed = expected;
    FOwedBytes.clear();
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> TKorval::Receive(Clock::time_point deadline)
{
    using korval::TReplyVerdict;
    for (;;) {
        const TReplyVerdict verdict = korval::JudgeReply(*FOwed, FOwedBytes);
        if (verdict.Kind == TReplyVerdict::Incomplete) {
            const korval::TPipeRead read = co_await FPipe->Read(MaxReply + 1 - FOwedBytes.size(), deadline);
            // Timed out: the reply stays owed, and the next command takes it.
            if (read.Status != korval::TPipeRead::Bytes) {
                FEnded = read.Status == korval::TPipeRead::Ended;
                co_return std::nullopt;
            }
            // A second piece: this server cuts its replies.
            if (!FOwedBytes.isEmpty())
                FWaitForQuiet = true;
            FOwedBytes += read.Data;
            continue;
        }
        if (verdict.Kind == TReplyVerdict::Whole && !verdict.Final && FWaitForQuiet) {
            // Whole by its words, yet its last word may still grow.
            const korval::TPipeRead more =
                co_await FPipe->Read(MaxReply + 1 - FOwedBytes.size(), std::min(Clock::now() + QuietTime, deadline));
            if (more.Status == korval::TPipeRead::Bytes) {
                FOwedBytes += more.Data;
                continue;
            }
            FEnded = more.Status == korval::TPipeRead::Ended;
        }
        const korval::TExpectedReply expected = *FOwed;
        FOwed.reset();
        FOwedBytes.clear();
        FLastTakenByWords = verdict.Kind == TReplyVerdict::Whole && !verdict.Final;
        switch (verdict.Kind) {
        case TReplyVerdict::Whole:
            co_return verdict.Text;
        case TReplyVerdict::Unanswered:
            // Another command's reply, or a piece of one: this command's own
            // may still come, and the line is out of step.
            FOwed = expected;
            FWaitForQuiet = true;
            co_return std::nullopt;
        case TReplyVerdict::OverLong:
        case TReplyVerdict::Incomplete:
            co_return std::nullopt;
        }
    }
}

QCoro::Task<bool> TKorval::SendCommand(QByteArray command)
{
    const bool sent = co_await Send(std::move(command), {}, Clock::now() + FTransport->Timeout());
    co_return sent;
}

QCoro::Task<std::optional<QByteArray>> TKorval::ReadReply()
{
    if (!FPipe)
        co_return std::nullopt;
    if (!FOwed)
        FOwed = korval::TExpectedReply{};
    std::optional<QByteArray> reply = co_await Receive(Clock::now() + FTransport->Timeout());
    co_return reply;
}

QCoro::Task<std::optional<QByteArray>> TKorval::Exchange(QByteArray command, korval::TExpectedReply expected,
                                                         std::optional<Clock::time_point> until)
{
    Clock::time_point deadline = Clock::now() + FTransport->Timeout();
    if (until)
        deadline = std::min(deadline, *until);
    const bool sent = co_await Send(std::move(command), expected, deadline);
    if (!sent)
        co_return std::nullopt;
    std::optional<QByteArray> reply = co_await Receive(deadline);
    co_return reply;
}

QCoro::Task<bool> TKorval::Settle()
{
    if (!FPipe || FOwed)
        co_return !FOwed;
    const korval::TPipeRead read = co_await FPipe->Read(MaxReply + 1, Clock::now() + QuietTime);
    if (read.Status != korval::TPipeRead::Bytes) {
        FEnded = read.Status == korval::TPipeRead::Ended;
        co_return true;
    }
    FWaitForQuiet = true;
    co_return false;
}

QCoro::Task<bool> TKorval::Dial(QByteArray user)
{
    FLastCallReply = co_await Exchange("CONNECT " + user, {});
    co_return FLastCallReply && FLastCallReply->contains("OK");
}

QCoro::Task<bool> TKorval::Hangup(QByteArray user)
{
    FLastCallReply = co_await Exchange("DISCONNECT " + user, {});
    co_return FLastCallReply && FLastCallReply->contains("OK");
}

QByteArray TKorval::GetWord(const QByteArray &text, std::int32_t n)
{
    const auto word = Word(View(text), n);
    return QByteArray(word.data(), static_cast<qsizetype>(word.size()));
}

QCoro::Task<std::optional<TChannelStatus>> TKorval::GetChannelStatus(std::int32_t channel)
{
    const QByteArray command = "CHANNELSTATUS " + QByteArray::number(channel);
    const std::optional<QByteArray> reply = co_await Exchange(command, {korval::TExpectedReply::Status, channel});
    if (!reply)
        co_return std::nullopt;
    // The reply answers this channel's request: JudgeReply has seen to it.
    const std::array<std::string_view, 9> word = Words<9>(View(*reply));
    const auto number = [&](std::string_view text) {
        try {
            return korval::StrToInt(text);
        } catch (const korval::EConvertError &e) {
            throw korval::EBadStatus(channel, command, *reply, e);
        }
    };

    // The online time first, then the counts received and sent: with several
    // bad words, the error names the first of them in that order.
    const std::int32_t seconds = number(word[8]);
    const std::int32_t received = number(word[6]);
    const std::int32_t sent = number(word[4]);
    const std::string_view letter = word[3];

    TChannelStatus status;
    status.User = QByteArray(word[2].data(), static_cast<qsizetype>(word[2].size()));
    status.State = korval::TChannelState(letter.empty() ? '\0' : letter.front());
    status.OnlineTime = seconds / 86400.0;
    status.BytesReceived = received;
    status.BytesSent = sent;
    co_return status;
}

QCoro::Task<std::optional<TUserListing>> TKorval::GetUsers()
{
    const Clock::time_point until = Clock::now() + FListingTime;
    int rounds = 0;
    const bool quietBefore = FWaitForQuiet;
    std::optional<TUserListing> listing = co_await ListUsers(until, rounds);
    if (!listing || listing->OverBudget || quietBefore || !FWaitForQuiet || !FPipe)
        co_return listing;
    // A reply of this listing came cut or out of step: a name may have been
    // cut with it. Asked again, every reply is now taken whole.
    std::optional<TUserListing> again = co_await ListUsers(until, rounds);
    co_return again;
}

QCoro::Task<std::optional<TUserListing>> TKorval::ListUsers(Clock::time_point until, int &rounds)
{
    constexpr korval::TExpectedReply user{korval::TExpectedReply::User, 0};
    const std::optional<QByteArray> reply = co_await Exchange("FIRSTUSER", user, until);
    if (!reply) {
        if (Clock::now() >= until)
            co_return TUserListing{{}, false, true};
        co_return std::nullopt;
    }
    TUserListing listing;
    // One word alone is the end of the list: a server with no users.
    if (GetWord(*reply, 2).isEmpty() && GetWord(*reply, 1) != "USER")
        co_return listing;
    if (GetWord(*reply, 1) != "USER")
        co_return std::nullopt;

    listing.Names.append(GetWord(*reply, 2));
    // A reply without a second word ends the list.
    for (;;) {
        if (rounds >= FListingRounds || Clock::now() >= until) {
            listing.Whole = false;
            listing.OverBudget = true;
            break;
        }
        ++rounds;
        const std::optional<QByteArray> next = co_await Exchange("NEXTUSER", user, until);
        if (!next) {
            listing.Whole = false;
            // Cut short by the budget, not by the server's silence alone.
            listing.OverBudget = Clock::now() >= until;
            break;
        }
        const QByteArray name = GetWord(*next, 2);
        if (name.isEmpty())
            break;
        if (GetWord(*next, 1) == "USER") {
            listing.Names.append(name);
        } else {
            // Passed over, and asked again; but a reply that is no user
            // where one was asked for may be a late piece of the last one.
            FWaitForQuiet = true;
        }
    }
    co_return listing;
}
