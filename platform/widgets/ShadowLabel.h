#pragma once

#include <QColor>
#include <QLabel>

namespace korval {

// A label drawn with a one-pixel shadow towards the upper left, in the
// highlight colour unless told otherwise: the engraved look of captions.
class TShadowLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ ShadowColor WRITE SetShadowColor)

public:
    explicit TShadowLabel(QWidget *parent = nullptr);

    // Invalid means the palette's light (button highlight) colour.
    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FShadowColor;
};

} // namespace korval
