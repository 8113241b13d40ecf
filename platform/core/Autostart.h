#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace korval {

// Starting at login: the program's entry in the desktop's autostart folder,
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when that is unset). The
// entry starts the program in the notification area (--minimized).

// A write or a removal that failed; the text names the file and the reason.
class TAutostartError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString AutostartFilePath();

// The entry is there and not switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false as the desktop's own settings leave it).
bool AutostartEnabled();

// The entry's text for the program at this absolute path. Throws
// TAutostartError for a path no desktop entry can hold (control characters,
// bytes that are no UTF-8).
QByteArray AutostartEntry(const QString &program);

// Writes the entry for the program, whole or not at all; a link in its place
// is replaced, not followed. Makes the folder when it is missing.
void EnableAutostart(const QString &program);
// Removes the entry (a link: the link only); nothing when there is none.
void DisableAutostart();

} // namespace korval
