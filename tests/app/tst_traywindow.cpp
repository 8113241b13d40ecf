// The main window with a real notification area: minimising takes it to the
// tray, a double-click on the icon or the tray menu's Show Window brings it
// back. The tray is an XEmbed one (the test's session bus has no
// StatusNotifier watcher), where a single click does nothing. The window's
// start-up goes on after its constructor; the tests wait until it has
// settled.

#include "Main.h"

#include "AboutForm.h"
#include "Desktop.h"
#include "IniProfile.h"
#include "PrivateBus.h"
#include "ScriptedServer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>

#include <cstdio>

class TestTrayWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void minimiseToTrayAndBack();
    void storedMinimisedStartsInTray();
    void dialogComesBackToFront();
    void singleClickLeavesWindowInTray();
    void showWindowFromTrayMenu();

private:
    // Shown, then minimised to the tray.
    static void ToTray(TMainForm &form);
    static bool Settled(const TMainForm &form)
    {
        return QTest::qWaitFor([&] { return !form.Busy(); }, 10000);
    }
    void doubleClickTray(TMainForm &form);
    static bool DoubleClickTray(TMainForm &form);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<ScriptedServer> FServer;
};

void TestTrayWindow::initTestCase()
{
    DESKTOP_REQUIRED();
    QVERIFY(korval::TTrayIcon::IsAvailable());
}

void TestTrayWindow::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    const QString socket = FDir->filePath(QStringLiteral("line.sock"));
    FServer = std::make_unique<ScriptedServer>(socket, [](const QByteArray &c) {
        return ScriptedServer::reply(c == "FIRSTUSER" ? "USER alice" : "END");
    });
    const korval::TIniFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    ini.WriteString("Settings", "Pipename", QFile::encodeName(socket));
    ini.WriteString("Settings", "Intervall", "0");
}

void TestTrayWindow::cleanup()
{
    FServer.reset();
    FDir.reset();
}

bool TestTrayWindow::DoubleClickTray(TMainForm &form)
{
    const QRect icon = desktop::SettledGeometry(form.TrayIcon->Native());
    if (icon.isEmpty())
        return false;
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    return desktop::Click(icon.center(), 1, 2);
}

void TestTrayWindow::doubleClickTray(TMainForm &form)
{
    QVERIFY2(DoubleClickTray(form), "the tray icon did not dock, or the click failed");
}

void TestTrayWindow::minimiseToTrayAndBack()
{
    TMainForm form(FDir->path());
    QVERIFY(Settled(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.showMinimized();
    QTRY_VERIFY(!form.isVisible()); // window and taskbar entry gone

    doubleClickTray(form);
    QTRY_VERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
}

void TestTrayWindow::storedMinimisedStartsInTray()
{
    korval::TIniFile(FDir->filePath(QStringLiteral("KORVALRC.INI"))).WriteString("TMainForm", "ShowCmd", "2");
    TMainForm form(FDir->path());
    QVERIFY(Settled(form));
    form.show();
    QTRY_VERIFY(!form.isVisible());

    doubleClickTray(form);
    QTRY_VERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
}

void TestTrayWindow::dialogComesBackToFront()
{
    // A dialog open over the window when it went to the tray comes back to
    // the front with it. The About box is modal to the window only: the
    // tray icon answers while it is open.
    TMainForm form(FDir->path());
    QVERIFY(Settled(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.About1Click(nullptr);
    TfrmAbout *about = form.findChild<TfrmAbout *>();
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QTRY_COMPARE(QApplication::activeModalWidget(), about);

    form.showMinimized();
    QTRY_VERIFY(!form.isVisible());
    doubleClickTray(form);
    QTRY_VERIFY(form.isVisible() && !form.isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), about);
    about->accept();
    QTRY_VERIFY(!form.findChild<TfrmAbout *>()); // gone once closed
}

void TestTrayWindow::ToTray(TMainForm &form)
{
    QVERIFY(Settled(form));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    QTRY_VERIFY(!form.isVisible());
}

void TestTrayWindow::singleClickLeavesWindowInTray()
{
    TMainForm form(FDir->path());
    ToTray(form);
    if (QTest::currentTestFailed())
        return;

    const QRect icon = desktop::SettledGeometry(form.TrayIcon->Native());
    QVERIFY(!icon.isEmpty());
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QSignalSpy clicks(form.TrayIcon->Native(), &QSystemTrayIcon::activated);
    QTest::qWait(interval + 100);
    QVERIFY(desktop::Click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!clicks.isEmpty(), 10000);
    // Long enough for a second click to have made it a double click.
    QTest::qWait(interval + 100);
    QVERIFY(!form.isVisible());

    doubleClickTray(form);
    QTRY_VERIFY(form.isVisible());
}

void TestTrayWindow::showWindowFromTrayMenu()
{
    TMainForm form(FDir->path());
    ToTray(form);
    if (QTest::currentTestFailed())
        return;

    auto *menu = form.findChild<QMenu *>(QStringLiteral("popTray"));
    auto *showWindow = form.findChild<QAction *>(QStringLiteral("miShowWindow"));
    QVERIFY(menu && showWindow);
    const QRect icon = desktop::SettledGeometry(form.TrayIcon->Native());
    QVERIFY(!icon.isEmpty());
    QVERIFY(desktop::Click(icon.center(), 3));
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
    QVERIFY(desktop::Click(menu->mapToGlobal(menu->actionGeometry(showWindow).center())));
    QTRY_VERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
    QVERIFY(!menu->isVisible());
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
    desktop::UseTestDisplay();
    int status = 0;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        TestTrayWindow test;
        status = QTest::qExec(&test, argc, argv);
    }
    bus.Stop();
    return status;
}

#include "tst_traywindow.moc"
