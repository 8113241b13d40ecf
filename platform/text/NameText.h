#pragma once

#include <QByteArray>
#include <QString>

namespace korval {

// Names come from the server as bytes. Shown as text they are UTF-8 where
// the bytes are valid UTF-8, otherwise one character per byte; the bytes
// themselves are kept wherever a name goes back or is stored.
bool IsUtf8(const QByteArray &bytes);
QString NameText(const QByteArray &bytes);

} // namespace korval
