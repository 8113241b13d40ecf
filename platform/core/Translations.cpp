#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korval {

void InstallTranslations(QCoreApplication &app)
{
    const QLocale locale;
    // The first of the user's languages that has a file wins; an English
    // desktop finds none and keeps the source texts.
    auto *own = new QTranslator(&app);
    if (own->load(locale, QStringLiteral("korval"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        app.installTranslator(own);
    else
        delete own;
    auto *qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    else
        delete qt;
}

} // namespace korval
