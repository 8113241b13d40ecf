/*
 * Gives widgets fonts of a set pixel height and registers substitutes for missing families.
 * ApplyPixelFonts() makes sure of the substitutes first, then sets the fonts. Labels are resized
 * last, since their size depends on the font.
 */
#include "Fonts.h"

#include <QFont>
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
    // mid(1) keeps the family's own name out of its list of substitutes.
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"), sans.mid(1));
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans.mid(1));
    QFont::insertSubstitutions(QStringLiteral("Lucida Console"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                                QStringLiteral("DejaVu Sans Mono"), QStringLiteral("FreeMono")});
}

void ApplyPixelFonts(QWidget *root)
{
    InstallFontSubstitutes();
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() does not return root itself.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QVariant pixels = w->property("pixelSize");
        if (!pixels.isValid())
            continue;
        QFont font = w->font();
        font.setPixelSize(pixels.toInt());
        w->setFont(font);
    }
    // A second pass, because a label without a pixelSize of its own can still inherit a font set
    // on its parent.
    for (QWidget *w : widgets)
        if (auto *label = qobject_cast<QLabel *>(w); label && label->property("autoSize").toBool())
            label->adjustSize();
}

} // namespace korval
