#include "FormPlacement.h"

#include "Application.h"
#include "ErrorReport.h"
#include "IniProfile.h"
#include "IntText.h"
#include "WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <optional>
#include <string_view>
#include <utility>

namespace korval {

namespace {

// Show commands as Windows numbers them, so a file reads the same everywhere.
constexpr int ShowNormal = 1;
constexpr int ShowMinimized = 2;

// We keep no minimised or maximised positions; "none" in the file's form.
constexpr char NoMinMaxPos[] = "-1,-1,-1,-1";

// The screen the file's sizes and resolution refer to: the desktop's main
// screen, so the "(WxH)" keys do not change with the monitor the window is on.
QScreen *MainScreen(const QWidget *form)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen;
    return form->screen();
}

// "(WxH)", appended to the keys that belong to one screen size.
QByteArray ScreenSuffix(const QScreen *screen)
{
    const QSize size = screen ? screen->geometry().size() : QSize(0, 0);
    return '(' + QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()) + ')';
}

// Left, top, right, bottom; right and bottom just past the rectangle.
QByteArray RectText(const QRect &r)
{
    return QByteArray::number(r.left()) + ',' + QByteArray::number(r.top()) + ','
        + QByteArray::number(r.left() + r.width()) + ',' + QByteArray::number(r.top() + r.height());
}

// The inverse of RectText; nothing for a text that is not four numbers
// forming a rectangle of some size.
std::optional<QRect> ParseRect(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::int32_t> n =
            ParseInt32(std::string_view(parts[i].constData(), std::size_t(parts[i].size())));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    // Subtracting in 64 bits: the numbers come from a file anyone may edit.
    const qint64 width = qint64(v[2]) - v[0];
    const qint64 height = qint64(v[3]) - v[1];
    // No screen is a million pixels wide; such a size is a damaged file.
    if (width <= 0 || height <= 0 || width > 1'000'000 || height > 1'000'000)
        return std::nullopt;
    return QRect(v[0], v[1], int(width), int(height));
}

bool OnSomeScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->geometry().intersects(frame))
            return true;
    }
    return false;
}

bool FixedSize(const QWidget *form)
{
    return form->minimumSize() == form->maximumSize();
}

QRect PrimaryArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A fixed-size window's stored frame is its client area and the frame the
// window manager gave it: until it is framed again, the frame is guessed from
// that, the title bar on top and the other edges alike.
QMargins MarginsFromStored(const QSize &frame, const QSize &client)
{
    const int across = frame.width() - client.width();
    const int down = frame.height() - client.height();
    if (across < 0 || across % 2 != 0 || across / 2 > down || down > 200)
        return {};
    const int edge = across / 2;
    return {edge, down - edge, edge, edge};
}

} // namespace

TFormPlacement::TFormPlacement(QWidget *form, QString section)
    : QObject(form), FForm(form), FSection(std::move(section))
{
    Q_ASSERT(form);
    FForm->installEventFilter(this);
}

// A child of the form, so it never outlives it; the filter goes with it.
TFormPlacement::~TFormPlacement() = default;

bool TFormPlacement::Enabled() const
{
    return FActive && (FStore || !FIniFileName.isEmpty());
}

void TFormPlacement::SaveFormPlacement(bool visible)
{
    if (!Enabled())
        return;
    const QByteArray section = FSection.toUtf8();
    const QScreen *screen = MainScreen(FForm);
    const QByteArray suffix = ScreenSuffix(screen);

    TIniFileStore file(FIniFileName);
    TProfileStore &store = FStore ? *FStore : file;
    const QRect frame = NormalFrameRect(FForm);
    QRect sized = frame;
    QRect plain = frame;
    if (!WindowPositionsKnown()) {
        // Where the window is cannot be learnt here: the places stored stay
        // as they are, each with the window's size.
        const std::optional<QRect> storedSized = ParseRect(store.ReadString(section, "NormPos" + suffix, QByteArray()));
        const std::optional<QRect> storedPlain = ParseRect(store.ReadString(section, "NormPos", QByteArray()));
        const QRect area = PrimaryArea();
        const QPoint centred(area.left() + (area.width() - frame.width()) / 2,
                             area.top() + (area.height() - frame.height()) / 2);
        sized.moveTopLeft(storedSized ? storedSized->topLeft() : storedPlain ? storedPlain->topLeft() : centred);
        plain.moveTopLeft(storedPlain ? storedPlain->topLeft() : sized.topLeft());
    }
    store.WriteStrings({
        {section, "FormVersion", IniText(0)},
        {section, "Flags", IniText(0)},
        // Minimised counts even when the window is hidden in the tray as well.
        {section, "ShowCmd", IniText(FForm->isMinimized() || (FForm == Application().MainForm() && Application().InTray())
                                         ? ShowMinimized
                                         : ShowNormal)},
        {section, "PixelsPerInch", IniText(screen ? qRound(screen->logicalDotsPerInch()) : 96)},
        {section, "MinMaxPos" + suffix, NoMinMaxPos},
        {section, "MinMaxPos", NoMinMaxPos},
        {section, "NormPos" + suffix, RectText(sized)},
        {section, "NormPos", RectText(plain)},
        {section, "Visible", IniText(visible)},
    });
}

bool TFormPlacement::RestoreFormPlacement()
{
    if (!Enabled())
        return false;
    TIniFileStore file(FIniFileName);
    const TProfileStore &store = FStore ? *FStore : file;
    const QByteArray section = FSection.toUtf8();

    // The place kept for this screen size first: a window placed on a larger
    // desktop may lie beyond a smaller one.
    QByteArray text = store.ReadString(section, "NormPos" + ScreenSuffix(MainScreen(FForm)), QByteArray());
    if (text.isEmpty())
        text = store.ReadString(section, "NormPos", QByteArray());
    const std::optional<QRect> stored = ParseRect(text);

    // The stored rectangle is the frame's. Before the window is framed its
    // margins are a guess, and the frame goes exactly where stored once it
    // is framed.
    const bool fixed = FixedSize(FForm);
    QMargins margins = FrameMargins(FForm);
    if (margins.isNull() && stored && fixed)
        margins = MarginsFromStored(stored->size(), FForm->size());
    if (!WindowPositionsKnown()) {
        if (stored && !fixed)
            FForm->resize(stored->size().shrunkBy(margins));
    } else if (stored && OnSomeScreen(fixed ? QRect(stored->topLeft(), FForm->size().grownBy(margins)) : *stored)) {
        PlaceFrame(FForm, *stored, margins);
    } else {
        CentreFrame(FForm, PrimaryArea(), margins);
    }

    if (store.ReadInteger(section, "ShowCmd", ShowNormal) == ShowMinimized)
        FForm->setWindowState(FForm->windowState() | Qt::WindowMinimized);
    return stored.has_value();
}

void TFormPlacement::FormDestroying()
{
    if (FSaved || !Enabled())
        return;
    FSaved = true;
    Guarded([this] { SaveFormPlacement(true); });
}

bool TFormPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FForm)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // Sent before the window is mapped, so the move is where it appears.
        if (!FRestored) {
            FRestored = true;
            Guarded([this] { RestoreFormPlacement(); });
        }
        break;
    case QEvent::Close:
        // Marked first: a failed store is reported once, not again at destroy.
        if (Enabled()) {
            FSaved = true;
            Guarded([this] { SaveFormPlacement(false); });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korval
