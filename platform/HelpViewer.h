#pragma once

#include <QString>

namespace korval {

// Stands in for the platform's help viewer. The program names its help file
// as it always has ("KORVALREMOTE.HLP"); here the viewer shows the document
// of that name's stem shipped beside the executable, in a small help window
// of its own, at the topic of the given context number. A missing document
// is reported in that window; the program goes on either way.
void ShowHelpContext(const QString &helpFile, int context);

// The program no longer needs help: the help window closes.
void QuitHelp();

} // namespace korval
