#include "WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <algorithm>
#include <iterator>
#include <optional>

namespace korval {

namespace {

// Any window's frame as last seen: the best guess for one not yet framed.
QMargins LastSeenMargins;

// How much of a title bar must stay on the screen, across and down.
constexpr int TitleGrip = 100;
constexpr int TitleHeight = 30;

// How long a window exposed without a frame waits for one, in steps (ms).
constexpr int RetryDelays[] = {20, 50, 100, 200, 400};

// The window's own: the widget's frame geometry is updated only when the
// widget moves, and a window framed in place does not.
QMargins CurrentMargins(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle(); handle && handle->handle())
        return handle->frameMargins();
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

bool FixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

bool Framed(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && handle->isExposed();
}

// QWidget::move places the frame with the margins the widget knows (none
// before it is framed, and not always the current ones).
void MoveClient(QWidget *window, const QPoint &clientPos)
{
    window->move(clientPos - (window->geometry().topLeft() - window->pos()));
}

QRect Centred(const QSize &size, const QRect &area)
{
    return QRect(QPoint(area.left() + (area.width() - size.width()) / 2,
                        area.top() + (area.height() - size.height()) / 2),
                 size);
}

// Only X11 window managers frame a window after it is shown.
bool FramesComeLater()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The windows that fit: framed windows and dialogs. Menus, tooltips and
// the tray icon's own window (frameless, unmanaged) are left alone.
bool Fits(const QWidget *widget)
{
    if (!widget->isWindow() || widget->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
        return false;
    return !(widget->windowFlags() & (Qt::FramelessWindowHint | Qt::BypassWindowManagerHint));
}

// One per window that was placed or fitted: what the window is to look like
// once framed, and its frame as last seen.
class TWindowFit final : public QObject
{
public:
    static TWindowFit *Of(const QWidget *window)
    {
        return static_cast<TWindowFit *>(window->findChild<QObject *>(Name(), Qt::FindDirectChildrenOnly));
    }
    static TWindowFit &For(QWidget *window)
    {
        TWindowFit *fit = Of(window);
        return fit ? *fit : *new TWindowFit(window);
    }

    QMargins Seen;

    // The window is being shown: fit it now and once it is framed.
    void ArmFit()
    {
        FFit = true;
        Arm();
    }

    void Place(const QRect &frame, const QMargins &guess, bool centre)
    {
        FTarget = TTarget{frame, centre};
        FStoredPlace = !centre;
        if (Framed(FWindow)) {
            Reach(CurrentMargins(FWindow));
            FTarget.reset();
            return;
        }
        FGuess = guess;
        Reach(guess);
        Arm();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FWindow) {
            if (event->type() == QEvent::Show)
                WatchHandle();
        } else if (watched == FHandle && FArmed) {
            // The window's own Show comes after the widget's (where the
            // placement has put it) and before the window is mapped.
            if (event->type() == QEvent::Show)
                BeforeFramed();
            else if (event->type() == QEvent::Expose && FHandle->isExposed() && !FWaiting)
                Settle();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct TTarget
    {
        QRect Frame; // where the frame goes; or the area to centre it in
        bool Centre;
    };

    explicit TWindowFit(QWidget *window)
        : QObject(window), FWindow(window)
    {
        setObjectName(Name());
        window->installEventFilter(this);
    }

    static QString Name() { return QStringLiteral("korvalWindowFit"); }

    void Arm()
    {
        FArmed = true;
        WatchHandle();
    }

    void WatchHandle()
    {
        QWindow *handle = FWindow->windowHandle();
        if (handle == FHandle)
            return;
        if (FHandle)
            FHandle->removeEventFilter(this);
        FHandle = handle;
        if (handle)
            handle->installEventFilter(this);
    }

    // The target frame, with the frame's margins as given.
    QRect TargetFrame(const QMargins &margins) const
    {
        const QSize frameSize = FWindow->size().grownBy(margins);
        if (FTarget->Centre)
            return Centred(frameSize, FTarget->Frame);
        return QRect(FTarget->Frame.topLeft(), FixedSize(FWindow) ? frameSize : FTarget->Frame.size());
    }

    // Puts the frame where the target says, its margins as given.
    void Reach(const QMargins &margins)
    {
        const QRect frame = TargetFrame(margins);
        Apply(frame, margins, true);
    }

    void Apply(const QRect &frame, const QMargins &margins, bool positioned)
    {
        const QSize client = frame.size().shrunkBy(margins);
        if (!FixedSize(FWindow) && client != FWindow->size())
            FWindow->resize(client);
        if (positioned && WindowPositionsKnown())
            MoveClient(FWindow, frame.topLeft() + QPoint(margins.left(), margins.top()));
        FLeft = FWindow->geometry();
    }

    void Fit(const QRect &frame, const QMargins &margins, bool positioned)
    {
        if (FWindow->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            return;
        // A window the window manager is still to place fits the screen it
        // is on by its size alone.
        const QScreen *screen = FWindow->screen();
        QRect area = positioned || !screen ? AvailableAreaFor(frame) : screen->availableGeometry();
        // At a fractional scale each edge is rounded to a whole pixel on the
        // way to the screen: a pixel's room keeps the rounded frame inside.
        const qreal ratio = FWindow->devicePixelRatioF();
        if (ratio != qFloor(ratio))
            area.adjust(0, 0, -1, -1);
        const QRect fitted = FitFrame(frame, area, FWindow->minimumSize().grownBy(margins),
                                      FStoredPlace ? TFit::TitleInReach : TFit::Wholly);
        if (fitted != frame)
            Apply(fitted, margins, positioned && fitted.topLeft() != frame.topLeft());
    }

    void BeforeFramed()
    {
        FLeft = FWindow->geometry();
        const QMargins margins = FTarget ? FGuess : FrameMargins(FWindow);
        const bool positioned = FTarget || FWindow->testAttribute(Qt::WA_Moved);
        const QRect frame = FTarget ? TargetFrame(margins) : FWindow->geometry().marginsAdded(margins);
        if (FFit)
            Fit(frame, margins, positioned && WindowPositionsKnown());
    }

    // The window is exposed; on X11 its frame may be learnt a moment
    // later (the window manager announces it by a property of its own),
    // and on a desktop without frames never: it is waited for a while.
    void Settle()
    {
        FWaiting = false;
        if (!FArmed)
            return;
        if (!FWindow->isVisible()) {
            FArmed = false;
            FRetry = 0;
            return;
        }
        const QMargins margins = CurrentMargins(FWindow);
        if (margins.isNull() && FramesComeLater() && FRetry < std::size(RetryDelays)) {
            // Moved or resized meanwhile by someone else: theirs is the
            // place that counts.
            if (FWindow->geometry() != FLeft)
                FTarget.reset();
            FWaiting = true;
            QTimer::singleShot(RetryDelays[FRetry++], this, &TWindowFit::Settle);
            return;
        }
        FArmed = false;
        FRetry = 0;
        OnFramed(margins);
    }

    void OnFramed(const QMargins &margins)
    {
        if (!margins.isNull()) {
            Seen = margins;
            LastSeenMargins = margins;
        }
        if (FTarget) {
            Reach(margins);
            FTarget.reset();
        }
        if (FFit) {
            FFit = false;
            Fit(FWindow->geometry().marginsAdded(margins), margins, WindowPositionsKnown());
        }
    }

    QWidget *const FWindow;
    QPointer<QWindow> FHandle;
    std::optional<TTarget> FTarget;
    QMargins FGuess;
    QRect FLeft; // the geometry as last set here
    bool FArmed = false;
    bool FFit = false;
    bool FStoredPlace = false; // placed where the user left it
    bool FWaiting = false;
    std::size_t FRetry = 0;
};

class TFitWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sent before the placement's own handler and before the window is
        // mapped; the fitting itself waits for the window's Show.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (Fits(widget))
                TWindowFit::For(widget).ArmFit();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool WindowPositionsKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QMargins FrameMargins(const QWidget *window)
{
    const QMargins now = CurrentMargins(window);
    if (!now.isNull())
        return now;
    if (const TWindowFit *fit = TWindowFit::Of(window); fit && !fit->Seen.isNull())
        return fit->Seen;
    return LastSeenMargins;
}

QRect NormalFrameRect(const QWidget *window)
{
    QRect normal = window->normalGeometry();
    if (!normal.isValid())
        normal = window->geometry();
    return normal.marginsAdded(FrameMargins(window));
}

void PlaceFrame(QWidget *window, const QRect &frame, const QMargins &margins)
{
    TWindowFit::For(window).Place(frame, margins, false);
}

void PlaceFrame(QWidget *window, const QRect &frame)
{
    PlaceFrame(window, frame, FrameMargins(window));
}

void CentreFrame(QWidget *window, const QRect &area, const QMargins &margins)
{
    if (!area.isEmpty())
        TWindowFit::For(window).Place(area, margins, true);
}

QRect FitFrame(QRect frame, const QRect &area, const QSize &minimum, TFit rule)
{
    if (area.isEmpty())
        return frame;
    const QSize whole = frame.size();
    frame.setSize(whole.boundedTo(area.size()).expandedTo(minimum));
    int x = frame.left();
    int y = frame.top();
    if (rule == TFit::TitleInReach && frame.size() == whole) {
        // A place the user chose partly beyond an edge stays, as long as
        // the title bar can be reached: its top within the area, and enough
        // of it across to take hold of.
        const int grip = std::min(TitleGrip, frame.width());
        if (x + grip - 1 > area.right())
            x = area.right() - grip + 1;
        if (x + frame.width() - grip < area.left())
            x = area.left() - frame.width() + grip;
        if (y + TitleHeight - 1 > area.bottom())
            y = area.bottom() - frame.height() + 1;
    } else {
        if (frame.right() > area.right())
            x = area.right() - frame.width() + 1;
        if (x < area.left())
            x = area.left();
        if (frame.bottom() > area.bottom())
            y = area.bottom() - frame.height() + 1;
    }
    if (y < area.top())
        y = area.top();
    frame.moveTo(x, y);
    return frame;
}

QRect AvailableAreaFor(const QRect &frame)
{
    const QScreen *best = nullptr;
    qint64 bestArea = 0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

void FitWindowsOnScreen(QObject *owner)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(new TFitWatcher(owner));
}

} // namespace korval
