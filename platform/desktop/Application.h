#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QEventLoop;
class QWindow;

namespace korval {

// What the windows ask of the application object: the minimise event, the
// way back from it, processing pending messages, ending the program, and the
// help file. One per process; works under any QApplication (tests bring
// their own). From its creation on, every window the program shows opens
// within the screen (see FitWindowsOnScreen).
class TApplication : public QObject
{
    Q_OBJECT

public:
    static TApplication &Instance();

    const QString &HelpFile() const { return FHelpFile; }
    void SetHelpFile(const QString &name) { FHelpFile = name; }
    // Shows the help file at a context; nothing without a help file.
    void HelpContext(int context);
    // The program ends: the help viewer is no longer needed.
    void HelpQuit();

    // The window whose minimising minimises the application.
    void SetMainForm(QWidget *form);
    QWidget *MainForm() const { return FMainForm; }

    // Runs after the application has minimised itself, from the event loop.
    std::function<void()> OnMinimize;

    // Hides the minimised main window to the notification area. It leaves
    // the minimised state as it goes: on X11 a window both minimised and
    // hidden comes back minimised once more, the window manager's iconic
    // state answering the restore.
    void HideToTray();
    // The main window went to the tray from minimised and is still there:
    // minimised, as far as the stored placement goes.
    bool InTray() const { return FInTray && FMainForm && FMainForm->isHidden(); }

    // Brings a minimised (or hidden) main window back in its normal state;
    // does nothing when it is not minimised.
    void Restore();
    // Makes the window last active in the program (the main window, or a
    // dialog open over it) the foreground window, if it is visible and enabled.
    void BringToFront();
    // The message loop, until Terminate; at once when already terminated.
    void Run();
    // Ends the message loop. Dialogs and menus open at that moment end as if
    // cancelled, and their loops with them; dialogs and message boxes shown
    // afterwards, on the way out, still work.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // The session asks the program to end (SIGTERM at a logout, SIGINT from a
    // terminal): nobody is there to answer a box, so errors go to stderr from
    // now on; TerminationRequested lets the main window take its way out,
    // and the loop ends.
    void RequestTermination();

signals:
    void TerminationRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TApplication();
    void FocusWindowChanged(QWindow *window);

    QString FHelpFile;
    QPointer<QWidget> FMainForm;
    QPointer<QWidget> FLastActive;
    QEventLoop *FLoop = nullptr;
    bool FTerminated = false;
    bool FInTray = false;
};

inline TApplication &Application()
{
    return TApplication::Instance();
}

// F1 in window opens the help at its contents, as Help, Contents does from
// the main window's menu.
void AddHelpKey(QWidget *window);

// The program's QApplication: the last line of the error report for an
// error that escapes an event handler without passing Guarded.
class TGuardedApplication : public QApplication
{
public:
    TGuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace korval
