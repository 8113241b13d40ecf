#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QObject;
class QWidget;

namespace korval {

// Where the program's windows go, frame included, and keeping them within
// the screen.
//
// On X11 the window manager frames a window only once it is mapped: until
// then its frame margins are unknown (Qt counts them as zero) and Qt places
// the client area, not the frame, where it is told. A place asked for before
// that is reached with the margins as far as known, and reached exactly when
// the window is first exposed. On Wayland the program can neither learn nor
// set where its windows are: only sizes count there.

// False where the program cannot learn or set its windows' positions
// (Wayland).
bool WindowPositionsKnown();

// The frame around the window's client area: as it is now, or else (the
// window is hidden, or not yet framed) as last seen around this window,
// or around any other. None on a desktop without frames.
QMargins FrameMargins(const QWidget *window);

// The window's normal rectangle (the one it comes back to from minimised or
// maximised), frame included, with the margins of FrameMargins.
QRect NormalFrameRect(const QWidget *window);

// Puts the window's frame at frame.topLeft(); a resizable window also takes
// frame.size(). margins: the best guess of the frame for a window not yet
// framed (none: FrameMargins). Positions are ignored where they are unknown.
void PlaceFrame(QWidget *window, const QRect &frame, const QMargins &margins);
void PlaceFrame(QWidget *window, const QRect &frame);
// Centres the window's frame in area.
void CentreFrame(QWidget *window, const QRect &area, const QMargins &margins);

// How far a frame is moved into the area.
enum class TFit {
    Wholly,       // all of it, as far as it fits
    TitleInReach, // a place the user chose: only as far as its title bar needs
};

// The frame no larger than area, but never smaller than minimum, and moved
// into area as the rule says; a frame that had to shrink goes in wholly, and
// its top (the title bar) is never above the area.
QRect FitFrame(QRect frame, const QRect &area, const QSize &minimum, TFit rule = TFit::Wholly);

// The available area of the screen the frame lies on most; the primary
// screen's when it lies on none.
QRect AvailableAreaFor(const QRect &frame);

// From now on every top-level window the program shows (its own windows,
// dialogs, message boxes) opens within the available area of its screen.
// The watcher is a child of owner; the application object calls this once.
void FitWindowsOnScreen(QObject *owner);

} // namespace korval
