#include "Pictures.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace korval {

namespace {

void AddPng(QIcon &icon, const QString &file)
{
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    // The reader takes an "@2x" in the name as the drawing's pixel ratio.
    const QImage image = reader.read();
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(image));
}

} // namespace

QIcon PngIcon(const QStringList &files)
{
    QIcon icon;
    const int ratio = qGuiApp ? int(std::ceil(qGuiApp->devicePixelRatio())) : 1;
    for (const QString &file : files) {
        AddPng(icon, file);
        // The sharpest drawing the screen can use, as far as there is one.
        const QFileInfo info(file);
        for (int n = std::min(ratio, 9); n > 1; --n) {
            const QString sharper = info.path() + QLatin1Char('/') + info.completeBaseName()
                + QStringLiteral("@%1x.").arg(n) + info.suffix();
            if (QFileInfo::exists(sharper)) {
                AddPng(icon, sharper);
                break;
            }
        }
    }
    return icon;
}

} // namespace korval
