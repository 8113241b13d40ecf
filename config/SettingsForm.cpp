#include "SettingsForm.h"

#include "ui_SettingsForm.h"

#include "Autostart.h"
#include "ErrorReport.h"
#include "Fonts.h"
#include "IniProfile.h"
#include "NameText.h"
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <optional>
#include <string>

TfrmSettings::TfrmSettings(QWidget *owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TfrmSettings>())
{
    ui->setupUi(this);
    korval::ApplyPixelFonts(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(347, 188);

    // The result is OK before the handler runs: an error in it (a file that
    // cannot be written) is reported, and the dialog still closes with OK.
    connect(ui->Button1, &QPushButton::clicked, this, [this] {
        setResult(Accepted);
        korval::Guarded([this] { Button1Click(ui->Button1); });
        done(Accepted);
    });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { done(Rejected); });
    connect(ui->btnBrowse, &QPushButton::clicked, this, [this] {
        korval::Guarded([this] { btnBrowseClick(ui->btnBrowse); });
    });
}

TfrmSettings::~TfrmSettings() = default;

void TfrmSettings::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - frameGeometry().center() + pos());
        korval::Guarded([this] { FormShow(this); });
    }
    QDialog::showEvent(event);
}

void TfrmSettings::FormShow(QObject *)
{
    FShownPipeBytes = Settings->PipeName;
    FShownPipe = korval::NameText(FShownPipeBytes);
    // Bytes that are no UTF-8 are shown one character per byte; that text
    // encodes back, as UTF-8, to other bytes than it came from.
    FShownAsLatin1 = FShownPipe == QString::fromLatin1(FShownPipeBytes) && FShownPipe.toUtf8() != FShownPipeBytes;
    ui->edPipe->setText(FShownPipe);
    // Typing replaces the path at once: on the first run it is only the default.
    ui->edPipe->selectAll();
    ui->edPipe->setFocus();
    ui->edInterval->SetValue(Settings->Interval);
    ui->chkSound->setChecked(Settings->Sound);
    FShownAutostart = korval::AutostartEnabled();
    ui->chkAutostart->setChecked(FShownAutostart);
}

QByteArray TfrmSettings::EditedPipe() const
{
    const QString pipe = ui->edPipe->text();
    if (pipe == FShownPipe)
        return FShownPipeBytes;
    // Encoded the way it was shown, so that the bytes the user did not touch
    // stay as they were: one byte per character while every one fits.
    const bool fitsLatin1 = std::all_of(pipe.begin(), pipe.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    return FShownAsLatin1 && fitsLatin1 ? pipe.toLatin1() : pipe.toUtf8();
}

void TfrmSettings::Button1Click(QObject *)
{
    Settings->PipeName = EditedPipe();
    Settings->Interval = ui->edInterval->Value();
    Settings->Sound = ui->chkSound->isChecked();

    // The login entry is the desktop's file, not the settings': the settings
    // are saved whatever becomes of it, and when both fail one report says
    // both. Only a change of the box touches the entry.
    std::optional<korval::TAutostartError> autostartFailed;
    const bool autostart = ui->chkAutostart->isChecked();
    if (autostart != FShownAutostart) {
        try {
            if (autostart)
                korval::EnableAutostart(QCoreApplication::applicationFilePath());
            else
                korval::DisableAutostart();
        } catch (const korval::TAutostartError &e) {
            autostartFailed = e;
        }
    }
    try {
        Settings->Save();
    } catch (const std::exception &e) {
        if (!autostartFailed)
            throw;
        throw korval::TIniWriteError(std::string(e.what()) + '\n' + autostartFailed->what());
    }
    if (autostartFailed)
        throw *autostartFailed;
}

QString TfrmSettings::BrowseFolder() const
{
    const QString path = ui->edPipe->text();
    if (path.isEmpty())
        return QDir::homePath();
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return QDir::homePath();
        folder = up;
    }
    return folder;
}

void TfrmSettings::btnBrowseClick(QObject *)
{
    auto *picker = new QFileDialog(this, tr("Line server socket"), BrowseFolder());
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop's own dialog may leave out what is no regular file; Qt's
    // lists sockets once system files are asked for.
    picker->setOption(QFileDialog::DontUseNativeDialog);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setFilter(picker->filter() | QDir::System);
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString &file) {
        ui->edPipe->setText(file);
        ui->edPipe->setFocus();
    });
    picker->open();
}
