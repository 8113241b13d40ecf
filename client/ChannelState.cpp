/*
 * Turns a channel's state letter into translated words, choosing by the kind the header derives
 * from it.
 */
#include "ChannelState.h"

#include <QCoreApplication>

namespace korval {

QString TChannelState::Words() const
{
    switch (Kind()) {
    case TKind::NoStatus: return QCoreApplication::translate("TChannelState", "no server");
    case TKind::Online: return QCoreApplication::translate("TChannelState", "online");
    case TKind::Connecting: return QCoreApplication::translate("TChannelState", "connecting");
    case TKind::Offline: return QCoreApplication::translate("TChannelState", "offline");
    case TKind::Other: break;
    }
    // Latin-1 maps every byte to one character, so 'X' gives "state X" and 0xE9 "state é".
    return QCoreApplication::translate("TChannelState", "state %1").arg(QString::fromLatin1(&FLetter, 1));
}

} // namespace korval
