#pragma once

#include <QString>

namespace korval {

// The window program's command line, read before the application object
// exists so that --help and --version need no display. Qt's own options
// (-platform NAME, -display NAME, -style NAME, ...) are passed over for Qt.
struct TProgramOptions
{
    enum TAction { Run, Help, Version, Locate, Invalid } Action = Run;
    QString Name;   // Locate: the file asked for
    QString Reason; // Invalid: what was wrong
    // Run: start in the notification area, the window hidden (shown where
    // there is no notification area to come back from).
    bool Minimized = false;
};

TProgramOptions ParseProgramOptions(int argc, char **argv);

} // namespace korval
