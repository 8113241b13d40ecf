#include "Main.h"

#include "ui_Main.h"

#include "AboutForm.h"
#include "Application.h"
#include "ErrorReport.h"
#include "Finish.h"
#include "FileLookup.h"
#include "Fonts.h"
#include "FormPlacement.h"
#include "HistoryForm.h"
#include "HistoryService.h"
#include "IniProfile.h"
#include "ListBox.h"
#include "NameText.h"
#include "NumberText.h"
#include "Pictures.h"
#include "PlainText.h"
#include "SettingsForm.h"
#include "TimeText.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>

#include <cmath>

#include <type_traits>

using namespace std::chrono_literals;

TMainForm *MainForm = nullptr;

namespace {

const QColor clSilver(192, 192, 192);
const QColor clYellow(255, 255, 0);
const QColor clGreen(0, 128, 0);
const QColor clRed(255, 0, 0);

// A silver panel: nothing known of the channel, the server is not there.
const QString NoServerWords = QStringLiteral("no server");

constexpr char LastUserSection[] = "LastUser";
constexpr char LastUserKey[] = "LastUser";

// The last hang-up at exit waits no longer than this for the server.
constexpr auto ExitHangupTimeout = 1000ms;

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
    // The window's icon is set once the window has been painted: the desktop
    // shows the desktop entry's icon for it meanwhile (by its window class),
    // and the pictures and the icon theme's index cost the first paint
    // milliseconds.
    installEventFilter(this);

    timerRefresh = new korval::TTimer(this);
    timerRefresh->setObjectName(QStringLiteral("timerRefresh"));
    timerRefresh->SetEnabled(false);

    fpMain = new korval::TFormPlacement(this, QStringLiteral("TMainForm"));
    fpMain->setObjectName(QStringLiteral("fpMain"));
    fpMain->SetIniFileName(QStringLiteral("KORVALRC.INI"));

    for (int i = 0; i < 3; ++i)
        lstIcons.Add(korval::PngIcon({QStringLiteral(":/icons/tray%1.png").arg(i)}));
    TrayIcon = new korval::TTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->SetIcon(korval::PngIcon({QStringLiteral(":/icons/startup.png")}));
    TrayIcon->SetPopupMenu(ui->popTray);

    Wave1 = new korval::TWave(this);
    Wave1->setObjectName(QStringLiteral("Wave1"));

    // User names and pipe paths are shown as they stand, never as markup.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // The byte counts reach one pixel into the rate bars beside them. A label
    // repaints its contents rectangle when its text changes: without that
    // last column it no longer repaints both bars of its channel every tick.
    for (QLabel *count : {ui->lbSent0, ui->lbReceived0, ui->lbSent1, ui->lbReceived1})
        count->setContentsMargins(0, 0, 1, 0);
    // The panels' labels fill their own background, in the panel's colour:
    // a label whose text changes then repaints alone, without the panel's
    // sunken frame being drawn again beneath it every tick.
    for (QFrame *panel : {ui->Panel1, ui->Panel2})
        for (QLabel *label : panel->findChildren<QLabel *>())
            label->setAutoFillBackground(true);
    // The state in words as well as in colour, for a screen reader and for
    // whoever cannot tell red from green.
    ui->Panel1->setAccessibleName(QStringLiteral("Channel 1"));
    ui->Panel2->setAccessibleName(QStringLiteral("Channel 2"));
    DescribeChannel(0, NoServerWords);
    DescribeChannel(1, NoServerWords);

    BindHandlers();
    connect(&korval::Application(), &korval::TApplication::TerminationRequested, this, [this] {
        if (!FClosing)
            miExitClick(nullptr);
    });
    Run([this] { return FormCreate(this); });
}

TMainForm::~TMainForm()
{
    disconnect(&korval::Application(), nullptr, this, nullptr);
    BeginShutdown();
    Q_ASSERT(FRunning == 0);
    fpMain->FormDestroying();
    korval::Guarded([this] { FormDestroy(this); });
    // The History window shows FHistory: it goes before that does.
    delete FHistoryForm;
    if (korval::Application().MainForm() == this) {
        korval::Application().OnMinimize = nullptr;
        korval::Application().SetMainForm(nullptr);
    }
}

template <class F>
auto TMainForm::Bind(F handler)
{
    return [this, handler = std::move(handler)](auto &&...) {
        // Once the way out has begun, no tick, tray command or dialog
        // handler runs any more.
        if (FClosing)
            return;
        if constexpr (std::is_same_v<std::invoke_result_t<F>, QCoro::Task<>>)
            Run(handler);
        else
            korval::Guarded(handler);
    };
}

QCoro::Task<> TMainForm::Run(std::function<QCoro::Task<>()> handler)
{
    // An error ends the handler and goes to the error report; the program
    // goes on with the next event. An abandoned wait ends it quietly.
    ++FRunning;
    try {
        co_await handler();
    } catch (const korval::EAbandoned &) {
    } catch (const std::exception &e) {
        korval::ReportError(korval::ErrorText(e));
    } catch (...) {
        korval::ReportError(QStringLiteral("Unknown error"));
    }
    --FRunning;
}

void TMainForm::BeginShutdown()
{
    if (FClosing)
        return;
    FClosing = true;
    timerRefresh->SetEnabled(false);
    // Each abandoned wait resumes its handler at once, which unwinds.
    FTurns.Abandon();
    FPause.Abandon();
    FDialogClosed.Abandon();
    if (FPipeClient)
        FPipeClient->Abandon();
}

void TMainForm::BindHandlers()
{
    connect(ui->miExit, &QAction::triggered, this, Bind([this] { miExitClick(ui->miExit); }));
    connect(TrayIcon, &korval::TTrayIcon::DblClick, this, Bind([this] { TrayIconDblClick(TrayIcon); }));
    connect(timerRefresh, &korval::TTimer::Timer, this, Bind([this] { return timerRefreshTimer(timerRefresh); }));

    connect(ui->btnDial, &QPushButton::clicked, this, Bind([this] { return btnDialClick(ui->btnDial); }));
    connect(ui->miDial, &QAction::triggered, this, Bind([this] { return btnDialClick(ui->miDial); }));
    connect(ui->btnHangup, &QPushButton::clicked, this, Bind([this] { return btnHangupClick(ui->btnHangup); }));
    connect(ui->miHangup, &QAction::triggered, this, Bind([this] { return btnHangupClick(ui->miHangup); }));
    // A click or a keyboard selection in the list; filling the list runs
    // with its signals blocked, so it does not count.
    connect(ui->lstUsers, &QListWidget::itemClicked, this, Bind([this] { return lstUsersClick(ui->lstUsers); }));
    connect(ui->lstUsers, &QListWidget::currentRowChanged, this,
            Bind([this] { return lstUsersClick(ui->lstUsers); }));
    connect(ui->popTray, &QMenu::aboutToShow, this, Bind([this] { popTrayPopup(ui->popTray); }));
    connect(ui->miSettings, &QAction::triggered, this, Bind([this] { return miSettingsClick(ui->miSettings); }));
    connect(ui->miContents, &QAction::triggered, this, Bind([this] { miContentsClick(ui->miContents); }));
    connect(ui->About1, &QAction::triggered, this, Bind([this] { About1Click(ui->About1); }));
    connect(ui->miHistory, &QAction::triggered, this, Bind([this] { miHistoryClick(ui->miHistory); }));
    connect(ui->miTrayHistory, &QAction::triggered, this, Bind([this] { miHistoryClick(ui->miTrayHistory); }));
}

QCoro::Task<> TMainForm::FormCreate(QObject *)
{
    korval::Application().SetMainForm(this);
    korval::Application().OnMinimize = [this] { ApplicationMinimize(nullptr); };

    fpMain->SetIniFileName(QDir::toNativeSeparators(FSettingsFolder + QLatin1Char('/'))
                           + QLatin1String(korval::SettingsFileName));
    const QString iniFileName = fpMain->IniFileName();

    delete Settings;
    Settings = new TSettings(iniFileName);
    FHistory = std::make_unique<korval::THistoryService>(iniFileName, TrayIcon);
    connect(FHistory.get(), &korval::THistoryService::CallLogError, this, [](const QString &text) {
        korval::ReportError(text);
    });

    FPipeClient = std::make_unique<TKorval>(korval::MakePipeTransport(korval::TPipeWaits::EventLoop));
    FRxHistory[0] = std::make_unique<THistory>();
    FTxHistory[0] = std::make_unique<THistory>();
    FRxHistory[1] = std::make_unique<THistory>();
    FTxHistory[1] = std::make_unique<THistory>();

    // First run: ask for the pipe before the window is shown. OK connects
    // by itself; the connection below comes in any case.
    if (Settings->PipeName == TSettings::DefaultPipeName)
        co_await miSettingsClick(nullptr);
    FReadyToShow = true;
    emit ReadyToShowChanged();

    // The window is up meanwhile and shows the attempts as they happen.
    const TTurns::TTurn turn = co_await FTurns.Take();
    co_await ConnectToServer();

    const QByteArray lastUser = korval::TIniFile(iniFileName).ReadString(LastUserSection, LastUserKey, QByteArray());
    const int line = korval::FindLine(ui->lstUsers, lastUser);
    if (line >= 0) {
        {
            const QSignalBlocker quiet(ui->lstUsers);
            ui->lstUsers->setCurrentRow(line);
        }
        co_await lstUsersClick(nullptr);
    }
}

QCoro::Task<bool> TMainForm::ConnectToServer()
{
    if (!FConnecting) {
        FConnecting.emplace(Connect());
        // Whoever started the run clears it; those who joined are resumed
        // after, from the same finished run.
        struct TClear
        {
            std::optional<QCoro::Task<bool>> &Running;
            ~TClear() { Running.reset(); }
        } clear{FConnecting};
        const bool connected = co_await *FConnecting;
        co_return connected;
    }
    const bool connected = co_await *FConnecting;
    co_return connected;
}

QCoro::Task<bool> TMainForm::Connect()
{
    QListWidget *list = ui->lstUsers;
    // Emptying and refilling the list is no selection by the user.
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
        const bool opened = co_await FPipeClient->OpenPipe(Settings->PipeName);
        if (opened) {
            quietly([list] { list->setSortingEnabled(true); });
            const std::optional<TUserListing> users = co_await FPipeClient->GetUsers();
            if (users)
                quietly([list, &users] {
                    list->clear();
                    for (const QByteArray &user : users->Names)
                        korval::AddLine(list, user);
                });
            timerRefresh->SetEnabled(true);
            if (list->count() > 0)
                ui->btnDial->setEnabled(true);
            ui->btnHangup->setEnabled(true);
            co_return true;
        }
        co_await FPause.Wait(500ms);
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
    DescribeChannel(0, NoServerWords);
    DescribeChannel(1, NoServerWords);
    FHistory->Line().ServerLost(QDateTime::currentDateTimeUtc());
    co_return false;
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

QCoro::Task<> TMainForm::timerRefreshTimer(QObject *)
{
    // A tick that finds the line in use (the last tick still waiting for a
    // slow server, or a command) is skipped, not queued.
    const std::optional<TTurns::TTurn> turn = FTurns.TryTake();
    if (!turn)
        co_return;
    co_await RefreshChannel(0);
    co_await RefreshChannel(1);
}

QCoro::Task<> TMainForm::RefreshChannel(std::int32_t channel)
{
    const TChannelControls c = Channel(channel);
    if (channel == 0)
        SetTrayHint(QString());

    const std::optional<TChannelStatus> status = co_await FPipeClient->GetChannelStatus(channel);
    if (!status) {
        // Reconnected or not, this tick brought no status to show: the
        // channel keeps what it showed, and the next tick asks afresh.
        co_await ConnectToServer();
        co_return;
    }
    const QByteArray &user = status->User;
    const char state = status->State.Letter();
    const std::int32_t received = status->BytesReceived;
    const std::int32_t sent = status->BytesSent;
    // Computed wide: a long interval from the file must not overflow.
    const std::int64_t divisor = std::int64_t(Settings->Interval) * 5120;

    const QString userText = korval::NameText(user);
    const QString timeText = korval::LongTimeText(status->OnlineTime);
    c.User->setText(userText);
    c.Time->setText(timeText);
    c.Sent->setText(QString::number(sent));
    c.Received->setText(QString::number(received));

    FChannelState[channel] = state;
    const QColor panel = c.Panel->palette().color(QPalette::Window);
    double receivedRate = 0;
    double sentRate = 0;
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
        receivedRate = UpdateRate(received, *c.RxHistory, c.RXBar, c.RXcps, divisor);
        sentRate = UpdateRate(sent, *c.TxHistory, c.TXBar, c.TXcps, divisor);
        DescribeChannel(channel, QStringLiteral("online, ") + userText,
                        korval::DurationText(std::llround(status->OnlineTime * 86400)));
        break;
    case 'Y':
        if (panel != clYellow) {
            SetPanelColor(c.Panel, clYellow);
            PlayCue(QStringLiteral("Yellow.Wav"));
            ShowTrayPicture(1);
        } else if (channel == 0) {
            SetTrayHint(QStringLiteral("Connecting to ") + userText);
        }
        DescribeChannel(channel, QStringLiteral("connecting to ") + userText);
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
        DescribeChannel(channel, QStringLiteral("offline"));
        break;
    default:
        break;
    }
    FHistory->Line().Observe({channel, status->State, user, status->OnlineTime, sent, received, sentRate, receivedRate},
                             QDateTime::currentDateTimeUtc());
}

void TMainForm::DescribeChannel(std::int32_t channel, const QString &words, const QString &runningTime)
{
    const QString panelWords = runningTime.isEmpty() ? words : words + QStringLiteral(", ") + runningTime;
    if (FChannelWords[channel] != panelWords) {
        FChannelWords[channel] = panelWords;
        QFrame *panel = channel == 0 ? ui->Panel1 : ui->Panel2;
        panel->setAccessibleDescription(panelWords);
        panel->setToolTip(korval::PlainTextMarkup(panelWords));
    }
    // The icon's name leaves the running time out: a name that changed every
    // second would rewrite the icon's window title on the X server each tick,
    // and the time is in the tip anyway.
    if (FChannelStateWords[channel] != words) {
        FChannelStateWords[channel] = words;
        TrayIcon->SetAccessibleName(
            QStringLiteral("Channel 1: %1; Channel 2: %2").arg(FChannelStateWords[0], FChannelStateWords[1]));
    }
}

double TMainForm::UpdateRate(std::int32_t count, THistory &ring, korval::TProgressBar *bar, QLabel *figure,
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
    return rate;
}

QCoro::Task<> TMainForm::btnDialClick(QObject *)
{
    // Given while an exchange waits, the command runs after it.
    const TTurns::TTurn turn = co_await FTurns.Take();
    const int selected = korval::SelectedIndex(ui->lstUsers);
    if (selected < 0)
        co_return;
    const bool accepted = co_await FPipeClient->Dial(korval::LineBytes(ui->lstUsers, selected));
    if (!accepted)
        co_await ConnectToServer();
}

QCoro::Task<> TMainForm::btnHangupClick(QObject *)
{
    const TTurns::TTurn turn = co_await FTurns.Take();
    const int selected = korval::SelectedIndex(ui->lstUsers);
    if (selected < 0)
        co_return;
    const QByteArray user = korval::LineBytes(ui->lstUsers, selected);
    const bool accepted = co_await FPipeClient->Hangup(user);
    if (accepted)
        FHistory->Line().HungUpHere(user);
    else
        co_await ConnectToServer();
}

QCoro::Task<> TMainForm::lstUsersClick(QObject *sender)
{
    QListWidget *list = ui->lstUsers;
    std::optional<TTurns::TTurn> turn;
    if (auto *entry = qobject_cast<QAction *>(sender)) {
        // The line the entry stood for when the menu was built (the entry
        // itself may be gone by the time the line is free). A reconnect may
        // have shortened the list since; then nothing is selected.
        const int line = entry->data().toInt();
        TTurns::TTurn taken = co_await FTurns.Take();
        turn.emplace(std::move(taken));
        if (line < 0 || line >= list->count())
            co_return;
        const QSignalBlocker quiet(list);
        list->setCurrentRow(line);
    }
    const int selected = korval::SelectedIndex(list);
    if (selected < 0)
        co_return;
    const QString name = korval::MenuText(list->item(selected)->text());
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
        QAction *entry = select->addAction(korval::MenuText(list->item(i)->text()));
        entry->setData(i);
        connect(entry, &QAction::triggered, this, Bind([this, entry] { return lstUsersClick(entry); }));
    }
}

QCoro::Task<> TMainForm::miSettingsClick(QObject *)
{
    if (FSettingsDialog) {
        FSettingsDialog->raise();
        FSettingsDialog->activateWindow();
        co_return;
    }
    // The dialog blocks the window, but not the tray icon, whose
    // double-click brings it forward; the refresh goes on under it.
    TfrmSettings dialog(this);
    FSettingsDialog = &dialog;
    // What follows may run to its end at once, and the dialog goes with this
    // frame: woken once the dialog has left its own signal.
    connect(&dialog, &QDialog::finished, &FDialogClosed, &korval::TWaitPoint::WakeLater);
    dialog.open();
    co_await FDialogClosed.Wait(-1ms);
    FSettingsDialog = nullptr;
    if (dialog.result() == QDialog::Accepted) {
        const TTurns::TTurn turn = co_await FTurns.Take();
        co_await ConnectToServer();
    }
}

void TMainForm::miHistoryClick(QObject *)
{
    // One History window, raised when it is open already; closing it
    // deletes it, so a closed window costs nothing.
    if (!FHistoryForm) {
        FHistoryForm = new korval::THistoryForm(*FHistory, this);
        FHistoryForm->setWindowFlag(Qt::Window);
    }
    FHistoryForm->setWindowState(FHistoryForm->windowState() & ~Qt::WindowMinimized);
    FHistoryForm->show();
    FHistoryForm->raise();
    FHistoryForm->activateWindow();
}

void TMainForm::miContentsClick(QObject *)
{
    korval::Application().HelpContext(100);
}

void TMainForm::About1Click(QObject *)
{
    // A fresh box for each opening, gone when closed; modal to the window
    // only, so the tray icon stays usable.
    auto *dialog = new TfrmAbout(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMainForm::FormDestroy(QObject *)
{
    const int selected = korval::SelectedIndex(ui->lstUsers);
    const QByteArray user = korval::LineBytes(ui->lstUsers, selected);
    if (selected >= 0 && FPipeClient) {
        // On the way out: a hung server holds the exit for a second at most.
        FPipeClient->SetWaits(korval::TPipeWaits::Blocking);
        FPipeClient->SetTimeout(ExitHangupTimeout);
        if (korval::Finish(FPipeClient->Hangup(user)) && FHistory)
            FHistory->Line().HungUpHere(user);
    }
    if (FHistory) {
        // A call just hung up here goes into the log; the window that shows
        // the history goes first.
        delete FHistoryForm;
        FHistory->Line().ProgramEnding(QDateTime::currentDateTimeUtc());
    }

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
    // At once, whatever waits: the waiting exchange is abandoned.
    BeginShutdown();
    korval::Application().Terminate();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::Paint) {
        removeEventFilter(this);
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The desktop's installed theme icon where it has one, so the
                // window and the menu entry look alike. Otherwise every size
                // drawn for itself, sharp in a caption and a task switcher;
                // not 256: X11 carries each size in a window property, and
                // no desktop shows a window's icon that large.
                QIcon icon = QIcon::fromTheme(QStringLiteral("org.example.KorvalRemote"));
                if (icon.isNull()) {
                    QStringList sizes;
                    for (int size : {16, 32, 48, 64, 128})
                        sizes << QStringLiteral(":/icons/program-%1.png").arg(size);
                    icon = korval::PngIcon(sizes);
                }
                setWindowIcon(icon);
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close box ends the program the same way as Program, Exit.
    event->accept();
    miExitClick(nullptr);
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
