#pragma once

#include "PipeTransport.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cstdint>
#include <memory>

// The command client of the line server: one text command, one reply of at
// most 100 bytes, on the caller's thread. Text is bytes throughout: a name
// that came in a reply goes back in a command byte for byte.
//
// Failures are results, not errors; the one exception is a channel status
// whose number words are not numbers (korval::EConvertError). The client
// never reconnects or closes on its own: that is the caller's decision.
class TKorval
{
public:
    explicit TKorval(std::unique_ptr<korval::TPipeTransport> transport = korval::MakePipeTransport());
    ~TKorval();
    TKorval(const TKorval &) = delete;
    TKorval &operator=(const TKorval &) = delete;

    bool OpenPipe(const QByteArray &path);
    void ClosePipe();
    bool IsOpen() const { return FPipe != nullptr; }

    bool SendCommand(const QByteArray &command);
    // Sets reply only when one arrived; it ends before the first zero byte.
    bool ReadReply(QByteArray &reply);

    bool Dial(const QByteArray &user);
    bool Hangup(const QByteArray &user);

    // Word n (from 1) of text; words are separated by blanks only.
    static QByteArray GetWord(const QByteArray &text, std::int32_t n);

    // False (outputs untouched) when closed, when the exchange fails or when
    // the reply is no channel status. Throws korval::EConvertError (outputs
    // untouched) when a number word is missing or not a number.
    bool GetChannelStatus(std::int32_t channel, QByteArray &user, char &state, double &onlineTime,
                          std::int32_t &bytesReceived, std::int32_t &bytesSent);

    // True when the first reply was a user reply; the list then holds the
    // names in server order. False leaves the list untouched.
    bool GetUsers(QByteArrayList &list);

private:
    bool Exchange(const QByteArray &command, QByteArray &reply);

    std::unique_ptr<korval::TPipeTransport> FTransport;
    korval::TPipeTransport *FPipe = nullptr; // the transport while it is open
};
