/*
 * Puts off loading two of the style's standard icons until something needs them. The style hands
 * out an icon whose engine holds only a callback; the first call that needs the real icon runs it,
 * and the engine forwards that call and later ones to the result. Other standard icons go straight
 * to the base class.
 */
#include "LazyStyle.h"

#include <QApplication>
#include <QIconEngine>

#include <functional>
#include <optional>

namespace korval {

namespace {

// An icon that is made the first time it is drawn or measured.
class TLazyIconEngine final : public QIconEngine
{
public:
    explicit TLazyIconEngine(std::function<QIcon()> make)
        : FMake(std::move(make))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("korval-lazy"); }
    QIconEngine *clone() const override
    {
        auto *copy = new TLazyIconEngine(FMake);
        // A copy taken after loading shares the loaded icon instead of running the callback again;
        // one taken before stays lazy.
        copy->FIcon = FIcon;
        return copy;
    }

private:
    QIcon &Icon()
    {
        if (!FIcon)
            FIcon = FMake();
        return *FIcon;
    }

    std::function<QIcon()> FMake;
    // Empty means not asked yet. A null icon from the callback still counts as an answer, so a
    // style without the picture is asked once.
    std::optional<QIcon> FIcon;
};

} // namespace

QIcon TLazyStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // Asked of whatever style is in use then: this one may be gone by then.
    return QIcon(new TLazyIconEngine([which] {
        // The application's style may be this proxy itself, whose standardIcon would return
        // another lazy icon, and drawing that would ask again without end. Going to the base style
        // gets the real picture.
        QStyle *style = QApplication::style();
        if (auto *proxy = qobject_cast<QProxyStyle *>(style))
            style = proxy->baseStyle();
        return style ? style->standardIcon(which) : QIcon();
    }));
}

} // namespace korval
