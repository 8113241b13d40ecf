#include "AboutForm.h"

#include "ui_AboutForm.h"

#include "Fonts.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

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
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    QDialog::showEvent(event);
}

void TfrmAbout::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
