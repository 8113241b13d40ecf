#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace korval {

// The program's entry in the desktop's notification area: a picture, a tip,
// a context menu, and a way back to the window. Active from creation; the
// icon stays in the tray until the object is destroyed.
class TTrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TTrayIcon(QObject *parent = nullptr);
    ~TTrayIcon() override;

    // Whether the desktop has a notification area at all.
    static bool IsAvailable();
    // Whether the notification area is a StatusNotifier host, reached over
    // D-Bus, rather than an XEmbed tray; decided as Qt decides it, once.
    static bool StatusNotifierHost();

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

    // Opened by a right-click on the icon: at the mouse position in an
    // XEmbed tray; a StatusNotifier host shows it itself, over D-Bus.
    void SetPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const { return FPopupMenu; }

    bool Active() const { return FActive; }
    void SetActive(bool active);

    // For tests and the platform layer: the Qt object underneath.
    QSystemTrayIcon *Native() const { return FTray; }

signals:
    // The user asks for the window: a double click on the icon; in a
    // StatusNotifier host, which reports single clicks only, a click.
    void Activated();
    // A left double-click on the icon (an XEmbed tray's only one).
    void DblClick();

private:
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
