#include "TrayController.h"

#include "NameText.h"
#include "Pictures.h"
#include "PlainText.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QVariant>

namespace {

// The sizes tray hosts draw icons at: 16 and 22 to 24 in panels, 32 to 64
// where they draw larger (a StatusNotifier host takes up to 64).
constexpr int TraySizes[] = {16, 22, 24, 32, 48, 64};

} // namespace

TTrayController::TTrayController(const TMenu &menu, QObject *parent)
    : QObject(parent)
    , FIcon(new korval::TTrayIcon(this))
    , FStartup(TrayPicture(QStringLiteral("startup")))
    , FMenu(menu)
{
    FIcon->setObjectName(QStringLiteral("TrayIcon"));
    FIcon->SetIcon(FStartup);
    FIcon->SetPopupMenu(FMenu.Popup);
}

QIcon TTrayController::TrayPicture(const QString &name)
{
    QStringList files;
    for (int size : TraySizes)
        files << QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
    return korval::PngIcon(files);
}

const QIcon &TTrayController::PictureIcon(int n)
{
    static const QIcon none;
    if (n < 0 || n > NoServerPicture)
        return none;
    if (FPictures[n].isNull())
        FPictures[n] = TrayPicture(n == NoServerPicture ? QStringLiteral("noserver") : QStringLiteral("tray%1").arg(n));
    return FPictures[n];
}

void TTrayController::ShowPicture(int n)
{
    FPicture = n;
    FIcon->SetIcon(PictureIcon(n));
}

void TTrayController::SetHint(const QString &hint)
{
    FIcon->SetHint(hint);
}

void TTrayController::ShowNoServer(const QString &reason)
{
    ShowPicture(NoServerPicture);
    FIcon->SetHint(reason.isEmpty() ? tr("No connection to the line server")
                                    : tr("No connection to the line server: %1").arg(reason));
}

void TTrayController::ShowConnected()
{
    if (FPicture != NoServerPicture)
        return;
    FPicture = StartupPicture;
    FIcon->SetIcon(FStartup);
    FIcon->SetHint(QString());
}

void TTrayController::SetChannelWords(int channel, const QString &words)
{
    // The name leaves the running time out: a name that changed every second
    // would rewrite the icon's window title on the X server each tick, and
    // the time is in the tip anyway.
    if (FChannelWords[channel] == words)
        return;
    FChannelWords[channel] = words;
    FIcon->SetAccessibleName(tr("Channel 1: %1; Channel 2: %2").arg(FChannelWords[0], FChannelWords[1]));
}

void TTrayController::NameUser(const QString &name)
{
    const QString shown = korval::MenuText(name);
    FMenu.Dial->setText(tr("&Dial %1").arg(shown));
    FMenu.Hangup->setText(tr("Hang&up %1").arg(shown));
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
