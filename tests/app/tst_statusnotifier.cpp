// The tray where the desktop's notification area is a StatusNotifier host.
// The test runs a session bus of its own with a watcher double on it, so
// that Qt takes its D-Bus tray, and reads and clicks the program's item there
// as a host would. Windows go on the X display with a window manager
// (KORVAL_TEST_WM_DISPLAY), where minimising is real.

#include "Desktop.h"
#include "FormFixture.h"
#include "PrivateBus.h"
#include "StatusNotifierWatcher.h"
#include "TestFiles.h"
#include "TrayController.h"
#include "TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusPendingCall>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using korval::TTrayIcon;

namespace {

TPrivateBus *Bus = nullptr;
TStatusNotifierWatcher *Watcher = nullptr;

// The host's own connection, as a real host has.
QDBusConnection HostBus()
{
    static const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(Bus->Address()), QStringLiteral("korval-test-host"));
    return bus;
}

// The item that has registered with the watcher since `before`; empty when
// none comes.
QString NewItem(const QStringList &before)
{
    QString found;
    const bool registered = QTest::qWaitFor([&] {
        for (const QString &item : Watcher->Items())
            if (!before.contains(item))
                found = item;
        return !found.isEmpty();
    }, 10000);
    return registered ? found : QString();
}

// The sizes a tray host draws at; the item carries each.
const QList<int> TraySizes{16, 22, 24, 32, 48, 64};

// Whether the item's pictures are the named picture at every tray size.
// Qt keeps pictures premultiplied and the item sends them straight, so
// half-transparent pixels may come back a step off.
QString DiffersFrom(const QList<QImage> &shown, const QString &name)
{
    for (int size : TraySizes) {
        const auto it = std::find_if(shown.begin(), shown.end(), [size](const QImage &i) { return i.width() == size; });
        if (it == shown.end())
            return QStringLiteral("no %1 px picture").arg(size);
        const QImage expected = QImage(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage got = it->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (expected.size() != got.size())
            return QStringLiteral("the %1 px picture is %2 x %3").arg(size).arg(got.width()).arg(got.height());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = expected.pixel(x, y);
                const QRgb b = got.pixel(x, y);
                if (std::abs(qAlpha(a) - qAlpha(b)) > 1 || std::abs(qRed(a) - qRed(b)) > 1
                    || std::abs(qGreen(a) - qGreen(b)) > 1 || std::abs(qBlue(a) - qBlue(b)) > 1)
                    return QStringLiteral("the %1 px picture is not %2 at %3,%4").arg(size).arg(name).arg(x).arg(y);
            }
    }
    return {};
}


} // namespace

// The tray icon alone: which clicks ask for the window, and the tip.
class TestStatusNotifierIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reasons_data();
    void reasons();
    void hostCalls_data();
    void hostCalls();
    void tipShownAsPlainText();
};

void TestStatusNotifierIcon::initTestCase()
{
    WM_DISPLAY_REQUIRED();
    QVERIFY(TTrayIcon::StatusNotifierHost());
    QVERIFY(TTrayIcon::IsAvailable());
}

void TestStatusNotifierIcon::reasons_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("activations");

    // A StatusNotifier host reports a click as Trigger, and no double click.
    QTest::newRow("click") << QSystemTrayIcon::Trigger << 1;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1;
    QTest::newRow("right click") << QSystemTrayIcon::Context << 0;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0;
}

void TestStatusNotifierIcon::reasons()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, activations);

    TTrayIcon tray;
    QSignalSpy spy(&tray, &TTrayIcon::Activated);
    emit tray.Native()->activated(reason);
    QCOMPARE(spy.count(), activations);
}

void TestStatusNotifierIcon::hostCalls_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("activations");

    QTest::newRow("Activate") << "Activate" << 1;
    QTest::newRow("SecondaryActivate") << "SecondaryActivate" << 0;
    QTest::newRow("ContextMenu") << "ContextMenu" << 0;
}

void TestStatusNotifierIcon::hostCalls()
{
    QFETCH(QString, method);
    QFETCH(int, activations);

    const QStringList before = Watcher->Items();
    TTrayIcon tray;
    tray.SetIcon(TTrayController::TrayPicture(QStringLiteral("tray0")));
    const QString item = NewItem(before);
    QVERIFY2(!item.isEmpty(), "the icon did not register with the watcher");

    QSignalSpy spy(&tray, &TTrayIcon::Activated);
    QDBusMessage call = QDBusMessage::createMethodCall(item.section(u'/', 0, 0), QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.kde.StatusNotifierItem"), method);
    call.setArguments({10, 10});
    const QDBusPendingCall pending = HostBus().asyncCall(call);
    QVERIFY(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), activations);
}

void TestStatusNotifierIcon::tipShownAsPlainText()
{
    // The host reads the tip as markup; a user called "<b>al</b>" is shown
    // as the name stands.
    const QStringList before = Watcher->Items();
    TTrayIcon tray;
    tray.SetIcon(TTrayController::TrayPicture(QStringLiteral("tray2")));
    const QString item = NewItem(before);
    QVERIFY(!item.isEmpty());
    tray.SetHint(QStringLiteral("<b>al</b> & co: 00:01:02|more"));
    const TStatusNotifierItem host(HostBus(), item);
    QTRY_COMPARE(host.ToolTipTitle(), QStringLiteral("&lt;b&gt;al&lt;/b&gt; &amp; co: 00:01:02"));
}

// The main window's item: registered, with its pictures, its menu, and its
// clicks.
class TestStatusNotifierWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void picturesAtEverySize();
    void activateRestores_data();
    void activateRestores();
    void menuEntries();
    void selectListsUsers();
    void showWindowEntryRestores();
    void noServerLook();
    void exitEntryEnds(); // last: the way out leaves the application ending

private:
    void Hide(const QString &how);

    std::unique_ptr<FormFixture> F;
    std::unique_ptr<TStatusNotifierItem> FItem;
};

void TestStatusNotifierWindow::initTestCase()
{
    WM_DISPLAY_REQUIRED();
}

void TestStatusNotifierWindow::init()
{
    const QStringList before = Watcher->Items();
    F = std::make_unique<FormFixture>();
    const QString item = NewItem(before);
    QVERIFY2(!item.isEmpty(), "the window's tray icon did not register with the watcher");
    FItem = std::make_unique<TStatusNotifierItem>(HostBus(), item);
}

void TestStatusNotifierWindow::cleanup()
{
    FItem.reset();
    F.reset();
}

void TestStatusNotifierWindow::picturesAtEverySize()
{
    // Connected, before the first refresh: the start-up picture, at every
    // size a host draws; none larger than 64 px goes over the bus.
    QCOMPARE(F->Form->Tray().Picture(), TTrayController::StartupPicture);
    const QList<QImage> shown = FItem->IconPixmap();
    QVERIFY2(!shown.isEmpty(), qPrintable(FItem->LastError()));
    const QString differs = DiffersFrom(shown, QStringLiteral("startup"));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // The traffic light once the refresh has seen the line.
    F->Status(0, FormFixture::StatusReply(0, 'G'));
    QVERIFY(F->Tick());
    QCOMPARE(F->Form->Tray().Picture(), 2);
    QTRY_VERIFY(DiffersFrom(FItem->IconPixmap(), QStringLiteral("tray2")).isEmpty());
    QCOMPARE(FItem->ToolTipTitle(), QStringLiteral("alice: 00:00:00"));
}

void TestStatusNotifierWindow::Hide(const QString &how)
{
    TMainForm &form = *F->Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (how == QLatin1String("minimised"))
        form.showMinimized(); // to the tray: window and taskbar entry go
    else
        form.hide();
    QTRY_VERIFY(!form.isVisible());
}

void TestStatusNotifierWindow::activateRestores_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("minimised") << "minimised";
    QTest::newRow("hidden") << "hidden";
}

void TestStatusNotifierWindow::activateRestores()
{
    QFETCH(QString, how);
    Hide(how);
    if (QTest::currentTestFailed())
        return;

    // A click on the icon: there is no double click in such a tray.
    QVERIFY2(FItem->Activate(), qPrintable(FItem->LastError()));
    QTRY_VERIFY(F->Form->isVisible());
    // And stays: the window manager may answer the earlier minimise late.
    QTest::qWait(1000);
    QVERIFY(F->Form->isVisible());
    QVERIFY(!F->Form->isMinimized());
}

void TestStatusNotifierWindow::menuEntries()
{
    const TDBusMenuEntry menu = FItem->MenuLayout();
    QVERIFY2(menu.Id == 0, qPrintable(FItem->LastError()));
    QStringList entries;
    for (const TDBusMenuEntry &entry : menu.Children)
        entries << (entry.IsSeparator() ? QStringLiteral("-") : entry.Label());
    QCOMPARE(entries, QStringList({"Select...", "Dial  [No User]", "Hangup  [No User]", "-", "History...", "-",
                                   "Show Window", "Exit"}));
}

void TestStatusNotifierWindow::selectListsUsers()
{
    // The Select submenu is filled as the menu opens, from the list as it is.
    QVERIFY2(FItem->MenuAboutToShow(0), qPrintable(FItem->LastError()));
    QStringList users;
    QTRY_VERIFY([&] {
        users.clear();
        const TDBusMenuEntry menu = FItem->MenuLayout();
        if (menu.Children.isEmpty())
            return false;
        for (const TDBusMenuEntry &entry : menu.Children.first().Children)
            if (entry.Properties.value(QStringLiteral("visible"), true).toBool())
                users << entry.Label();
        return users == QStringList({"alice", "bob", "carol"});
    }());

    // Choosing one selects that user; Dial and Hangup name it.
    const TDBusMenuEntry select = FItem->MenuLayout().Children.first();
    QVERIFY(FItem->MenuClicked(select.Children.at(1).Id));
    QTRY_COMPARE(F->List()->currentItem() ? F->List()->currentItem()->text() : QString(), QStringLiteral("bob"));
    QTRY_COMPARE(FItem->MenuLayout().Children.at(1).Label(), QStringLiteral("Dial bob"));
}

void TestStatusNotifierWindow::showWindowEntryRestores()
{
    Hide(QStringLiteral("minimised"));
    if (QTest::currentTestFailed())
        return;
    int id = -1;
    for (const TDBusMenuEntry &entry : FItem->MenuLayout().Children)
        if (entry.Label() == QLatin1String("Show Window"))
            id = entry.Id;
    QVERIFY(id >= 0);
    QVERIFY2(FItem->MenuClicked(id), qPrintable(FItem->LastError()));
    QTRY_VERIFY(F->Form->isVisible());
    // And stays: the window manager may answer the earlier minimise late.
    QTest::qWait(1000);
    QVERIFY(F->Form->isVisible());
    QVERIFY(!F->Form->isMinimized());
}

void TestStatusNotifierWindow::noServerLook()
{
    // The server goes: the light with no lamp lit, and the tip says why.
    F->Server.reset();
    QCOMPARE(Finish(F->Form->ConnectToServer(), 30000), std::optional<bool>(false));
    QCOMPARE(F->Form->Tray().Picture(), TTrayController::NoServerPicture);
    QTRY_VERIFY2(DiffersFrom(FItem->IconPixmap(), QStringLiteral("noserver")).isEmpty(),
                 qPrintable(DiffersFrom(FItem->IconPixmap(), QStringLiteral("noserver"))));
    QCOMPARE(FItem->ToolTipTitle(), QStringLiteral("No connection to the line server: no such file"));

    // Back: the start-up look until a refresh has seen the line.
    const ScriptedServer again(F->Path(QStringLiteral("line.sock")), [](const QByteArray &c) {
        return ScriptedServer::reply(c == "FIRSTUSER" ? "USER alice"
                                     : c.startsWith("CHANNELSTATUS") ? FormFixture::StatusReply(c.endsWith('1') ? 1 : 0, 'R', "-")
                                                                     : "END");
    });
    QCOMPARE(Finish(F->Form->ConnectToServer(), 30000), std::optional<bool>(true));
    QCOMPARE(F->Form->Tray().Picture(), TTrayController::StartupPicture);
    QTRY_VERIFY(DiffersFrom(FItem->IconPixmap(), QStringLiteral("startup")).isEmpty());
    QCOMPARE(FItem->ToolTipTitle(), QString());

    QVERIFY(F->Tick());
    QCOMPARE(F->Form->Tray().Picture(), 0);
    QTRY_VERIFY(DiffersFrom(FItem->IconPixmap(), QStringLiteral("tray0")).isEmpty());
    QCOMPARE(FItem->ToolTipTitle(), QStringLiteral("Offline"));
}

void TestStatusNotifierWindow::exitEntryEnds()
{
    int id = -1;
    for (const TDBusMenuEntry &entry : FItem->MenuLayout().Children)
        if (entry.Label() == QLatin1String("Exit"))
            id = entry.Id;
    QVERIFY(id >= 0);
    QVERIFY2(FItem->MenuClicked(id), qPrintable(FItem->LastError()));
    QTRY_VERIFY(F->Form->Closing());
}

// The program itself, started as a user starts it: its item's title, and a
// click that brings back the window the window manager minimised.
class TestProgramItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleAndRestore();

private:
    QTemporaryDir FDir;
    QProcess FProgram;
};

void TestProgramItem::initTestCase()
{
    WM_DISPLAY_REQUIRED();
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FDir.filePath(QStringLiteral("KORVALRemote"))));
    // A line server nobody serves: the window shows the no-server look.
    QVERIFY(testfiles::Write(FDir.filePath(QStringLiteral("KORVALRC.INI")),
                             "[Settings]\nPipename=" + QFile::encodeName(FDir.filePath(QStringLiteral("nobody.sock")))
                                 + "\nIntervall=300\nSound=0\n\n[TMainForm]\nShowCmd=1\nNormPos=100,100,534,348\n"));
}

void TestProgramItem::cleanupTestCase()
{
    if (FProgram.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(FProgram.processId()), SIGTERM);
    if (!FProgram.waitForFinished(10000)) {
        FProgram.kill();
        FProgram.waitForFinished(5000);
    }
}

void TestProgramItem::titleAndRestore()
{
    const QStringList before = Watcher->Items();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("KORVAL_TEST_WM_DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(Bus->Address()));
    FProgram.setProcessEnvironment(env);
    FProgram.setWorkingDirectory(FDir.path());
    FProgram.start(FDir.filePath(QStringLiteral("KORVALRemote")), {});
    QVERIFY(FProgram.waitForStarted(5000));

    const QString item = NewItem(before);
    QVERIFY2(!item.isEmpty(), FProgram.readAllStandardError().constData());
    const TStatusNotifierItem host(HostBus(), item);
    QCOMPARE(host.Title(), QStringLiteral("KORVAL Remote Control"));
    // No server: said so, once the attempts have failed.
    QTRY_COMPARE_WITH_TIMEOUT(host.ToolTipTitle(), QStringLiteral("No connection to the line server: no such file"),
                              30000);
    QVERIFY(DiffersFrom(host.IconPixmap(), QStringLiteral("noserver")).isEmpty());

    const auto window = [] {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^KORVAL Remote Control$")});
        search.waitForFinished(10000);
        return QString::fromLatin1(search.readAllStandardOutput()).trimmed();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!window().isEmpty(), 15000);
    QVERIFY(desktop::Xdotool({QStringLiteral("windowminimize"), window()}));
    QTRY_VERIFY_WITH_TIMEOUT(window().isEmpty(), 10000);

    QVERIFY2(host.Activate(), qPrintable(host.LastError()));
    QTRY_VERIFY_WITH_TIMEOUT(!window().isEmpty(), 10000);
}

int main(int argc, char **argv)
{
    // The bus before anything in Qt can reach for the session bus.
    TPrivateBus bus;
    if (!bus.StartAsSessionBus())
        return 1;
    Bus = &bus;
    const QByteArray display = qgetenv("KORVAL_TEST_WM_DISPLAY");
    if (display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        Q_INIT_RESOURCE(icons);
        // Before any tray icon: Qt picks its kind of tray once.
        TStatusNotifierWatcher watcher;
        if (!watcher.Start(QString::fromUtf8(bus.Address()))) {
            std::fprintf(stderr, "the watcher did not start\n");
            return 1;
        }
        Watcher = &watcher;

        TestStatusNotifierIcon icon;
        TestStatusNotifierWindow window;
        TestProgramItem program;
        status |= QTest::qExec(&icon, argc, argv);
        status |= QTest::qExec(&window, argc, argv);
        status |= QTest::qExec(&program, argc, argv);
        Watcher = nullptr;
    }
    bus.Stop();
    return status;
}

#include "tst_statusnotifier.moc"
