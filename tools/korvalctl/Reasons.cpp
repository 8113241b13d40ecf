#include "Reasons.h"

#include "Framing.h"

#include <QCoreApplication>

namespace korvalctl {

QByteArray CannotOpen(const QByteArray &pipe, const korval::TOpenFailure &failure)
{
    const QString reason = korval::OpenFailureText(failure);
    if (reason.isEmpty())
        return Message(QCoreApplication::translate("korvalctl", "cannot open the pipe %1"), {pipe});
    return Message(QCoreApplication::translate("korvalctl", "cannot open the pipe %1: %2"), {pipe, reason.toUtf8()});
}

} // namespace korvalctl
