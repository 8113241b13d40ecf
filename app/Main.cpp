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
#include "ListBox.h"
#include "NameText.h"
#include "Pictures.h"
#include "SettingsForm.h"
#include "TimeText.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QSignalBlocker>

#include <cmath>

#include <type_traits>

using namespace std::chrono_literals;

TMainForm *MainForm = nullptr;

namespace {

// The last hang-up at exit waits no longer than this for the server.
constexpr auto ExitHangupTimeout = 1000ms;

// Marks a line of the list as a user the server named; every other line
// (a connection attempt, an error) is only there to be read.
constexpr int UserRole = Qt::UserRole + 1;

bool IsUser(const QListWidgetItem *item)
{
    return item && item->data(UserRole).toBool();
}

// Emptying and refilling the list is no selection by the user.
template <class F>
void Quietly(QListWidget *list, F change)
{
    const QSignalBlocker quiet(list);
    change();
}

// How long the no-server look lasts before the next try by itself; 0 or
// less: no such try. A day at most: the file may hold any number.
std::int32_t ReconnectDelaySeconds()
{
    return std::min<std::int32_t>(Settings->ReconnectSeconds, 24 * 3600);
}

} // namespace

TMainForm::TMainForm(const QString &settingsFolder, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TMainForm>())
    , FSettingsFolder(settingsFolder.isEmpty() ? QFileInfo(korval::SettingsFilePath()).absolutePath() : settingsFolder)
    , FLine(korval::MakePipeTransport(korval::TPipeWaits::EventLoop))
    , FPipeClient(&FLine.Client())
{
    Q_INIT_RESOURCE(icons);
    ui->setupUi(this);
    FStatusLine = new TStatusLine(ui->sbMain);
    FStatusLine->setObjectName(QStringLiteral("lbStatus"));
    ui->sbMain->addWidget(FStatusLine, 1);
    // The window grows by the line while it has something to say, and is
    // its usual size otherwise.
    ui->sbMain->hide();
    connect(FStatusLine, &TStatusLine::MessageChanged, this,
            [this] { ui->sbMain->setVisible(!FStatusLine->Message().isEmpty()); });
    korval::ApplyPixelFonts(this);
    FStatusLine->setFixedHeight(FStatusLine->fontMetrics().height() + 2);
    // A fixed 434 x 228 client area below the menu bar (and the status line
    // beneath it while it shows); minimise, no maximise.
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

    FTray = new TTrayController({ui->popTray, ui->miSelect, ui->miDial, ui->miHangup}, this);
    TrayIcon = FTray->Icon();

    Wave1 = new korval::TWave(this);
    Wave1->setObjectName(QStringLiteral("Wave1"));

    // User names and pipe paths are shown as they stand, never as markup.
    for (QLabel *label : findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    FPanels[0] = std::make_unique<TChannelPanel>(
        0, TChannelPanel::TControls{ui->Panel1, ui->lbUser0, ui->lbTime0, ui->lbSent0, ui->lbReceived0, ui->lbTXcps0,
                                    ui->lbRXcps0, ui->pbTXcps0, ui->pbRXcps0});
    FPanels[1] = std::make_unique<TChannelPanel>(
        1, TChannelPanel::TControls{ui->Panel2, ui->lbUser1, ui->lbTime1, ui->lbSent1, ui->lbReceived1, ui->lbTXcps1,
                                    ui->lbRXcps1, ui->pbTXcps1, ui->pbRXcps1});
    for (int channel : {0, 1})
        FTray->SetChannelWords(channel, Panel(channel).StateWords());

    BindHandlers();
    UpdateCommands();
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

QCoro::Task<> TMainForm::Run(std::function<QCoro::Task<>()> handler, bool report)
{
    // An error ends the handler and goes to the error report; the program
    // goes on with the next event.
    ++FRunning;
    try {
        co_await handler();
    } catch (...) {
        if (report)
            korval::ReportCurrentError();
    }
    --FRunning;
}

void TMainForm::BeginShutdown()
{
    if (FClosing)
        return;
    FClosing = true;
    timerRefresh->SetEnabled(false);
    FReconnect.stop();
    // Each abandoned wait resumes its handler at once, which unwinds.
    FLine.Abandon();
    FDialogClosed.Abandon();
}

void TMainForm::BindHandlers()
{
    connect(ui->miExit, &QAction::triggered, this, Bind([this] { miExitClick(ui->miExit); }));
    // A double click in an XEmbed tray, a click in a StatusNotifier host.
    connect(TrayIcon, &korval::TTrayIcon::Activated, this, Bind([this] { TrayIconDblClick(TrayIcon); }));
    connect(ui->miShowWindow, &QAction::triggered, this, Bind([this] { TrayIconDblClick(ui->miShowWindow); }));
    connect(ui->miTrayExit, &QAction::triggered, this, Bind([this] { miExitClick(ui->miTrayExit); }));
    connect(timerRefresh, &korval::TTimer::Timer, this, Bind([this] { return timerRefreshTimer(timerRefresh); }));
    FReconnect.setSingleShot(true);
    connect(&FReconnect, &QTimer::timeout, this, [this] {
        if (!FClosing)
            Run([this] { return ReconnectInBackground(); }, false);
    });

    connect(ui->btnDial, &QPushButton::clicked, this, Bind([this] { return btnDialClick(ui->btnDial); }));
    connect(ui->miDial, &QAction::triggered, this, Bind([this] { return btnDialClick(ui->miDial); }));
    connect(ui->btnHangup, &QPushButton::clicked, this, Bind([this] { return btnHangupClick(ui->btnHangup); }));
    connect(ui->miHangup, &QAction::triggered, this, Bind([this] { return btnHangupClick(ui->miHangup); }));
    // A click or a keyboard selection in the list; filling the list runs
    // with its signals blocked, so it does not count.
    connect(ui->lstUsers, &QListWidget::itemClicked, this, Bind([this] { return lstUsersClick(ui->lstUsers); }));
    connect(ui->lstUsers, &QListWidget::currentRowChanged, this,
            Bind([this] { return lstUsersClick(ui->lstUsers); }));
    connect(FTray, &TTrayController::SelectChosen, this,
            [this](QAction *entry) { Bind([this, entry] { return lstUsersClick(entry); })(); });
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
    fpMain->SetStore(Settings);
    FHistory = std::make_unique<korval::THistoryService>(*Settings, TrayIcon);
    connect(FHistory.get(), &korval::THistoryService::CallLogError, this, [](const QString &text) {
        korval::ReportError(text);
    });

    // First run: ask for the pipe before the window is shown. OK connects
    // by itself; the connection below comes in any case.
    if (Settings->PipeName == TSettings::DefaultPipeName)
        co_await miSettingsClick(nullptr);
    FReadyToShow = true;
    emit ReadyToShowChanged();

    // The window is up meanwhile and shows the attempts as they happen.
    const TTurns::TTurn turn = co_await FLine.Take();
    co_await ConnectToServer();

    const int line = korval::FindLine(ui->lstUsers, Settings->LastUser());
    if (line >= 0) {
        Quietly(ui->lstUsers, [this, line] { ui->lstUsers->setCurrentRow(line); });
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
    // The user chosen stays chosen across the reload, if still listed.
    const std::optional<QByteArray> selected = SelectedUser();
    Quietly(list, [list] { list->clear(); });
    UpdateCommands();
    timerRefresh->SetInterval(Settings->Interval);
    Quietly(list, [list] { list->setSortingEnabled(false); });
    timerRefresh->SetEnabled(false);

    const bool opened = co_await FLine.Reopen(Settings->PipeName, [list](int attempt) {
        Quietly(list, [list, attempt] {
            korval::AddLine(list, tr("Trying to connect...(%1)").arg(attempt).toUtf8());
        });
    });
    // A list that never ends is a server that cannot be worked with: as if
    // it could not be reached.
    bool unending = false;
    std::optional<TUserListing> users;
    if (opened) {
        // What was seen before the line opened may belong to other calls.
        for (int channel : {0, 1})
            Panel(channel).StartRates();
        FHistory->Line().LineOpened();
        Quietly(list, [list] { list->setSortingEnabled(true); });
        std::optional<TUserListing> listed = co_await FPipeClient->GetUsers();
        users = std::move(listed);
        unending = users && users->OverBudget;
    }
    if (opened && !unending) {
        if (users)
            Quietly(list, [list, &users] {
                list->clear();
                for (const QByteArray &user : users->Names)
                    korval::AddLine(list, user);
                for (int i = 0; i < list->count(); ++i)
                    list->item(i)->setData(UserRole, true);
            });
        if (const int line = selected ? korval::FindLineBytes(list, *selected) : -1; line >= 0)
            Quietly(list, [list, line] { list->setCurrentRow(line); });
        timerRefresh->SetEnabled(true);
        UpdateCommands();
        FTray->ShowConnected();
        FReconnect.stop();
        co_return true;
    }
    if (unending)
        FPipeClient->ClosePipe();

    Quietly(list, [list, unending] {
        if (unending) {
            list->clear();
            list->setSortingEnabled(false);
        }
        korval::AddLine(list, tr("Error while connecting to KORVAL-Pipe").toUtf8());
        korval::AddLine(list, "(" + Settings->PipeName + ")");
        if (unending)
            korval::AddLine(list, tr("The user list did not end.").toUtf8());
        // Still the default: most likely never set, the first-run dialog
        // cancelled. Say where it is set, and that the window goes on trying.
        if (Settings->PipeName == TSettings::DefaultPipeName) {
            korval::AddLine(list, tr("Set the socket in Program > Settings.").toUtf8());
            if (ReconnectDelaySeconds() > 0)
                korval::AddLine(list, tr("Trying again every %1 s.").arg(ReconnectDelaySeconds()).toUtf8());
        }
    });
    UpdateCommands();
    for (int channel : {0, 1}) {
        Panel(channel).ShowNoServer();
        FTray->SetChannelWords(channel, Panel(channel).StateWords());
    }
    FTray->ShowNoServer(korval::OpenFailureText(FLine.Client().OpenFailure()));
    FHistory->Line().ServerLost(QDateTime::currentDateTimeUtc());
    ArmReconnect();
    co_return false;
}

void TMainForm::ArmReconnect()
{
    const std::int32_t seconds = ReconnectDelaySeconds();
    if (seconds > 0 && !FClosing)
        FReconnect.start(std::chrono::seconds(seconds));
}

QCoro::Task<> TMainForm::ReconnectInBackground()
{
    // As a tick does: a line in use (a command, a slow exchange) is not
    // waited for; the next try comes after the same while.
    const std::optional<TTurns::TTurn> turn = FLine.TryTake();
    if (!turn) {
        ArmReconnect();
        co_return;
    }
    co_await ConnectToServer();
}

QCoro::Task<> TMainForm::timerRefreshTimer(QObject *)
{
    // A tick that finds the line in use (the last tick still waiting for a
    // slow server, or a command) is skipped, not queued.
    const std::optional<TTurns::TTurn> turn = FLine.TryTake();
    if (!turn)
        co_return;
    co_await RefreshChannel(0);
    co_await RefreshChannel(1);
}

QCoro::Task<> TMainForm::RefreshChannel(std::int32_t channel)
{
    using TColor = TChannelPanel::TColor;
    using TKind = korval::TChannelState::TKind;
    TChannelPanel &panel = Panel(channel);
    if (channel == 0)
        SetTrayHint(QString());

    const std::optional<TChannelStatus> status = co_await FPipeClient->GetChannelStatus(channel);
    if (!status) {
        // Reconnected or not, this tick brought no status to show: the
        // channel keeps what it showed, and the next tick asks afresh.
        co_await ConnectToServer();
        co_return;
    }
    const korval::TChannelState state = status->State;
    const QString userText = korval::NameText(status->User);
    const QString timeText = korval::ClockText(std::llround(status->OnlineTime * 86400));
    panel.ShowCounts(userText, timeText, status->BytesSent, status->BytesReceived);

    FChannelState[channel] = state.Letter();
    const TColor color = panel.Color();
    TChannelPanel::TRates rates;
    switch (state.Kind()) {
    case TKind::Online:
        if (color != TColor::Green) {
            PlayCue(QStringLiteral("Green.Wav"));
            panel.StartRates();
            panel.SetColor(TColor::Green);
            ShowTrayPicture(2);
        }
        if (channel == 0)
            SetTrayHint(userText + QStringLiteral(": ") + timeText);
        rates = panel.UpdateRates(*status, Settings->Interval);
        panel.Describe(state, userText, korval::DurationText(std::llround(status->OnlineTime * 86400)));
        break;
    case TKind::Connecting:
        if (color != TColor::Yellow) {
            panel.SetColor(TColor::Yellow);
            PlayCue(QStringLiteral("Yellow.Wav"));
            ShowTrayPicture(1);
        } else if (channel == 0) {
            SetTrayHint(tr("Connecting to %1").arg(userText));
        }
        panel.Describe(state, userText);
        break;
    case TKind::Offline:
        if (color == TColor::Green)
            PlayCue(QStringLiteral("Red.Wav"));
        panel.SetColor(TColor::Red);
        if (FChannelState[1 - channel] == 'R')
            ShowTrayPicture(0);
        panel.ShowOffline();
        if (channel == 0)
            SetTrayHint(tr("Offline"));
        panel.Describe(state, userText);
        break;
    case TKind::NoStatus:
    case TKind::Other:
        break;
    }
    FTray->SetChannelWords(channel, panel.StateWords());
    FHistory->Line().Observe({channel, state, status->User, status->OnlineTime, status->BytesSent,
                              status->BytesReceived, rates.Sent, rates.Received, rates.Known},
                             QDateTime::currentDateTimeUtc());
}

std::optional<QByteArray> TMainForm::SelectedUser() const
{
    const int selected = korval::SelectedIndex(ui->lstUsers);
    if (selected < 0 || !IsUser(ui->lstUsers->item(selected)))
        return std::nullopt;
    return korval::LineBytes(ui->lstUsers, selected);
}

void TMainForm::UpdateCommands()
{
    const bool user = SelectedUser().has_value();
    for (QWidget *button : {static_cast<QWidget *>(ui->btnDial), static_cast<QWidget *>(ui->btnHangup)})
        button->setEnabled(user);
    ui->miDial->setEnabled(user);
    ui->miHangup->setEnabled(user);
}

QCoro::Task<> TMainForm::btnDialClick(QObject *)
{
    // Whoever is selected now: by the time the line is free (after a slow
    // tick, say) the list may have changed.
    const std::optional<QByteArray> user = SelectedUser();
    if (!user)
        co_return;
    const TTurns::TTurn turn = co_await FLine.Take();
    const bool wasOpen = FPipeClient->IsOpen();
    const bool accepted = co_await FPipeClient->Dial(*user);
    if (accepted) {
        FStatusLine->ClearMessage();
        co_return;
    }
    TellCommandFailed(TCommand::Dial, *user, wasOpen);
    co_await ConnectToServer();
}

QCoro::Task<> TMainForm::btnHangupClick(QObject *)
{
    const std::optional<QByteArray> user = SelectedUser();
    if (!user)
        co_return;
    const TTurns::TTurn turn = co_await FLine.Take();
    const bool wasOpen = FPipeClient->IsOpen();
    const bool accepted = co_await FPipeClient->Hangup(*user);
    if (accepted) {
        FHistory->Line().HungUpHere(*user);
        FStatusLine->ClearMessage();
        co_return;
    }
    TellCommandFailed(TCommand::Hangup, *user, wasOpen);
    co_await ConnectToServer();
}

void TMainForm::TellCommandFailed(TCommand command, const QByteArray &user, bool wasOpen)
{
    const bool dial = command == TCommand::Dial;
    const QString name = korval::NameText(user);
    const std::optional<QByteArray> &reply = FPipeClient->LastCallReply();
    QString text;
    if (reply) {
        // The server's own words say why; they are its text, shown as such.
        const QString words = TStatusLine::OneLine(korval::NameText(*reply));
        if (words.isEmpty())
            text = dial ? tr("Dialling %1 was refused").arg(name) : tr("Hanging up %1 was refused").arg(name);
        else
            text = (dial ? tr("Dialling %1 was refused: %2") : tr("Hanging up %1 was refused: %2")).arg(name, words);
    } else if (wasOpen) {
        text = dial ? tr("Dialling %1: no reply from the line server").arg(name)
                    : tr("Hanging up %1: no reply from the line server").arg(name);
    } else {
        text = dial ? tr("Dialling %1: no connection to the line server").arg(name)
                    : tr("Hanging up %1: no connection to the line server").arg(name);
    }
    FStatusLine->ShowMessage(text);
    // Given from the tray menu, the command is answered there too: the user
    // waits for it.
    if (!isVisible() || isMinimized())
        FHistory->NotifyCommandFailed(FStatusLine->Message());
}

QCoro::Task<> TMainForm::lstUsersClick(QObject *sender)
{
    QListWidget *list = ui->lstUsers;
    std::optional<TTurns::TTurn> turn;
    if (auto *entry = qobject_cast<QAction *>(sender)) {
        // The user the entry stands for, taken now: the entry goes when the
        // menu is next built, and a reconnect may change the list before
        // the line is free. A user no longer listed is not selected.
        const QByteArray name = TTrayController::TakeName(entry);
        TTurns::TTurn taken = co_await FLine.Take();
        turn.emplace(std::move(taken));
        const int line = korval::FindLineBytes(list, name);
        if (line < 0)
            co_return;
        Quietly(list, [list, line] { list->setCurrentRow(line); });
    }
    UpdateCommands();
    const int selected = korval::SelectedIndex(list);
    if (selected < 0 || !IsUser(list->item(selected)))
        co_return;
    FTray->NameUser(list->item(selected)->text());
}

void TMainForm::popTrayPopup(QObject *)
{
    const QListWidget *list = ui->lstUsers;
    QByteArrayList names;
    for (int i = 0; i < list->count(); ++i)
        if (IsUser(list->item(i)))
            names << korval::LineBytes(list, i);
    FTray->FillSelect(names);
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
        const TTurns::TTurn turn = co_await FLine.Take();
        co_await ConnectToServer();
    }
}

void TMainForm::miHistoryClick(QObject *)
{
    // One History window, raised when it is open already; closing it
    // deletes it, so a closed window costs nothing.
    if (!FHistoryForm) {
        // Started hidden in the tray, the window may not have been painted.
        FHistory->LoadCallLog();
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
    const std::optional<QByteArray> user = SelectedUser();
    if (user) {
        // On the way out: a hung server holds the exit for a second at most.
        // A reply an abandoned exchange still owes is taken first, within
        // that second, so the hang-up reads its own.
        FPipeClient->SetWaits(korval::TPipeWaits::Blocking);
        FPipeClient->SetTimeout(ExitHangupTimeout);
        if (korval::Finish(FPipeClient->Hangup(*user)) && FHistory)
            FHistory->Line().HungUpHere(*user);
    }
    if (FHistory) {
        // A call just hung up here goes into the log; the window that shows
        // the history goes first.
        delete FHistoryForm;
        FHistory->Line().ProgramEnding(QDateTime::currentDateTimeUtc());
        // It keeps its switches in Settings, which goes next.
        FHistory.reset();
    }

    FPipeClient->ClosePipe();

    // Settings goes even when the file cannot take the name.
    fpMain->SetStore(nullptr);
    const std::unique_ptr<TSettings> settings(std::exchange(Settings, nullptr));
    if (user && settings)
        settings->SetLastUser(*user);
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
        QMetaObject::invokeMethod(this, &TMainForm::AfterFirstPaint, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::AfterFirstPaint()
{
    // The desktop's installed theme icon where it has one, so the window and
    // the menu entry look alike. Otherwise every size drawn for itself, sharp
    // in a caption and a task switcher; not 256: X11 carries each size in a
    // window property, and no desktop shows a window's icon that large.
    QIcon icon = QIcon::fromTheme(QStringLiteral("org.example.KorvalRemote"));
    if (icon.isNull()) {
        QStringList sizes;
        for (int size : {16, 32, 48, 64, 128})
            sizes << QStringLiteral(":/icons/program-%1.png").arg(size);
        icon = korval::PngIcon(sizes);
    }
    setWindowIcon(icon);
    // Calls of earlier runs: a long log takes a moment to read, which the
    // first look at the window should not wait for.
    if (FHistory)
        FHistory->LoadCallLog();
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
        korval::Application().HideToTray();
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
    FTray->ShowPicture(n);
}

void TMainForm::SetTrayHint(const QString &hint)
{
    FTray->SetHint(hint);
}
