#include "TrayIcon.h"

#include "Desktop.h"
#include "PrivateBus.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLockFile>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using korval::TTrayIcon;

namespace {

// The tip as the tray shows it: the tray takes it as markup.
QString Rendered(const QString &markup)
{
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText();
}

QIcon Plain(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

int HueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

} // namespace

// What works without a desktop: the tip, the picture, showing and hiding, and
// the clicks as QSystemTrayIcon reports them; also the pictures themselves.
// The session bus is the test's own, with no StatusNotifier watcher: the
// tray is an XEmbed one.
class TestTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void shownTip_data();
    void shownTip();
    void setHintComparesWithAssignedText();
    void setIconReachesTray();
    void shownWhileActiveWithPicture();
    void dblClickOnlyOnDoubleClick_data();
    void dblClickOnlyOnDoubleClick();
    void popupMenuIsTrayContextMenu();
    void pictures_data();
    void pictures();
};

void TestTrayIcon::shownTip_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shown");

    const QString a63(63, u'a');
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << "Offline" << "Offline";
    QTest::newRow("exactly 63") << a63 << a63;
    QTest::newRow("64 cut to 63") << a63 + u'b' << a63;
    QTest::newRow("long online tip") << QString(60, u'u') + ": 01:02:03" << QString(60, u'u') + ": 0";
    QTest::newRow("bar cuts") << "Connecting to bob|line 2" << "Connecting to bob";
    QTest::newRow("first bar cuts") << "a|b|c" << "a";
    QTest::newRow("bar after 63") << a63 + "xyz|tail" << a63;
    QTest::newRow("bar at 64") << a63 + "|tail" << a63;
    QTest::newRow("starts with bar") << "|hidden" << QString();
    // 63 UTF-16 units would end inside the pair: keep neither half.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("surrogate pair at the cut") << QString(62, u'a') + face + u'z' << QString(62, u'a');
    QTest::newRow("surrogate pair ends at 63") << QString(61, u'a') + face << QString(61, u'a') + face;
    // Text from the server, never markup.
    QTest::newRow("markup") << "<b>Bold</b>: 00:01:02" << "<b>Bold</b>: 00:01:02";
    QTest::newRow("ampersand") << "Connecting to Tom&Jerry" << "Connecting to Tom&Jerry";
    QTest::newRow("entity") << "&lt;i&gt;: 00:00:01" << "&lt;i&gt;: 00:00:01";
    QTest::newRow("markup cut at 63") << QString(55, u'a') + "<b>Bold</b>" << QString(55, u'a') + "<b>Bold<";
}

void TestTrayIcon::shownTip()
{
    QFETCH(QString, hint);
    QFETCH(QString, shown);

    QCOMPARE(TTrayIcon::ShownTip(hint), shown);

    TTrayIcon tray;
    tray.SetHint(hint);
    QCOMPARE(tray.Hint(), hint);
    QCOMPARE(tray.Native()->toolTip(), TTrayIcon::TipMarkup(shown));
    QCOMPARE(Rendered(tray.Native()->toolTip()), shown);
}

void TestTrayIcon::setHintComparesWithAssignedText()
{
    TTrayIcon tray;
    QCOMPARE(tray.Hint(), QString());

    tray.SetHint(QStringLiteral("Offline"));
    QCOMPARE(tray.Native()->toolTip(), TTrayIcon::TipMarkup(QStringLiteral("Offline")));

    // A marker in the tray entry shows whether SetHint touched it.
    tray.Native()->setToolTip(QStringLiteral("marker"));
    tray.SetHint(QStringLiteral("Offline"));
    QCOMPARE(tray.Native()->toolTip(), QStringLiteral("marker"));

    // Different text with the same visible part is still a change.
    tray.SetHint(QStringLiteral("bob|1"));
    tray.Native()->setToolTip(QStringLiteral("marker"));
    tray.SetHint(QStringLiteral("bob|2"));
    QCOMPARE(tray.Hint(), QStringLiteral("bob|2"));
    QCOMPARE(tray.Native()->toolTip(), TTrayIcon::TipMarkup(QStringLiteral("bob")));

    tray.SetHint(QString());
    QCOMPARE(tray.Native()->toolTip(), QString());
}

void TestTrayIcon::setIconReachesTray()
{
    TTrayIcon tray;
    QVERIFY(tray.Icon().isNull());

    const QIcon red = Plain(Qt::red);
    tray.SetIcon(red);
    QCOMPARE(tray.Icon().cacheKey(), red.cacheKey());
    QCOMPARE(tray.Native()->icon().cacheKey(), red.cacheKey());

    const QIcon green = Plain(Qt::green);
    tray.SetIcon(green);
    QCOMPARE(tray.Icon().cacheKey(), green.cacheKey());
    QCOMPARE(tray.Native()->icon().cacheKey(), green.cacheKey());
}

void TestTrayIcon::shownWhileActiveWithPicture()
{
    // QSystemTrayIcon complains when asked to show without a picture.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSystemTrayIcon::setVisible")));

    TTrayIcon tray;
    QVERIFY(tray.Active());
    QVERIFY(!tray.Native()->isVisible());

    tray.SetIcon(Plain(Qt::red));
    QVERIFY(tray.Native()->isVisible());

    tray.SetActive(false);
    QVERIFY(!tray.Active());
    QVERIFY(!tray.Native()->isVisible());
    tray.SetIcon(Plain(Qt::green)); // a new picture does not bring it back
    QVERIFY(!tray.Native()->isVisible());

    tray.SetActive(true);
    QVERIFY(tray.Native()->isVisible());

    tray.SetIcon(QIcon());
    QVERIFY(!tray.Native()->isVisible());
    tray.SetIcon(Plain(Qt::red));
    QVERIFY(tray.Native()->isVisible());
}

void TestTrayIcon::dblClickOnlyOnDoubleClick_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("dblClicks");
    QTest::addColumn<int>("activations"); // the window asked for

    // In an XEmbed tray a single click is the first half of a double click.
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1 << 1;
    QTest::newRow("single click") << QSystemTrayIcon::Trigger << 0 << 0;
    QTest::newRow("right click") << QSystemTrayIcon::Context << 0 << 0;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0 << 0;
}

void TestTrayIcon::dblClickOnlyOnDoubleClick()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, dblClicks);
    QFETCH(int, activations);

    QVERIFY(!TTrayIcon::StatusNotifierHost());
    TTrayIcon tray;
    tray.SetIcon(Plain(Qt::red));
    QSignalSpy spy(&tray, &TTrayIcon::DblClick);
    QSignalSpy asked(&tray, &TTrayIcon::Activated);
    emit tray.Native()->activated(reason);
    QCOMPARE(spy.count(), dblClicks);
    QCOMPARE(asked.count(), activations);
}

void TestTrayIcon::popupMenuIsTrayContextMenu()
{
    TTrayIcon tray;
    QMenu kept;
    auto gone = std::make_unique<QMenu>();

    tray.SetPopupMenu(gone.get());
    QCOMPARE(tray.PopupMenu(), gone.get());
    QCOMPARE(tray.Native()->contextMenu(), gone.get());

    // Replaced, then the old menu goes: the new one stays.
    tray.SetPopupMenu(&kept);
    gone.reset();
    QCOMPARE(tray.PopupMenu(), &kept);
    QCOMPARE(tray.Native()->contextMenu(), &kept);

    // The window owns the menu; when it goes first, the tray forgets it.
    auto owned = std::make_unique<QMenu>();
    tray.SetPopupMenu(owned.get());
    owned.reset();
    QCOMPARE(tray.PopupMenu(), nullptr);
    QCOMPARE(tray.Native()->contextMenu(), nullptr);
}

void TestTrayIcon::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("logical"); // the size QIcon takes it for (@Nx)
    QTest::addColumn<int>("hue");     // of the lit lamp
    QTest::addColumn<int>("lamp");    // 0 top, 1 middle, 2 bottom; -1 none lit
    QTest::addColumn<bool>("dimmed"); // the lamp is a red and grey checker

    // The tray's pictures at every size a host draws at, and with twice the
    // pixels where no other size has that many.
    const struct { const char *name; int hue; int lamp; bool dimmed; } tray[] = {
        {"tray0", 0, 0, false}, {"tray1", 60, 1, false}, {"tray2", 120, 2, false},
        {"startup", 0, 0, true}, {"noserver", 0, -1, false}};
    for (const auto &t : tray) {
        for (int size : {16, 22, 24, 32, 48, 64}) {
            const QString name = QStringLiteral("%1-%2.png").arg(QLatin1String(t.name)).arg(size);
            QTest::newRow(qPrintable(name)) << name << size << size << t.hue << t.lamp << t.dimmed;
        }
        for (int size : {22, 48, 64}) {
            const QString name = QStringLiteral("%1-%2@2x.png").arg(QLatin1String(t.name)).arg(size);
            QTest::newRow(qPrintable(name)) << name << 2 * size << size << t.hue << t.lamp << t.dimmed;
        }
    }
    QTest::newRow("program.png") << "program.png" << 32 << 32 << 0 << 0 << false;
    QTest::newRow("program@2x.png") << "program@2x.png" << 64 << 32 << 0 << 0 << false;
    QTest::newRow("program@3x.png") << "program@3x.png" << 96 << 32 << 0 << 0 << false;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString name = QStringLiteral("program-%1.png").arg(size);
        QTest::newRow(qPrintable(name)) << name << size << size << 0 << 0 << false;
    }
}

void TestTrayIcon::pictures()
{
    QFETCH(QString, name);
    QFETCH(int, pixels);
    QFETCH(int, logical);
    QFETCH(int, hue);
    QFETCH(int, lamp);
    QFETCH(bool, dimmed);

    QImage image(QStringLiteral(":/icons/") + name);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(pixels, pixels));
    QCOMPARE(image.deviceIndependentSize(), QSizeF(logical, logical));
    image.convertTo(QImage::Format_ARGB32);

    const int last = pixels - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);

    // Up to 32 pixels the drawing is on the pixel grid: each pixel wholly
    // drawn or not, no edge smeared over two.
    if (pixels <= 32) {
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                QVERIFY2(alpha == 0 || alpha == 255,
                         qPrintable(QStringLiteral("pixel %1,%2 has alpha %3").arg(x).arg(y).arg(alpha)));
            }
    }

    // The lit lamp is where the bright, saturated pixels are; all of one hue.
    int lit = 0;
    double ySum = 0;
    QRect litArea;
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 255 || c.hsvSaturationF() < 0.7f || c.valueF() < 0.85f)
                continue;
            QVERIFY2(HueDistance(c.hsvHue(), hue) <= 20,
                     qPrintable(QStringLiteral("pixel %1,%2 has hue %3").arg(x).arg(y).arg(c.hsvHue())));
            ++lit;
            ySum += y + 0.5;
            litArea |= QRect(x, y, 1, 1);
        }
    }
    if (lamp < 0) {
        // No lamp lit: not a bright pixel, but a drawing all the same.
        QCOMPARE(lit, 0);
        int opaque = 0;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        QVERIFY(opaque * 4 > pixels * pixels);
        return;
    }
    QVERIFY(lit > 0);
    QCOMPARE(int(3 * ySum / lit / pixels), lamp);

    // Dimmed: about as many grey pixels as bright ones among them.
    int grey = 0;
    for (int y = litArea.top(); y <= litArea.bottom(); ++y) {
        for (int x = litArea.left(); x <= litArea.right(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() == 255 && c.hsvSaturationF() < 0.15f && c.valueF() > 0.35f && c.valueF() < 0.65f)
                ++grey;
        }
    }
    QCOMPARE(grey * 4 > lit, dimmed);
}

// With a real X server and a tray host (KORVAL_TEST_DISPLAY): the icon docks,
// shows its picture, and answers the mouse as the user would use it. One icon
// for all of them, as the tray host lays out again each time one comes or goes.
class TestRealTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void docksAndShowsPicture();
    void dockedIconCarriesItsName();
    void doubleClickEmitsDblClick();
    void singleClickDoesNothing();
    void rightClickOpensMenu();
    void destroyingRemovesIcon(); // last: the icon goes

private:
    // Where the icon is, once the tray host has stopped moving it and it shows
    // its picture; an empty rectangle if that does not happen.
    QRect SettledGeometry();
    // Pixels of the given colour in the area.
    static int PixelsShown(const QRect &area, const QColor &colour);
    // Moves the mouse to the icon and presses a button.
    bool ClickIcon(int button, int times = 1);

    // The mouse is one for the whole display: tests that move it take turns.
    std::unique_ptr<QLockFile> FMouseLock;
    std::unique_ptr<TTrayIcon> FTray;
    QColor FColour = Qt::magenta;
};

void TestRealTray::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KORVAL_TEST_DISPLAY")) {
        if (qgetenv("CI") == "true")
            QFAIL("CI provides a desktop, but KORVAL_TEST_DISPLAY is not set");
        QSKIP("needs an X server with a tray: set KORVAL_TEST_DISPLAY (scripts/test does)");
    }
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
    QVERIFY(TTrayIcon::IsAvailable());

    FMouseLock = std::make_unique<QLockFile>(
        QDir::temp().filePath(QStringLiteral("korval-mouse-%1.lock")
                                  .arg(QString::fromLocal8Bit(qgetenv("KORVAL_TEST_DISPLAY")))));
    QVERIFY2(FMouseLock->tryLock(120000), "another test kept the mouse");

    FTray = std::make_unique<TTrayIcon>();
    FTray->SetIcon(Plain(FColour));
}

void TestRealTray::cleanupTestCase()
{
    FTray.reset();
    FMouseLock.reset();
}

QRect TestRealTray::SettledGeometry()
{
    QRect last;
    int steady = 0;
    for (int i = 0; i < 200 && steady < 5; ++i) {
        QTest::qWait(50);
        const QRect geometry = FTray->Native()->geometry();
        if (!geometry.isEmpty() && geometry == last && PixelsShown(geometry, FColour) >= 16 * 16)
            ++steady;
        else
            steady = 0;
        last = geometry;
    }
    return steady == 5 ? last : QRect();
}

int TestRealTray::PixelsShown(const QRect &area, const QColor &colour)
{
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixel(x, y) == colour.rgb();
    return count;
}

bool TestRealTray::ClickIcon(int button, int times)
{
    // Not to pair up with the click of the test before.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    const QRect geometry = SettledGeometry();
    if (geometry.isEmpty())
        return false;
    return desktop::Click(geometry.center(), button, times);
}

void TestRealTray::docksAndShowsPicture()
{
    const QRect geometry = SettledGeometry();
    QVERIFY2(!geometry.isEmpty(), "the icon did not dock with its picture");
    QVERIFY(QGuiApplication::primaryScreen()->geometry().contains(geometry));

    // The next picture replaces it at once.
    FColour = Qt::cyan;
    FTray->SetIcon(Plain(FColour));
    QTRY_VERIFY_WITH_TIMEOUT(PixelsShown(FTray->Native()->geometry(), FColour) >= 16 * 16, 10000);
    QCOMPARE(PixelsShown(FTray->Native()->geometry(), Qt::magenta), 0);
}

void TestRealTray::dockedIconCarriesItsName()
{
    // What the tray host (and through it a screen reader) reads of the icon:
    // its window's title, on the X server, and its accessible name.
    const QString name = QStringLiteral("Channel 1: online, <b>al</b>; Channel 2: offline");
    FTray->SetAccessibleName(name);
    QVERIFY(!SettledGeometry().isEmpty());
    QWidget *icon = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("QSystemTrayIconSys"))
            icon = w;
    QVERIFY(icon);
    QCOMPARE(icon->accessibleName(), name);
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(icon->winId()), QStringLiteral("WM_NAME")});
    QVERIFY(xprop.waitForFinished(10000));
    QVERIFY2(xprop.readAllStandardOutput().contains(name.toUtf8()), "the icon's window title is not its name");
}

void TestRealTray::doubleClickEmitsDblClick()
{
    QSignalSpy dblClicks(FTray.get(), &TTrayIcon::DblClick);
    QSignalSpy asked(FTray.get(), &TTrayIcon::Activated);
    QVERIFY(ClickIcon(1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(dblClicks.count(), 1, 10000);
    QCOMPARE(asked.count(), 1); // not once more for the first click
}

void TestRealTray::singleClickDoesNothing()
{
    QSignalSpy dblClicks(FTray.get(), &TTrayIcon::DblClick);
    QSignalSpy asked(FTray.get(), &TTrayIcon::Activated);
    QSignalSpy activated(FTray->Native(), &QSystemTrayIcon::activated);
    QMenu menu;
    menu.addAction(QStringLiteral("Restore"));
    FTray->SetPopupMenu(&menu);

    QVERIFY(ClickIcon(1));
    // Once the click has arrived, a double-click could only come from another one.
    QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 10000);
    QCOMPARE(activated.first().first().value<QSystemTrayIcon::ActivationReason>(), QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    QCOMPARE(dblClicks.count(), 0);
    QCOMPARE(asked.count(), 0);
    QVERIFY(!menu.isVisible());
    FTray->SetPopupMenu(nullptr);
}

void TestRealTray::rightClickOpensMenu()
{
    QMenu menu;
    QAction *restore = menu.addAction(QStringLiteral("Restore"));
    QSignalSpy triggered(restore, &QAction::triggered);
    // The window rebuilds the menu here; it must come before the menu shows.
    int aboutToShow = 0;
    bool visibleAtAboutToShow = true;
    connect(&menu, &QMenu::aboutToShow, this, [&] {
        ++aboutToShow;
        visibleAtAboutToShow = menu.isVisible();
    });
    FTray->SetPopupMenu(&menu);

    QVERIFY(ClickIcon(3));
    QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 10000);
    QCOMPARE(aboutToShow, 1);
    QVERIFY(!visibleAtAboutToShow);
    // At the mouse: a corner of the menu is there, moved only to stay on screen.
    const QPoint mouse = QCursor::pos();
    QVERIFY(menu.geometry().adjusted(-2, -2, 2, 2).contains(mouse));

    QVERIFY(desktop::Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), 10000);
    QCOMPARE(triggered.count(), 0);
    FTray->SetPopupMenu(nullptr);
}

void TestRealTray::destroyingRemovesIcon()
{
    const QRect geometry = SettledGeometry();
    QVERIFY(!geometry.isEmpty());
    FTray.reset();
    QTRY_COMPARE_WITH_TIMEOUT(PixelsShown(geometry, FColour), 0, 10000);
}

int main(int argc, char **argv)
{
    // A session bus without a StatusNotifier watcher, whatever the machine
    // runs: Qt takes the XEmbed tray.
    TPrivateBus bus;
    if (!bus.Start()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    // The real tray is on the display the test script started; otherwise
    // nothing here needs a screen.
    desktop::UseTestDisplay();
    int status = 0;
    {
        QApplication app(argc, argv);
        TestTrayIcon offscreen;
        TestRealTray real;
        status = QTest::qExec(&offscreen, argc, argv);
        status |= QTest::qExec(&real, argc, argv);
    }
    bus.Stop();
    return status;
}

#include "tst_trayicon.moc"
