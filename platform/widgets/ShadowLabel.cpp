/*
 * Paints the label's text twice in place of QLabel's own painting: first the shadow, one pixel up
 * and left, then the text over it.
 */
#include "ShadowLabel.h"

#include <QPainter>
#include <QStyle>

namespace korval {

TShadowLabel::TShadowLabel(QWidget *parent)
    : QLabel(parent)
{
}

void TShadowLabel::SetShadowColor(const QColor &color)
{
    FShadowColor = color;
    update();
}

void TShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = contentsRect();
    // drawText() takes alignment and wrapping as one int, so both are merged here.
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QColor shadow = FShadowColor.isValid() ? FShadowColor : palette().color(QPalette::Light);
    painter.setPen(shadow);
    painter.drawText(r.translated(-1, -1), flags, text());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(r, flags, text());
}

} // namespace korval
