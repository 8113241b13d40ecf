/*
 * Words the failures of opening the pipe and of reading a status, leaving it to the caller to
 * print them.
 */
#include "Reasons.h"

#include "Framing.h"
#include "Records.h"

#include <QCoreApplication>

namespace korvalctl {

QByteArray CannotOpen(const QByteArray &pipe, const korval::TOpenFailure &failure)
{
    const QString reason = korval::OpenFailureText(failure);
    // Without a reason the shorter text is used, so the message doesn't end in a bare colon.
    if (reason.isEmpty())
        return Message(QCoreApplication::translate("korvalctl", "cannot open the pipe %1"), {pipe});
    return Message(QCoreApplication::translate("korvalctl", "cannot open the pipe %1: %2"), {pipe, reason.toUtf8()});
}

QByteArray BadStatus(const korval::EBadStatus &error)
{
    // The reply is the server's own bytes, hence ServerText.
    return Message(QCoreApplication::translate("korvalctl", "bad status of channel %1: the reply to %2 was \"%3\": %4"),
                   {ChannelNumber(error.Channel), error.Command, ServerText(error.Reply), error.Detail});
}

} // namespace korvalctl
