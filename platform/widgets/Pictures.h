#pragma once

#include <QIcon>
#include <QStringList>

namespace korval {

// An icon from PNG files of the program's own (one per size), each with its
// "@2x"/"@3x" drawing where the screen needs it, as QIcon(fileName) takes
// them. The format is named, so Qt's image plugins are never asked whether
// they would rather read the file: that costs loading every one of them.
QIcon PngIcon(const QStringList &files);

} // namespace korval
