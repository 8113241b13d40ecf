#include "AboutForm.h"

#include "ui_AboutForm.h"

TfrmAbout::TfrmAbout(QWidget *owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TfrmAbout>())
{
    ui->setupUi(this);
}

TfrmAbout::~TfrmAbout() = default;
