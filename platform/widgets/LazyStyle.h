#pragma once

#include <QProxyStyle>

namespace korval {

// The desktop's style (or the one named by -style), except that the pictures
// of the menu bar's and tool bars' overflow buttons are read when first
// drawn. Qt reads them as every menu bar is made, and reading its first
// picture loads every image plugin Qt has, before the window's first paint;
// the program's menu bar never runs out of room.
class TLazyStyle final : public QProxyStyle
{
    Q_OBJECT

public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace korval
