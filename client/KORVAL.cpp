#include "KORVAL.h"

#include "IntText.h"

#include <cstring>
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

std::string_view Word(std::string_view text, std::int32_t n)
{
    for (;;) {
        if (n < 1 || Trim(text).empty())
            return {};
        const auto blank = text.find(' ');
        if (n == 1)
            return Trim(text.substr(0, blank));
        if (blank == std::string_view::npos)
            return {};
        text = Trim(text.substr(blank + 1));
        --n;
    }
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

bool TKorval::OpenPipe(const QByteArray &path)
{
    ClosePipe();
    if (!FTransport->Open(path.toStdString()))
        return false;
    FPipe = FTransport.get();
    return true;
}

void TKorval::ClosePipe()
{
    if (FPipe) {
        FPipe->Close();
        FPipe = nullptr;
    }
}

bool TKorval::SendCommand(const QByteArray &command)
{
    if (!FPipe)
        return false;
    return FPipe->Write(View(command)) == static_cast<std::size_t>(command.size());
}

bool TKorval::ReadReply(QByteArray &reply)
{
    if (!FPipe)
        return false;
    char buffer[korval::TPipeTransport::MaxReply];
    const std::size_t n = FPipe->Read(buffer);
    if (n == 0)
        return false;
    const void *zero = std::memchr(buffer, 0, n);
    reply = QByteArray(buffer, zero ? static_cast<const char *>(zero) - buffer : static_cast<qsizetype>(n));
    return true;
}

bool TKorval::Exchange(const QByteArray &command, QByteArray &reply)
{
    return SendCommand(command) && ReadReply(reply);
}

bool TKorval::Dial(const QByteArray &user)
{
    QByteArray reply;
    return Exchange("CONNECT " + user, reply) && reply.contains("OK");
}

bool TKorval::Hangup(const QByteArray &user)
{
    QByteArray reply;
    return Exchange("DISCONNECT " + user, reply) && reply.contains("OK");
}

QByteArray TKorval::GetWord(const QByteArray &text, std::int32_t n)
{
    const auto word = Word(View(text), n);
    return QByteArray(word.data(), static_cast<qsizetype>(word.size()));
}

bool TKorval::GetChannelStatus(std::int32_t channel, QByteArray &user, char &state, double &onlineTime,
                               std::int32_t &bytesReceived, std::int32_t &bytesSent)
{
    QByteArray reply;
    if (!Exchange("CHANNELSTATUS " + QByteArray::number(channel), reply))
        return false;
    const std::string_view text = View(reply);
    if (Word(text, 1) != "CHANNELSTATUS")
        return false;

    // Convert first, so a bad number leaves every output as it was.
    const std::int32_t sent = korval::StrToInt(Word(text, 5));
    const std::int32_t received = korval::StrToInt(Word(text, 7));
    const std::int32_t seconds = korval::StrToInt(Word(text, 9));
    const std::string_view letter = Word(text, 4);

    user = GetWord(reply, 3);
    state = letter.empty() ? '\0' : letter.front();
    onlineTime = seconds / 86400.0;
    bytesReceived = received;
    bytesSent = sent;
    return true;
}

bool TKorval::GetUsers(QByteArrayList &list)
{
    QByteArray reply;
    if (!Exchange("FIRSTUSER", reply) || GetWord(reply, 1) != "USER")
        return false;

    list.clear();
    QByteArray name = GetWord(reply, 2);
    list.append(name);
    // A failed exchange ends the listing with the names gathered so far.
    for (int round = 0; !name.isEmpty() && round < MaxUserRounds; ++round) {
        if (!Exchange("NEXTUSER", reply))
            break;
        name = GetWord(reply, 2);
        if (!name.isEmpty() && GetWord(reply, 1) == "USER")
            list.append(name);
    }
    return true;
}
