#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace korval {

// Fixed-size pictures addressed by index, as the tray takes them.
class TImageList
{
public:
    TImageList(int width, int height)
        : FWidth(width), FHeight(height)
    {
    }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return FImages.size(); }
    void Add(const QIcon &icon) { FImages.append(icon); }
    // An index outside the list gives the null icon.
    QIcon GetIcon(int index) const { return FImages.value(index); }

private:
    int FWidth;
    int FHeight;
    QList<QIcon> FImages;
};

// The program's entry in the desktop's notification area: a picture, a tip,
// a context menu and a double-click. Active from creation; the icon stays in
// the tray until the object is destroyed.
class TTrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TTrayIcon(QObject *parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop has a notification area at all.
    static bool IsAvailable();

    const QIcon &Icon() const { return FIcon; }
    // The tray entry takes the new picture at once. A null icon leaves the
    // tray until a picture comes (there is nothing to show).
    void SetIcon(const QIcon &icon);

    // The tip as assigned. The tray shows it up to the first "|" and at most
    // 63 characters of that; assigning the text already there does nothing.
    const QString &Hint() const { return FHint; }
    void SetHint(const QString &hint);
    // What the tray shows for a hint.
    static QString ShownTip(const QString &hint);
    // The tip as the tray takes it, so that it shows as plain text.
    static QString TipMarkup(const QString &tip);

    // A message shown by the icon, as plain text; nothing where the desktop
    // has no notification area.
    void ShowMessage(const QString &title, const QString &text);

    // What a screen reader says of the icon.
    const QString &AccessibleName() const { return FAccessibleName; }
    void SetAccessibleName(const QString &name);

    // Opened by a right-click on the icon, at the mouse position.
    void SetPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const { return FPopupMenu; }

    bool Active() const { return FActive; }
    void SetActive(bool active);

    // For tests and the platform layer: the Qt object underneath.
    QSystemTrayIcon *Native() const { return FTray; }

signals:
    // A left double-click on the icon.
    void DblClick();

private:
    static bool StatusNotifierTray();
    void ApplyAccessibleName();
    // Shown while active and holding a picture.
    void UpdateVisible();

    QSystemTrayIcon *FTray;
    QIcon FIcon;
    QString FHint;
    QString FAccessibleName;
    QMenu *FPopupMenu = nullptr;
    bool FActive = true;
};

} // namespace korval
