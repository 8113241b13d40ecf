#include "Main.h"

#include "ui_Main.h"

#include "Application.h"
#include "ErrorReport.h"
#include "Fonts.h"
#include "FormPlacement.h"
#include "IniProfile.h"
#include "ListBox.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QThread>

TMainForm *MainForm = nullptr;

namespace {

const QColor clSilver(192, 192, 192);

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
    , FSettingsFolder(settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : settingsFolder)
{
    Q_INIT_RESOURCE(icons);
    ui->setupUi(this);
    korval::ApplyPixelFonts(this);
    // A fixed 434 x 228 client area below the menu bar; minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setWindowIcon(QIcon(QStringLiteral(":/icons/program.png")));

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
}

void TMainForm::FormCreate(QObject *)
{
    korval::Application().SetMainForm(this);
    korval::Application().OnMinimize = [this] { ApplicationMinimize(nullptr); };

    fpMain->SetIniFileName(QDir::toNativeSeparators(FSettingsFolder + QLatin1Char('/'))
                           + QStringLiteral("KORVALRC.INI"));
    const QString iniFileName = fpMain->IniFileName();

    delete Settings;
    Settings = new TSettings(iniFileName);

    FPipeClient = std::make_unique<TKorval>();
    FRxHistory[0] = std::make_unique<THistory>();
    FTxHistory[0] = std::make_unique<THistory>();
    FRxHistory[1] = std::make_unique<THistory>();
    FTxHistory[1] = std::make_unique<THistory>();

    ConnectToServer();

    const QByteArray lastUser = korval::TIniFile(iniFileName).ReadString(LastUserSection, LastUserKey, QByteArray());
    const int line = korval::FindLine(ui->lstUsers, lastUser);
    if (line >= 0)
        ui->lstUsers->setCurrentRow(line);
}

bool TMainForm::ConnectToServer()
{
    QListWidget *list = ui->lstUsers;
    list->clear();
    timerRefresh->SetInterval(Settings->Interval);
    FPipeClient->ClosePipe();
    list->setSortingEnabled(false);
    timerRefresh->SetEnabled(false);

    for (int attempt = 0; attempt < 3; ++attempt) {
        korval::AddLine(list, "Trying to connect...(" + QByteArray::number(attempt) + ")");
        // Paint the new line before the open may block.
        korval::Application().ProcessMessages();
        if (FPipeClient->OpenPipe(Settings->PipeName)) {
            list->setSortingEnabled(true);
            QByteArrayList users;
            if (FPipeClient->GetUsers(users)) {
                list->clear();
                for (const QByteArray &user : users)
                    korval::AddLine(list, user);
            }
            timerRefresh->SetEnabled(true);
            if (list->count() > 0)
                ui->btnDial->setEnabled(true);
            ui->btnHangup->setEnabled(true);
            return true;
        }
        QThread::msleep(500);
    }

    korval::AddLine(list, "Error while connecting to KORVAL-Pipe");
    korval::AddLine(list, "(" + Settings->PipeName + ")");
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
    if (selected >= 0)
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
