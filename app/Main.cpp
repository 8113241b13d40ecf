#include "Main.h"

#include "ui_Main.h"

#include "AboutForm.h"
#include "Application.h"
#include "ErrorReport.h"
#include "FileLookup.h"
#include "Fonts.h"
#include "FormPlacement.h"
#include "IniProfile.h"
#include "ListBox.h"
#include "NumberText.h"
#include "SettingsForm.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>
#include <QThread>

TMainForm *MainForm = nullptr;

namespace {

const QColor clSilver(192, 192, 192);
const QColor clYellow(255, 255, 0);
const QColor clGreen(0, 128, 0);
const QColor clRed(255, 0, 0);

constexpr char LastUserSection[] = "LastUser";
constexpr char LastUserKey[] = "LastUser";

// Every handler runs under the error report, so an error ends the handler
// and the program goes on with the next event.
template <class F>
auto Handler(F f)
{
    return [f = std::move(f)](auto &&...) { korval::Guarded(f); };
}

} // namespace

TMainForm::TMainForm(const QString &settingsFolder, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TMainForm>())
    , FSettingsFolder(settingsFolder.isEmpty() ? QFileInfo(korval::SettingsFilePath()).absolutePath() : settingsFolder)
{
    Q_INIT_RESOURCE(icons);
    ui->setupUi(this);
    korval::ApplyPixelFonts(this);
    // A fixed 434 x 228 client area below the menu bar; minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Every size drawn for itself, sharp in a caption and a task switcher.
    // Not 256: X11 carries each size in a window property, decoded before the
    // first paint, and no desktop shows a window's icon that large.
    QIcon builtIn;
    for (int size : {16, 32, 48, 64, 128})
        builtIn.addFile(QStringLiteral(":/icons/program-%1.png").arg(size), QSize(size, size));
    // The desktop's installed theme icon where it has one, so the window and
    // the menu entry look alike.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.example.KorvalRemote"), builtIn));

    timerRefresh = new korval::TTimer(this);
    timerRefresh->setObjectName(QStringLiteral("timerRefresh"));
    timerRefresh->SetEnabled(false);

    fpMain = new korval::TFormPlacement(this, QStringLiteral("TMainForm"));
    fpMain->setObjectName(QStringLiteral("fpMain"));
    fpMain->SetIniFileName(QStringLiteral("KORVALRC.INI"));

    for (int i = 0; i < 3; ++i)
        lstIcons.Add(QIcon(QStringLiteral(":/icons/tray%1.png").arg(i)));
    TrayIcon = new korval::TTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->SetIcon(QIcon(QStringLiteral(":/icons/startup.png")));
    TrayIcon->SetPopupMenu(ui->popTray);

    Wave1 = new korval::TWave(this);
    Wave1->setObjectName(QStringLiteral("Wave1"));

    BindHandlers();
    korval::Guarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    fpMain->FormDestroying();
    korval::Guarded([this] { FormDestroy(this); });
    if (korval::Application().MainForm() == this) {
        korval::Application().OnMinimize = nullptr;
        korval::Application().SetMainForm(nullptr);
    }
}

void TMainForm::BindHandlers()
{
    connect(ui->miExit, &QAction::triggered, this, Handler([this] { miExitClick(ui->miExit); }));
    connect(TrayIcon, &korval::TTrayIcon::DblClick, this, Handler([this] { TrayIconDblClick(TrayIcon); }));
    connect(timerRefresh, &korval::TTimer::Timer, this, Handler([this] { timerRefreshTimer(timerRefresh); }));

    connect(ui->btnDial, &QPushButton::clicked, this, Handler([this] { btnDialClick(ui->btnDial); }));
    connect(ui->miDial, &QAction::triggered, this, Handler([this] { btnDialClick(ui->miDial); }));
    connect(ui->btnHangup, &QPushButton::clicked, this, Handler([this] { btnHangupClick(ui->btnHangup); }));
    connect(ui->miHangup, &QAction::triggered, this, Handler([this] { btnHangupClick(ui->miHangup); }));
    // A click or a keyboard selection in the list; filling the list runs
    // with its signals blocked, so it does not count.
    connect(ui->lstUsers, &QListWidget::itemClicked, this, Handler([this] { lstUsersClick(ui->lstUsers); }));
    connect(ui->lstUsers, &QListWidget::currentRowChanged, this, Handler([this] { lstUsersClick(ui->lstUsers); }));
    connect(ui->popTray, &QMenu::aboutToShow, this, Handler([this] { popTrayPopup(ui->popTray); }));
    connect(ui->miSettings, &QAction::triggered, this, Handler([this] { miSettingsClick(ui->miSettings); }));
    connect(ui->miContents, &QAction::triggered, this, Handler([this] { miContentsClick(ui->miContents); }));
    connect(ui->About1, &QAction::triggered, this, Handler([this] { About1Click(ui->About1); }));
}

void TMainForm::FormCreate(QObject *)
{
    korval::Application().SetMainForm(this);
    korval::Application().OnMinimize = [this] { ApplicationMinimize(nullptr); };

    fpMain->SetIniFileName(QDir::toNativeSeparators(FSettingsFolder + QLatin1Char('/'))
                           + QLatin1String(korval::SettingsFileName));
    const QString iniFileName = fpMain->IniFileName();

    delete Settings;
    Settings = new TSettings(iniFileName);

    FPipeClient = std::make_unique<TKorval>();
    FRxHistory[0] = std::make_unique<THistory>();
    FTxHistory[0] = std::make_unique<THistory>();
    FRxHistory[1] = std::make_unique<THistory>();
    FTxHistory[1] = std::make_unique<THistory>();

    // First run: ask for the pipe before the window is shown. OK connects
    // by itself; the connection below comes in any case.
    if (Settings->PipeName == TSettings::DefaultPipeName)
        miSettingsClick(nullptr);
    ConnectToServer();

    const QByteArray lastUser = korval::TIniFile(iniFileName).ReadString(LastUserSection, LastUserKey, QByteArray());
    const int line = korval::FindLine(ui->lstUsers, lastUser);
    if (line >= 0) {
        {
            const QSignalBlocker quiet(ui->lstUsers);
            ui->lstUsers->setCurrentRow(line);
        }
        lstUsersClick(nullptr);
    }
}

bool TMainForm::ConnectToServer()
{
    QListWidget *list = ui->lstUsers;
    // Emptying and refilling the list is no selection by the user; only the
    // list's own changes are kept quiet, not the events let through below.
    const auto quietly = [list](auto change) {
        const QSignalBlocker quiet(list);
        change();
    };
    quietly([list] { list->clear(); });
    timerRefresh->SetInterval(Settings->Interval);
    FPipeClient->ClosePipe();
    quietly([list] { list->setSortingEnabled(false); });
    timerRefresh->SetEnabled(false);

    for (int attempt = 0; attempt < 3; ++attempt) {
        quietly([list, attempt] { korval::AddLine(list, "Trying to connect...(" + QByteArray::number(attempt) + ")"); });
        // Paint the new line before the open may block.
        korval::Application().ProcessMessages();
        if (FPipeClient->OpenPipe(Settings->PipeName)) {
            quietly([list] { list->setSortingEnabled(true); });
            QByteArrayList users;
            if (FPipeClient->GetUsers(users))
                quietly([list, &users] {
                    list->clear();
                    for (const QByteArray &user : users)
                        korval::AddLine(list, user);
                });
            timerRefresh->SetEnabled(true);
            if (list->count() > 0)
                ui->btnDial->setEnabled(true);
            ui->btnHangup->setEnabled(true);
            return true;
        }
        QThread::msleep(500);
    }

    quietly([list] {
        korval::AddLine(list, "Error while connecting to KORVAL-Pipe");
        korval::AddLine(list, "(" + Settings->PipeName + ")");
    });
    ResetChannelDisplays();
    ui->btnDial->setEnabled(false);
    ui->btnHangup->setEnabled(false);
    SetPanelColor(ui->Panel1, clSilver);
    SetPanelColor(ui->Panel2, clSilver);
    return false;
}

void TMainForm::ResetChannelDisplays()
{
    for (QLabel *user : {ui->lbUser0, ui->lbUser1})
        user->setText(QStringLiteral("No User"));
    for (QLabel *time : {ui->lbTime0, ui->lbTime1})
        time->setText(QStringLiteral("00:00:00"));
    for (QLabel *count : {ui->lbSent0, ui->lbReceived0, ui->lbSent1, ui->lbReceived1})
        count->setText(QStringLiteral("0"));
    // A comma here, whatever the locale: the no-server look has always read so.
    for (QLabel *rate : {ui->lbTXcps0, ui->lbRXcps0, ui->lbTXcps1, ui->lbRXcps1})
        rate->setText(QStringLiteral("0,00"));
    for (korval::TProgressBar *bar : {ui->pbTXcps0, ui->pbRXcps0, ui->pbTXcps1, ui->pbRXcps1})
        bar->SetPosition(0);
}

void TMainForm::SetPanelColor(QFrame *panel, const QColor &color)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
}

struct TMainForm::TChannelControls
{
    QFrame *Panel;
    QLabel *User, *Time, *Sent, *Received, *TXcps, *RXcps;
    korval::TProgressBar *TXBar, *RXBar;
    THistory *TxHistory, *RxHistory;
};

TMainForm::TChannelControls TMainForm::Channel(std::int32_t channel) const
{
    if (channel == 0)
        return {ui->Panel1, ui->lbUser0, ui->lbTime0, ui->lbSent0, ui->lbReceived0, ui->lbTXcps0, ui->lbRXcps0,
                ui->pbTXcps0, ui->pbRXcps0, FTxHistory[0].get(), FRxHistory[0].get()};
    return {ui->Panel2, ui->lbUser1, ui->lbTime1, ui->lbSent1, ui->lbReceived1, ui->lbTXcps1, ui->lbRXcps1,
            ui->pbTXcps1, ui->pbRXcps1, FTxHistory[1].get(), FRxHistory[1].get()};
}

void TMainForm::timerRefreshTimer(QObject *)
{
    RefreshChannel(0);
    RefreshChannel(1);
}

void TMainForm::RefreshChannel(std::int32_t channel)
{
    const TChannelControls c = Channel(channel);
    if (channel == 0)
        SetTrayHint(QString());

    QByteArray user;
    char state = 0;
    double onlineTime = 0;
    std::int32_t received = 0, sent = 0;
    if (!FPipeClient->GetChannelStatus(channel, user, state, onlineTime, received, sent)) {
        // Reconnected or not, this tick brought no status to show: the
        // channel keeps what it showed, and the next tick asks afresh.
        ConnectToServer();
        return;
    }
    // Computed wide: a long interval from the file must not overflow.
    const std::int64_t divisor = std::int64_t(Settings->Interval) * 5120;

    const QString userText = korval::TListBoxItem::Decode(user);
    const QString timeText = korval::LongTimeText(onlineTime);
    c.User->setText(userText);
    c.Time->setText(timeText);
    c.Sent->setText(QString::number(sent));
    c.Received->setText(QString::number(received));

    FChannelState[channel] = state;
    const QColor panel = c.Panel->palette().color(QPalette::Window);
    switch (state) {
    case 'G':
        if (panel != clGreen) {
            PlayCue(QStringLiteral("Green.Wav"));
            c.RxHistory->Reset();
            c.TxHistory->Reset();
            c.RXBar->SetMax(0);
            c.TXBar->SetMax(0);
            SetPanelColor(c.Panel, clGreen);
            ShowTrayPicture(2);
        }
        if (channel == 0)
            SetTrayHint(userText + QStringLiteral(": ") + timeText);
        UpdateRate(received, *c.RxHistory, c.RXBar, c.RXcps, divisor);
        UpdateRate(sent, *c.TxHistory, c.TXBar, c.TXcps, divisor);
        break;
    case 'Y':
        if (panel != clYellow) {
            SetPanelColor(c.Panel, clYellow);
            PlayCue(QStringLiteral("Yellow.Wav"));
            ShowTrayPicture(1);
        } else if (channel == 0) {
            SetTrayHint(QStringLiteral("Connecting to ") + userText);
        }
        break;
    case 'R':
        if (panel == clGreen)
            PlayCue(QStringLiteral("Red.Wav"));
        SetPanelColor(c.Panel, clRed);
        if (FChannelState[1 - channel] == 'R')
            ShowTrayPicture(0);
        c.TXBar->SetPosition(0);
        c.RXBar->SetPosition(0);
        // A full stop here, whatever the locale: so it has always read.
        c.TXcps->setText(QStringLiteral("0.00"));
        c.RXcps->setText(QStringLiteral("0.00"));
        if (channel == 0)
            SetTrayHint(QStringLiteral("Offline"));
        break;
    default:
        break;
    }
}

void TMainForm::UpdateRate(std::int32_t count, THistory &ring, korval::TProgressBar *bar, QLabel *figure,
                           std::int64_t divisor)
{
    // The growth across the ring, per second, in units of 5120 bytes; wide
    // enough that a long call already up at start-up shows its true figure.
    const std::int64_t difference = (std::int64_t(count) - ring.Oldest()) * 1000;
    const double rate = static_cast<double>(static_cast<long double>(difference) / divisor);
    const long double barValue = static_cast<long double>(rate) * 100;
    if (barValue > bar->Max())
        bar->SetMax(korval::RoundHalfEven(barValue));
    bar->SetPosition(korval::RoundHalfEven(barValue));
    ring.Add(count);
    figure->setText(korval::FixedText(rate, 7, 2, QLocale().decimalPoint().front()));
}

void TMainForm::btnDialClick(QObject *)
{
    const int selected = korval::SelectedIndex(ui->lstUsers);
    if (selected < 0)
        return;
    if (!FPipeClient->Dial(korval::LineBytes(ui->lstUsers, selected)))
        ConnectToServer();
}

void TMainForm::btnHangupClick(QObject *)
{
    const int selected = korval::SelectedIndex(ui->lstUsers);
    if (selected < 0)
        return;
    if (!FPipeClient->Hangup(korval::LineBytes(ui->lstUsers, selected)))
        ConnectToServer();
}

void TMainForm::lstUsersClick(QObject *sender)
{
    QListWidget *list = ui->lstUsers;
    if (auto *entry = qobject_cast<QAction *>(sender)) {
        // The line the entry stood for when the menu was built; a reconnect
        // may have shortened the list since, and then nothing is selected.
        const int line = entry->data().toInt();
        if (line < 0 || line >= list->count())
            return;
        const QSignalBlocker quiet(list);
        list->setCurrentRow(line);
    }
    const int selected = korval::SelectedIndex(list);
    if (selected < 0)
        return;
    const QString name = list->item(selected)->text();
    ui->miDial->setText(QStringLiteral("&Dial ") + name);
    ui->miHangup->setText(QStringLiteral("&Hangup ") + name);
}

void TMainForm::popTrayPopup(QObject *)
{
    QMenu *select = ui->miSelect;
    // The entries of the last opening go for good, so hours of use do not
    // pile them up.
    for (QAction *old : select->actions()) {
        select->removeAction(old);
        delete old;
    }
    const QListWidget *list = ui->lstUsers;
    for (int i = 0; i < list->count(); ++i) {
        QAction *entry = select->addAction(list->item(i)->text());
        entry->setData(i);
        connect(entry, &QAction::triggered, this, Handler([this, entry] { lstUsersClick(entry); }));
    }
}

void TMainForm::miSettingsClick(QObject *)
{
    // Owned by no one: the dialog goes when this handler ends. It blocks the
    // window, but not the tray icon, whose double-click brings it forward.
    TfrmSettings dialog(this);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() == QDialog::Accepted)
        ConnectToServer();
}

void TMainForm::miContentsClick(QObject *)
{
    korval::Application().HelpContext(100);
}

void TMainForm::About1Click(QObject *)
{
    TfrmAbout dialog(this);
    dialog.setWindowModality(Qt::WindowModal); // the tray icon stays usable
    dialog.exec();
}

void TMainForm::FormDestroy(QObject *)
{
    const int selected = korval::SelectedIndex(ui->lstUsers);
    const QByteArray user = korval::LineBytes(ui->lstUsers, selected);
    if (selected >= 0 && FPipeClient)
        FPipeClient->Hangup(user);

    FPipeClient.reset();
    FRxHistory[0].reset();
    FTxHistory[0].reset();
    FRxHistory[1].reset();
    FTxHistory[1].reset();

    // Settings goes even when the file cannot take the name.
    const std::unique_ptr<TSettings> settings(std::exchange(Settings, nullptr));
    if (selected >= 0 && settings)
        korval::TIniFile(settings->IniFileName).WriteString(LastUserSection, LastUserKey, user);
}

void TMainForm::miExitClick(QObject *)
{
    korval::Application().Terminate();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close box ends the program the same way as Program, Exit.
    event->accept();
    korval::Application().Terminate();
}

void TMainForm::ApplicationMinimize(QObject *)
{
    // Without a notification area the taskbar entry is the only way back.
    if (korval::TTrayIcon::IsAvailable())
        hide();
}

void TMainForm::TrayIconDblClick(QObject *)
{
    korval::Application().Restore();
    korval::Application().BringToFront();
}

void TMainForm::PlayCue(const QString &name)
{
    Wave1->SetWaveName(name);
    if (!Settings->Sound)
        return;
    Wave1->Play();
}

void TMainForm::ShowTrayPicture(int n)
{
    TrayIcon->SetIcon(lstIcons.GetIcon(n));
}

void TMainForm::SetTrayHint(const QString &hint)
{
    TrayIcon->SetHint(hint);
}
