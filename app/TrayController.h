#pragma once

#include "TrayIcon.h"

#include <QByteArray>
#include <QByteArrayList>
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

    // Picture n of the traffic light: 0 offline, 1 connecting, 2 online.
    void ShowPicture(int n);
    // The picture shown: its number, or -1 for the start-up picture.
    int Picture() const { return FPicture; }
    void SetHint(const QString &hint);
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
    korval::TTrayIcon *FIcon;
    korval::TImageList FPictures{16, 16};
    int FPicture = -1;
    TMenu FMenu;
    QString FChannelWords[2];
};
