/*
 * Builds a fixed-size modal-style box in the constructor, then centres it on the primary screen's
 * available area whenever the program shows it.
 */
#include "AboutForm.h"

#include "ui_AboutForm.h"

#include "Application.h"
#include "Fonts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

TfrmAbout::TfrmAbout(QWidget *owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TfrmAbout>())
{
    ui->setupUi(this);
    korval::ApplyPixelFonts(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(281, 154);
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    korval::AddHelpKey(this);
}

// Defined here, where Ui::TfrmAbout is complete: unique_ptr cannot delete the type the header
// merely forward-declares.
TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as a restore after minimising; those
    // keep the position the user chose.
    if (!event->spontaneous())
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    QDialog::showEvent(event);
}
