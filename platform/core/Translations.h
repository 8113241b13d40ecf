#pragma once

class QCoreApplication;

namespace korval {

// The program's texts and Qt's own (the standard dialog buttons) in the
// desktop's language, as QLocale::uiLanguages() sees it (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG); English, the source language, where there is no
// translation. Before the first window or text is made.
void InstallTranslations(QCoreApplication &app);

} // namespace korval
