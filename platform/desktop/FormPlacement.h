#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace korval {

class TProfileStore;

// Keeps a window's normal rectangle and show state (normal or minimised) in
// the settings file, in a section named after the window's class. Stores
// when the window is closed, or else when it is destroyed (then FormDestroying
// must be called by the window's destructor, before its widgets go); restores
// at the first showing, centred on the primary screen when nothing is stored
// or the stored place lies on no screen.
//
// The rectangle is the frame's, as the window manager draws it: it is read
// as it was written, so the window opens where it was. Where positions cannot
// be learnt (Wayland) the stored positions stay as they are and only the size
// is kept and restored.
//
// Keys, in the order written: "FormVersion", "Flags", "ShowCmd",
// "PixelsPerInch", "MinMaxPos(WxH)", "MinMaxPos", "NormPos(WxH)", "NormPos",
// "Visible". Show commands use the Windows numbers (1 normal, 2 minimised),
// so a file reads the same on either platform.
//
// The placement reads and writes through a TProfileStore: in the program the
// settings (TSettings), which own the file, read it once and store all nine
// keys in one write. Without a store it uses the file named by IniFileName,
// read at each restore.
//
// The placement is a child object of the form and goes with it. Nothing is
// read or written unless it is active and has a store or a file name.
class TFormPlacement : public QObject
{
    Q_OBJECT

public:
    // section: the window class's name, "TMainForm" for the main window.
    TFormPlacement(QWidget *form, QString section);
    ~TFormPlacement() override;

    const QString &IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString &fileName) { FIniFileName = fileName; }
    const QString &IniSection() const { return FSection; }

    // Not owned: it must outlive the last store, at close or at destroy, or
    // be taken back with SetStore(nullptr). Null: the file of IniFileName.
    TProfileStore *Store() const { return FStore; }
    void SetStore(TProfileStore *store) { FStore = store; }

    bool Active() const { return FActive; }
    void SetActive(bool active) { FActive = active; }

    // Writes the placement now, all keys in one write; visible is the
    // "Visible" value (true when stored while the window is destroyed).
    // Throws TIniWriteError.
    void SaveFormPlacement(bool visible);
    // Puts the window where the file says, or centres it on the primary
    // screen when the file holds no usable rectangle or the rectangle lies
    // on no screen; minimises it when it was stored minimised. True when a
    // rectangle was stored.
    bool RestoreFormPlacement();

    // The window is being destroyed: store the placement unless it was
    // stored when the window was closed.
    void FormDestroying();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Enabled() const;

    QWidget *FForm;
    QString FSection;
    QString FIniFileName;
    TProfileStore *FStore = nullptr;
    bool FActive = true;
    bool FRestored = false;
    bool FSaved = false;
};

} // namespace korval
