#include "PlainText.h"

#include <QTextDocument>

namespace korval {

QString PlainTextMarkup(const QString &text)
{
    // Escaped, and wrapped so that it is always taken as markup: escaping
    // alone would show "&lt;" where Qt takes the text as plain.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString MenuText(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A tab would start the entry's shortcut column.
    shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return shown;
}

} // namespace korval
