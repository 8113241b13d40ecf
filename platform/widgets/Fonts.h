#pragma once

#include <QString>

class QWidget;

namespace korval {

// The forms name their fonts as designed ("MS Sans Serif", "Lucida Console",
// ...) at pixel heights. Where a family is missing, Qt takes the nearest one
// the system has; the table of nearest families is installed once, here.
void InstallFontSubstitutes();

// The family itself where it is installed, else the first of its stand-ins
// that is; the family itself when none is.
QString InstalledFamily(const QString &family);

// Layout files hold point sizes only, so widgets carry their pixel height in
// the dynamic property "pixelSize"; this applies it to root and every widget
// below, and names each font's installed stand-in (InstalledFamily) in place
// of a missing family. Labels with the property "autoSize" set size
// themselves to their text afterwards, right-aligned ones keeping their
// right edge.
void ApplyPixelFonts(QWidget *root);

} // namespace korval
