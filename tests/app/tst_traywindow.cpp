// The main window with a real notification area: minimising takes it to the
// tray, a double-click on the icon brings it back.

#include "Main.h"

#include "Desktop.h"
#include "IniProfile.h"
#include "ScriptedServer.h"

#include <QApplication>
#include <QStyleHints>
#include <QTemporaryDir>

class TestTrayWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void minimiseToTrayAndBack();
    void storedMinimisedStartsInTray();

private:
    void doubleClickTray(TMainForm &form);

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

void TestTrayWindow::doubleClickTray(TMainForm &form)
{
    const QRect icon = desktop::SettledGeometry(form.TrayIcon->Native());
    QVERIFY2(!icon.isEmpty(), "the tray icon did not dock");
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    QVERIFY(desktop::Click(icon.center(), 1, 2));
}

void TestTrayWindow::minimiseToTrayAndBack()
{
    TMainForm form(FDir->path());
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
    form.show();
    QTRY_VERIFY(!form.isVisible());

    doubleClickTray(form);
    QTRY_VERIFY(form.isVisible());
    QVERIFY(!form.isMinimized());
}

int main(int argc, char **argv)
{
    desktop::UseTestDisplay();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestTrayWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traywindow.moc"
