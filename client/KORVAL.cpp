#include "KORVAL.h"

#include "IntText.h"

#include <array>
#include <string_view>

namespace {

// More NEXTUSER rounds than any line server has users: a server that never
// sends the closing one-word reply must not hold the window for ever.
constexpr int MaxUserRounds = 10000;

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

} // namespace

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
    const bool opened = co_await FTransport->Open(std::move(path));
    if (!opened)
        co_return false;
    FPipe = FTransport.get();
    co_return true;
}

void TKorval::ClosePipe()
{
    if (FPipe) {
        FPipe->Close();
        FPipe = nullptr;
    }
}

QCoro::Task<bool> TKorval::SendCommand(QByteArray command)
{
    if (!FPipe)
        co_return false;
    const bool written = co_await FPipe->Write(std::move(command));
    co_return written;
}

QCoro::Task<std::optional<QByteArray>> TKorval::ReadReply()
{
    if (!FPipe)
        co_return std::nullopt;
    std::optional<QByteArray> reply = co_await FPipe->Read();
    if (!reply || reply->isEmpty())
        co_return std::nullopt;
    if (const qsizetype zero = reply->indexOf('\0'); zero >= 0)
        reply->truncate(zero);
    co_return reply;
}

QCoro::Task<std::optional<QByteArray>> TKorval::Exchange(QByteArray command)
{
    // Every awaited result goes into a local of its own, here and throughout:
    // g++ 12 miscompiles a co_await inside a condition (the awaited frame
    // leaks, or the caller is resumed through a dangling handle).
    const bool sent = co_await SendCommand(std::move(command));
    if (!sent)
        co_return std::nullopt;
    std::optional<QByteArray> reply = co_await ReadReply();
    co_return reply;
}

QCoro::Task<bool> TKorval::Dial(QByteArray user)
{
    const std::optional<QByteArray> reply = co_await Exchange("CONNECT " + user);
    co_return reply && reply->contains("OK");
}

QCoro::Task<bool> TKorval::Hangup(QByteArray user)
{
    const std::optional<QByteArray> reply = co_await Exchange("DISCONNECT " + user);
    co_return reply && reply->contains("OK");
}

QByteArray TKorval::GetWord(const QByteArray &text, std::int32_t n)
{
    const auto word = Word(View(text), n);
    return QByteArray(word.data(), static_cast<qsizetype>(word.size()));
}

QCoro::Task<std::optional<TChannelStatus>> TKorval::GetChannelStatus(std::int32_t channel)
{
    const std::optional<QByteArray> reply = co_await Exchange("CHANNELSTATUS " + QByteArray::number(channel));
    if (!reply)
        co_return std::nullopt;
    const std::array<std::string_view, 9> word = Words<9>(View(*reply));
    if (word[0] != "CHANNELSTATUS")
        co_return std::nullopt;

    // The online time first, then the counts received and sent: with several
    // bad words, the error names the first of them in that order.
    const std::int32_t seconds = korval::StrToInt(word[8]);
    const std::int32_t received = korval::StrToInt(word[6]);
    const std::int32_t sent = korval::StrToInt(word[4]);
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
    const std::optional<QByteArray> reply = co_await Exchange("FIRSTUSER");
    if (!reply || GetWord(*reply, 1) != "USER")
        co_return std::nullopt;

    TUserListing listing;
    listing.Names.append(GetWord(*reply, 2));
    // NEXTUSER follows every user reply, the first one too even when it
    // names nobody; a reply without a second word ends the list.
    for (int round = 0;; ++round) {
        if (round == MaxUserRounds) {
            listing.Whole = false;
            break;
        }
        const std::optional<QByteArray> next = co_await Exchange("NEXTUSER");
        if (!next) {
            listing.Whole = false;
            break;
        }
        const QByteArray name = GetWord(*next, 2);
        if (name.isEmpty())
            break;
        if (GetWord(*next, 1) == "USER")
            listing.Names.append(name);
    }
    co_return listing;
}
