#pragma once

#include "History.h"
#include "KORVAL.h"
#include "TrayIcon.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>

#include <memory>

namespace Ui {
class TMainForm;
}

namespace korval {
class TFormPlacement;
class TTimer;
class TWave;
} // namespace korval

class QFrame;
class QLabel;

namespace korval {
class TProgressBar;
}

// The main window: the user list, the two channel panels, dial and hang-up,
// the tray icon with its menu, and the connection to the line server.
// Constructing it builds the layout and runs FormCreate; destroying it runs
// FormDestroy.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // settingsFolder: where KORVALRC.INI lives; empty means where the
    // program keeps it (tests give a folder of their own).
    explicit TMainForm(const QString &settingsFolder = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    void FormCreate(QObject *sender);
    void FormDestroy(QObject *sender);
    void miExitClick(QObject *sender);

    // Reopens the pipe with up to three attempts and refills the user list;
    // true when the pipe opened.
    bool ConnectToServer();

    // Refresh: both channels, channel 0 first.
    void timerRefreshTimer(QObject *sender);
    void RefreshChannel(std::int32_t channel);

    // Dial, hang up and select the user of the selected line.
    void btnDialClick(QObject *sender);
    void btnHangupClick(QObject *sender);
    void lstUsersClick(QObject *sender);
    // Rebuilds the tray menu's Select submenu before it opens.
    void popTrayPopup(QObject *sender);

    // Settings dialog; reconnects after OK.
    void miSettingsClick(QObject *sender);
    // Help, Contents and Help, About.
    void miContentsClick(QObject *sender);
    void About1Click(QObject *sender);

    void ApplicationMinimize(QObject *sender);
    void TrayIconDblClick(QObject *sender);

    // Sound cue by bare file name; plays only while sound is on.
    void PlayCue(const QString &name);
    // Tray picture N of lstIcons (0 offline, 1 connecting, 2 online).
    void ShowTrayPicture(int n);
    void SetTrayHint(const QString &hint);

    // The components of the layout that are no widgets.
    korval::TTimer *timerRefresh = nullptr;
    korval::TFormPlacement *fpMain = nullptr;
    korval::TTrayIcon *TrayIcon = nullptr;
    korval::TWave *Wave1 = nullptr;
    korval::TImageList lstIcons{16, 16};

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct TChannelControls;
    TChannelControls Channel(std::int32_t channel) const;
    void UpdateRate(std::int32_t count, THistory &ring, korval::TProgressBar *bar, QLabel *figure,
                    std::int64_t divisor);
    void BindHandlers();
    void ResetChannelDisplays();
    static void SetPanelColor(QFrame *panel, const QColor &color);

    std::unique_ptr<Ui::TMainForm> ui;
    QString FSettingsFolder;

    std::unique_ptr<TKorval> FPipeClient;
    std::unique_ptr<THistory> FRxHistory[2];
    std::unique_ptr<THistory> FTxHistory[2];
    char FChannelState[2] = {0, 0};
};

// The one main window, created by the program entry.
extern TMainForm *MainForm;
