#pragma once

// What korvalctl says when the line fails it, in the same words for every
// command.

#include "KORVAL.h"
#include "PipeTransport.h"

#include <QByteArray>

namespace korvalctl {

// "cannot open the pipe PATH: REASON", the reason the system gave.
QByteArray CannotOpen(const QByteArray &pipe, const korval::TOpenFailure &failure);

// "bad status of channel N: the reply to COMMAND was "REPLY": WHY".
QByteArray BadStatus(const korval::EBadStatus &error);

} // namespace korvalctl
