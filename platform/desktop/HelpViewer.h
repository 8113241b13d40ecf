#pragma once

#include <QString>

namespace korval {

// The contents topic; the only context number the program asks for.
constexpr int HelpContents = 100;

// Stands in for the platform's help viewer. The program names its help file
// as it always has ("KORVALREMOTE.HLP"); here the viewer shows the document
// of that name's stem shipped with the program, in a small help window
// of its own, at the topic of the given context number. A missing document
// is reported in that window; the program goes on either way.
//
// Context numbers map to anchors of the document: HelpContents (100) to
// "contents", and every number without a topic of its own to "contents" too.
// The window is reused while open: it comes to the front at the asked topic.
// Esc closes it.
void ShowHelpContext(const QString &helpFile, int context);

// The program no longer needs help: the help window closes. Safe to call
// with no window open, twice, and while the application shuts down.
void QuitHelp();

// The document that stands in for a help file: its name's stem with
// ".html" ("KORVALREMOTE.HLP" -> "KORVALREMOTE.html"); empty for no stem.
QString HelpDocumentName(const QString &helpFile);

// Where that document is: a bare name is looked up as every data file is
// (FindDataFile); a name with a folder is taken as it is. Empty when it is
// nowhere.
QString FindHelpDocument(const QString &helpFile);

} // namespace korval
