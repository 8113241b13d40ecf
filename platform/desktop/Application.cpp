/*
 * Runs the program's message loop, takes the main window to the tray and back, and catches what
 * event handlers throw. The main window's state changes arrive through an event filter, and the
 * minimise handler follows from a zero timer. Run keeps its local loop in FLoop, where Terminate
 * finds it; FTerminated is never reset, so a Run after Terminate returns at once.
 */
#include "Application.h"

#include "ErrorReport.h"
#include "HelpViewer.h"
#include "LazyStyle.h"
#include "WindowFit.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QShortcut>
#include <QWindowStateChangeEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace korval {

TApplication &TApplication::Instance()
{
    // Made on the first call, which has to come after the QApplication exists: the constructor
    // connects to qApp.
    static TApplication *instance = new TApplication; // lives until the process ends
    return *instance;
}

TApplication::TApplication()
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TApplication::FocusWindowChanged);
    FitWindowsOnScreen(this);
}

void TApplication::SetMainForm(QWidget *form)
{
    if (FMainForm)
        FMainForm->removeEventFilter(this);
    FMainForm = form;
    if (form)
        form->installEventFilter(this);
}

bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FMainForm && event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool nowMinimized = FMainForm->isMinimized();
        // Only the step into the minimised state counts; other state changes of a window already
        // minimised do not run the handler again.
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        // Hiding the window inside its own state change confuses some window
        // managers: the handler runs once the change is done.
        if (nowMinimized && !wasMinimized)
            QTimer::singleShot(0, this, [this] {
                // By the time the timer fires the window may be restored or destroyed, so
                // everything is tested again.
                if (OnMinimize && FMainForm && FMainForm->isMinimized())
                    Guarded(OnMinimize);
            });
    }
    return QObject::eventFilter(watched, event);
}

void TApplication::FocusWindowChanged(QWindow *window)
{
    if (!window)
        return;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window && !(w->windowFlags() & Qt::Popup))
            FLastActive = w;
}

void TApplication::Restore()
{
    if (!FMainForm || !(FMainForm->isMinimized() || FMainForm->isHidden()))
        return;
    FInTray = false;
    // Clears one bit only: a window minimised from maximised comes back maximised.
    FMainForm->setWindowState(FMainForm->windowState() & ~Qt::WindowMinimized);
    FMainForm->show();
}

void TApplication::HideToTray()
{
    if (!FMainForm)
        return;
    FMainForm->setWindowState(FMainForm->windowState() & ~Qt::WindowMinimized);
    FMainForm->hide();
    FInTray = true;
}

void TApplication::BringToFront()
{
    // A modal dialog goes first, since it blocks input to the windows under it.
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = FLastActive ? FLastActive.data() : FMainForm.data();
    if (!target || !target->isVisible() || !target->isEnabled())
        return;
    target->raise();
    target->activateWindow();
}

void TApplication::HelpContext(int context)
{
    if (!FHelpFile.isEmpty())
        ShowHelpContext(FHelpFile, context);
}

void TApplication::HelpQuit()
{
    if (!FHelpFile.isEmpty())
        QuitHelp();
}

void TApplication::Run()
{
    // A loop of our own rather than QApplication::exec(): ending it leaves
    // no "quit now" behind, which would end every later dialog at once, and
    // it closes no windows (a window closed on the way out would store its
    // placement as closed, not ended).
    QEventLoop loop;
    FLoop = &loop;
    // An exit given before exec() would be lost, so an earlier Terminate is known by the flag
    // alone.
    if (!FTerminated)
        loop.exec();
    FLoop = nullptr;
}

void TApplication::Terminate()
{
    // Set before the dialogs are rejected, so code that runs as they close already sees it. Each
    // dialog's own loop has to end before Run's can return.
    FTerminated = true;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else if (auto *menu = qobject_cast<QMenu *>(w))
            menu->close();
    }
    if (FLoop)
        FLoop->exit(0);
}

void TApplication::RequestTermination()
{
    // The order matters: errors raised by the slots of TerminationRequested must already go to
    // stderr, and directly connected slots finish before Terminate closes dialogs and ends the
    // loop.
    ReportErrorsToStderr();
    emit TerminationRequested();
    Terminate();
}

void AddHelpKey(QWidget *window)
{
    QObject::connect(new QShortcut(QKeySequence::HelpContents, window), &QShortcut::activated, window,
                     [] { Guarded([] { Application().HelpContext(HelpContents); }); });
}

TGuardedApplication::TGuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setStyle(new TLazyStyle);
}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Has to be called inside the catch block, as it rethrows the current exception to learn
        // its type. The event then counts as not handled.
        ReportCurrentError();
    }
    return false;
}

} // namespace korval
