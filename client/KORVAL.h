#pragma once

#include "ChannelState.h"
#include "PipeTransport.h"

#include <QByteArray>
#include <QByteArrayList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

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
};

// The command client of the line server: one text command, one reply of at
// most 100 bytes. Text is bytes throughout: a name that came in a reply goes
// back in a command byte for byte. The operations are coroutines: with a
// blocking transport they have finished when they return, with one that
// waits in the event loop the window goes on while the server answers.
// Exchanges never overlap: the caller awaits one before it starts the next.
//
// Failures are results, not errors; the exceptions are a channel status
// whose number words are not numbers (korval::EConvertError), and an
// abandoned wait (korval::EAbandoned). The client never reconnects or closes
// on its own: that is the caller's decision.
class TKorval
{
public:
    explicit TKorval(std::unique_ptr<korval::TPipeTransport> transport = korval::MakePipeTransport());
    ~TKorval();
    TKorval(const TKorval &) = delete;
    TKorval &operator=(const TKorval &) = delete;

    QCoro::Task<bool> OpenPipe(QByteArray path);
    void ClosePipe();
    bool IsOpen() const { return FPipe != nullptr; }

    QCoro::Task<bool> SendCommand(QByteArray command);
    // The reply, up to its first zero byte; nothing when none arrived.
    QCoro::Task<std::optional<QByteArray>> ReadReply();

    QCoro::Task<bool> Dial(QByteArray user);
    QCoro::Task<bool> Hangup(QByteArray user);

    // Word n (from 1) of text; words are separated by blanks only.
    static QByteArray GetWord(const QByteArray &text, std::int32_t n);

    // Nothing when closed, when the exchange fails or when the reply is no
    // channel status. Throws korval::EConvertError when a number word is
    // missing or not a number.
    QCoro::Task<std::optional<TChannelStatus>> GetChannelStatus(std::int32_t channel);

    // Nothing unless the first reply was a user reply.
    QCoro::Task<std::optional<TUserListing>> GetUsers();

    // The exchange under way (and every later wait) gives up at once with
    // korval::EAbandoned: the program is ending.
    void Abandon() { FTransport->Abandon(); }
    void SetWaits(korval::TPipeWaits waits) { FTransport->SetWaits(waits); }
    void SetTimeout(std::chrono::milliseconds timeout) { FTransport->SetTimeout(timeout); }

private:
    QCoro::Task<std::optional<QByteArray>> Exchange(QByteArray command);

    std::unique_ptr<korval::TPipeTransport> FTransport;
    korval::TPipeTransport *FPipe = nullptr; // the transport while it is open
};
