#include "TrayController.h"

#include "NameText.h"
#include "Pictures.h"
#include "PlainText.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

TTrayController::TTrayController(const TMenu &menu, QObject *parent)
    : QObject(parent)
    , FIcon(new korval::TTrayIcon(this))
    , FMenu(menu)
{
    FIcon->setObjectName(QStringLiteral("TrayIcon"));
    for (int i = 0; i < 3; ++i)
        FPictures.Add(korval::PngIcon({QStringLiteral(":/icons/tray%1.png").arg(i)}));
    FIcon->SetIcon(korval::PngIcon({QStringLiteral(":/icons/startup.png")}));
    FIcon->SetPopupMenu(FMenu.Popup);
}

void TTrayController::ShowPicture(int n)
{
    FPicture = n;
    FIcon->SetIcon(FPictures.GetIcon(n));
}

void TTrayController::SetHint(const QString &hint)
{
    FIcon->SetHint(hint);
}

void TTrayController::SetChannelWords(int channel, const QString &words)
{
    // The name leaves the running time out: a name that changed every second
    // would rewrite the icon's window title on the X server each tick, and
    // the time is in the tip anyway.
    if (FChannelWords[channel] == words)
        return;
    FChannelWords[channel] = words;
    FIcon->SetAccessibleName(QStringLiteral("Channel 1: %1; Channel 2: %2").arg(FChannelWords[0], FChannelWords[1]));
}

void TTrayController::NameUser(const QString &name)
{
    const QString shown = korval::MenuText(name);
    FMenu.Dial->setText(QStringLiteral("&Dial ") + shown);
    FMenu.Hangup->setText(QStringLiteral("&Hangup ") + shown);
}

void TTrayController::FillSelect(const QByteArrayList &names)
{
    // The entries of the last opening go for good, so hours of use do not
    // pile them up.
    for (QAction *old : FMenu.Select->actions()) {
        FMenu.Select->removeAction(old);
        delete old;
    }
    for (const QByteArray &name : names) {
        QAction *entry = FMenu.Select->addAction(korval::MenuText(korval::NameText(name)));
        entry->setData(name);
        connect(entry, &QAction::triggered, this, [this, entry] { emit SelectChosen(entry); });
    }
}

QByteArray TTrayController::TakeName(const QAction *entry)
{
    return entry->data().toByteArray();
}
