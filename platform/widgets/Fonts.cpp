#include "Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace korval {

void InstallFontSubstitutes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList sans{QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                           QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans"), QStringLiteral("FreeSans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"), sans.mid(1));
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans.mid(1));
    QFont::insertSubstitutions(QStringLiteral("Lucida Console"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                                QStringLiteral("DejaVu Sans Mono"), QStringLiteral("FreeMono")});
}

QString InstalledFamily(const QString &family)
{
    InstallFontSubstitutes();
    thread_local QHash<QString, QString> known;
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    // Names as the font database lists them: hasFamily() asks fontconfig to
    // resolve each name as an alias first, which costs as much as the sort.
    thread_local const QSet<QString> families = [] {
        QSet<QString> names;
        for (const QString &name : QFontDatabase::families())
            names.insert(name.toCaseFolded());
        return names;
    }();
    const auto has = [](const QString &name) { return families.contains(name.toCaseFolded()); };
    QString installed = family;
    if (!has(family))
        for (const QString &standIn : QFont::substitutes(family))
            if (has(standIn)) {
                installed = standIn;
                break;
            }
    known.insert(family, installed);
    return installed;
}

void ApplyPixelFonts(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        QFont font = w->font();
        bool changed = false;
        // The stand-in by name: asked for a family it does not have, Qt first
        // sorts every font on the system for the nearest, for each family
        // and style, before the first paint; and it comes to the same face.
        const QString family = font.family();
        const QString installed = InstalledFamily(family);
        if (installed != family) {
            font.setFamilies({installed});
            changed = true;
        }
        const QVariant pixels = w->property("pixelSize");
        if (pixels.isValid()) {
            font.setPixelSize(pixels.toInt());
            changed = true;
        }
        if (changed)
            w->setFont(font);
    }
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        if (!label || !label->property("autoSize").toBool())
            continue;
        // A right-aligned caption grows to the left, away from the figure
        // beside it: a longer translation keeps clear of it.
        const int right = label->geometry().right();
        label->adjustSize();
        if (label->alignment() & Qt::AlignRight)
            label->move(right - label->width() + 1, label->y());
    }
}

} // namespace korval
