#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAbout;
}

// The About box: title, the version from the executable's own version
// record, the copyright line and two links. Built afresh for each showing,
// so the version is read anew each time. OK (or Enter) closes it with
// Accepted, Esc and the close box with Rejected; F1 opens the help.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *owner = nullptr);
    ~TfrmAbout() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TfrmAbout> ui;
};
