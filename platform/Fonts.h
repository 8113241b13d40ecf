#pragma once

class QWidget;

namespace korval {

// The forms name their fonts as designed ("MS Sans Serif", "Lucida Console",
// ...) at pixel heights. Where a family is missing, Qt takes the nearest one
// the system has; the table of nearest families is installed once, here.
void InstallFontSubstitutes();

// Layout files hold point sizes only, so widgets carry their pixel height in
// the dynamic property "pixelSize"; this applies it to root and every widget
// below. Labels with the property "autoSize" set size themselves to their
// text afterwards.
void ApplyPixelFonts(QWidget *root);

} // namespace korval
