#include "ChannelState.h"

namespace korval {

QString TChannelState::Words() const
{
    switch (Kind()) {
    case TKind::NoStatus: return QStringLiteral("no server");
    case TKind::Online: return QStringLiteral("online");
    case TKind::Connecting: return QStringLiteral("connecting");
    case TKind::Offline: return QStringLiteral("offline");
    case TKind::Other: break;
    }
    return QStringLiteral("state %1").arg(QString::fromLatin1(&FLetter, 1));
}

} // namespace korval
