#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TfrmSettings;
}

// The Settings dialog: line server socket, refresh interval, sound switch
// and start at login. Built for each showing; OK copies the fields into
// Settings and saves them, and writes or removes the login entry when its
// box changed. Enter presses OK (or the button that has the focus), Esc and
// the close box cancel.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget *owner = nullptr);
    ~TfrmSettings() override;

    void FormShow(QObject *sender);
    void Button1Click(QObject *sender);
    // Offers Qt's file dialog, sockets listed; the file chosen goes into the
    // field as it is.
    void btnBrowseClick(QObject *sender);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Where the file dialog opens: the nearest folder of the field's path
    // that exists; the home folder for an empty field.
    QString BrowseFolder() const;
    // The pipe path's bytes for the field as it is now.
    QByteArray EditedPipe() const;

    std::unique_ptr<Ui::TfrmSettings> ui;
    // The pipe path as shown; an untouched field gives back these bytes.
    QString FShownPipe;
    QByteArray FShownPipeBytes;
    bool FShownAsLatin1 = false; // one character per byte: the bytes are no UTF-8
    bool FShownAutostart = false;
};
