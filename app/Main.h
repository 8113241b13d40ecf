#pragma once

#include "ChannelPanel.h"
#include "LineSession.h"
#include "StatusLine.h"
#include "TrayController.h"
#include "Waiting.h"

#include <QByteArray>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TMainForm;
}

namespace korval {
class TFormPlacement;
class THistoryForm;
class THistoryService;
class TTimer;
class TWave;
} // namespace korval

// The main window: the user list, the two channel panels, dial and hang-up,
// the status line beneath the panels, the tray with its menu, and the
// connection to the line server. It lays
// out the controls and binds the handlers; each channel's look is a
// TChannelPanel, the tray a TTrayController, and the line a
// korval::TLineSession. Constructing it builds the layout and starts
// FormCreate; destroying it runs FormDestroy.
//
// The handlers that wait for the server are coroutines: the window goes on
// painting and answering input while they wait. They take turns on the line
// (exchanges never overlap); a timer tick that finds the line in use is
// skipped, a command waits for its turn, and acts on what the user chose
// when giving it. Once shutdown has begun no handler starts, and a waiting
// one is abandoned.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // settingsFolder: where KORVALRC.INI lives; empty means where the
    // program keeps it (tests give a folder of their own).
    explicit TMainForm(const QString &settingsFolder = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    QCoro::Task<> FormCreate(QObject *sender);
    void FormDestroy(QObject *sender);
    void miExitClick(QObject *sender);

    // Reopens the pipe with up to three attempts and refills the user list;
    // true when the pipe opened. Asked for while it runs, it joins the run
    // under way.
    QCoro::Task<bool> ConnectToServer();

    // Refresh: both channels, channel 0 first.
    QCoro::Task<> timerRefreshTimer(QObject *sender);
    QCoro::Task<> RefreshChannel(std::int32_t channel);

    // Dial and hang up the user selected when the command was given; select
    // a user (a list line, or a tray entry standing for a name).
    QCoro::Task<> btnDialClick(QObject *sender);
    QCoro::Task<> btnHangupClick(QObject *sender);
    QCoro::Task<> lstUsersClick(QObject *sender);
    // Rebuilds the tray menu's Select submenu before it opens.
    void popTrayPopup(QObject *sender);

    // Settings dialog; reconnects after OK.
    QCoro::Task<> miSettingsClick(QObject *sender);
    // The History window: traffic graph, call log, notifications.
    void miHistoryClick(QObject *sender);
    // Help, Contents and Help, About.
    void miContentsClick(QObject *sender);
    void About1Click(QObject *sender);

    void ApplicationMinimize(QObject *sender);
    void TrayIconDblClick(QObject *sender);

    // Sound cue by bare file name; plays only while sound is on.
    void PlayCue(const QString &name);
    // Tray picture N (0 offline, 1 connecting, 2 online).
    void ShowTrayPicture(int n);
    void SetTrayHint(const QString &hint);

    // FormCreate has passed the first-run prompt: the window may be shown.
    bool ReadyToShow() const { return FReadyToShow; }
    // Some handler is running or waiting for its turn.
    bool Busy() const { return FRunning > 0; }
    // Shutdown has begun.
    bool Closing() const { return FClosing; }
    // What the window has seen of the line (the History window's model).
    korval::THistoryService &History() const { return *FHistory; }
    TTrayController &Tray() const { return *FTray; }
    // Where a refused or failed Dial or Hangup is told.
    TStatusLine &StatusLine() const { return *FStatusLine; }
    korval::TLineSession &Line() { return FLine; }

    // The components of the layout that are no widgets.
    korval::TTimer *timerRefresh = nullptr;
    korval::TFormPlacement *fpMain = nullptr;
    korval::TTrayIcon *TrayIcon = nullptr;
    korval::TWave *Wave1 = nullptr;

signals:
    void ReadyToShowChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TChannelPanel &Panel(std::int32_t channel) { return *FPanels[channel]; }
    // The bytes of the selected line, as the user chose it; nothing when no
    // line is selected or the line is no user (a connection attempt, an
    // error): those are never sent as a name.
    std::optional<QByteArray> SelectedUser() const;
    // Dial and Hangup, on the buttons and in the tray menu, only while a
    // user is selected.
    void UpdateCommands();
    QCoro::Task<bool> Connect();
    // Dial or Hangup of user did not go through: why, in the status line,
    // and to the desktop while the window is out of sight. wasOpen: the
    // pipe was open when the command was given.
    enum class TCommand { Dial, Hangup };
    void TellCommandFailed(TCommand command, const QByteArray &user, bool wasOpen);
    // In the no-server look: the server is tried again after a while, by
    // itself, as long as the look lasts.
    void ArmReconnect();
    QCoro::Task<> ReconnectInBackground();
    // Once the window has been painted: what can wait until then.
    void AfterFirstPaint();

    void BindHandlers();
    template <class F>
    auto Bind(F handler);
    // Runs a handler; what it throws goes to the error report unless the
    // user did not ask for what it does (a background attempt).
    QCoro::Task<> Run(std::function<QCoro::Task<>()> handler, bool report = true);
    // Ends every wait and stops every handler; the way out follows.
    void BeginShutdown();

    std::unique_ptr<Ui::TMainForm> ui;
    QString FSettingsFolder;

    korval::TLineSession FLine;
    // The command client on the line, by the name the handlers know it.
    TKorval *FPipeClient;
    std::unique_ptr<TChannelPanel> FPanels[2];
    TTrayController *FTray = nullptr;
    TStatusLine *FStatusLine = nullptr;
    char FChannelState[2] = {0, 0};

    // What the window saw of the line, kept whether the History window is
    // open or not; the window itself while it is open.
    std::unique_ptr<korval::THistoryService> FHistory;
    QPointer<korval::THistoryForm> FHistoryForm;

    korval::TWaitPoint FDialogClosed; // the Settings dialog
    QTimer FReconnect;
    QPointer<QDialog> FSettingsDialog;
    std::optional<QCoro::Task<bool>> FConnecting;
    int FRunning = 0;
    bool FReadyToShow = false;
    bool FClosing = false;
};

// The one main window, created by the program entry.
extern TMainForm *MainForm;
