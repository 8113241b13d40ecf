#pragma once

#include "TrayIcon.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;

// The program's presence in the tray: the traffic-light picture, the tip, the
// name a screen reader says, and the tray menu's Select submenu and the
// captions of its Dial and Hangup entries. The window tells it what to show
// and hears of the user's choices through its signals.
class TTrayController : public QObject
{
    Q_OBJECT

public:
    struct TMenu
    {
        QMenu *Popup;
        QMenu *Select;
        QAction *Dial;
        QAction *Hangup;
    };

    TTrayController(const TMenu &menu, QObject *parent = nullptr);

    korval::TTrayIcon *Icon() const { return FIcon; }

    // What Picture() gives besides the traffic light's numbers.
    static constexpr int StartupPicture = -1;
    static constexpr int NoServerPicture = 3;

    // Picture n of the traffic light: 0 offline, 1 connecting, 2 online.
    void ShowPicture(int n);
    // The picture shown: its number, StartupPicture or NoServerPicture.
    int Picture() const { return FPicture; }
    void SetHint(const QString &hint);

    // The line server is out of reach: the light with no lamp lit, and a tip
    // that says so, and why when the reason is known ("no such file").
    void ShowNoServer(const QString &reason = {});
    // A connection to the server has come: out of the no-server look, to the
    // start-up picture and no tip until the next refresh shows the line.
    // Nothing otherwise.
    void ShowConnected();

    // A picture at each size a tray host draws icons at, from
    // :/icons/NAME-SIZE.png.
    static QIcon TrayPicture(const QString &name);
    // Each channel's state in words; the icon's name tells both.
    void SetChannelWords(int channel, const QString &words);

    // The user the Dial and Hangup entries name.
    void NameUser(const QString &name);
    // The Select submenu afresh: one entry a user, carrying the name's bytes
    // (TakeName), so that a choice stands for that user whatever happens to
    // the list meanwhile.
    void FillSelect(const QByteArrayList &names);
    static QByteArray TakeName(const QAction *entry);

signals:
    void SelectChosen(QAction *entry);

private:
    // Loaded when first shown: start-up needs only its own picture.
    const QIcon &PictureIcon(int n);

    korval::TTrayIcon *FIcon;
    QIcon FStartup;
    QIcon FPictures[NoServerPicture + 1];
    int FPicture = StartupPicture;
    TMenu FMenu;
    QString FChannelWords[2];
};
