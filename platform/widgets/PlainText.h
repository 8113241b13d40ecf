#pragma once

#include <QString>

namespace korval {

// Text from the server or the settings file, made safe for the places where
// Qt guesses whether a text is markup (tooltips, accessible descriptions):
// markup that shows the text exactly as it stands.
QString PlainTextMarkup(const QString &text);

// For menu entries: "&" shows as itself, not as a shortcut mark.
QString MenuText(const QString &text);

} // namespace korval
