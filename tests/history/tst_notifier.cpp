// Desktop notifications against a real session bus: the test runs its own
// dbus-daemon and its own notification service, which records what it is
// sent. Also what happens with no such service and with no bus at all.

#include "HistoryService.h"
#include "settings.h"
#include "LineSteps.h"
#include "NotificationService.h"
#include "Notifier.h"
#include "PrivateBusMain.h"
#include "TestFiles.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>


using korval::THistoryService;
using korval::TNotifier;

using namespace linesteps;

namespace {

// init claims this name and cleanup gives it up. withoutServiceTheTrayTells gives it up early to
// play a desktop without a notification service.
const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");

// main hands it to ExecOnPrivateBus, and the tests use it without asking whether it is null. In
// the child started with --without-bus it stays null, so RunWithoutBus must not touch it.
TPrivateBus *Bus = nullptr;

} // namespace

// The test plays both ends: notifiers send to the session bus, and FService receives on a
// connection of its own. Both live in this one thread, so nothing arrives until the event loop
// runs; that is why the checks wait with the QTRY macros or call Settle first.
class TestNotifier : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before all tests, and init and cleanup around each test function and
    // each of its data rows. So every row starts with an empty record.
    void initTestCase();
    void init();
    void cleanup();

    void notificationNamesTheProgram();
    void lineChangesNotified_data();
    void lineChangesNotified();
    void withoutServiceTheTrayTells();
    void withoutBusNothingAndNoError();

private:
    QStringList Summaries() const;
    // Everything sent before it has arrived when this returns.
    void Settle();

    // QDBusConnection cannot be built without a name; initTestCase puts the real connection in its
    // place.
    QDBusConnection FServiceBus{QString()};
    std::unique_ptr<TRecordingService> FService;
    // Shared by all tests and rows, and removed with its contents when the test object goes.
    QTemporaryDir FDir;
};

void TestNotifier::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // A named connection beside sessionBus(), so that the service sits on the bus as a peer of its
    // own, like a program apart.
    FServiceBus = QDBusConnection::connectToBus(QString::fromUtf8(Bus->Address()), QStringLiteral("service"));
    QVERIFY2(FServiceBus.isConnected(), qPrintable(FServiceBus.lastError().message()));
}

void TestNotifier::init()
{
    // No warning from Qt's D-Bus or the tray on any path.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    FService = std::make_unique<TRecordingService>();
    // The object goes up before the name is claimed: whoever finds the name also finds something
    // that answers. The slots of TRecordingService are what callers can reach.
    QVERIFY(FServiceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), FService.get(),
                                       QDBusConnection::ExportAllSlots));
    QVERIFY(FServiceBus.registerService(ServiceName));
}

void TestNotifier::cleanup()
{
    // The reverse of init: the name goes first, then the object comes off the bus, and only then
    // is it deleted.
    FServiceBus.unregisterService(ServiceName);
    FServiceBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    FService.reset();
}

QStringList TestNotifier::Summaries() const
{
    return FService->Summaries();
}

void TestNotifier::Settle()
{
    // Sent at once on the same connection as every notification before it,
    // so it arrives after them.
    TNotifier marker(nullptr);
    marker.Notify(QStringLiteral("marker"));
    // Waiting here runs the event loop that delivers the calls. The test for an empty list must
    // come first, since back() needs an element.
    QTRY_VERIFY(!FService->Received.isEmpty() && FService->Received.back().Summary == QLatin1String("marker"));
    // The marker is not part of any result, so it goes before Summaries is read.
    FService->Received.removeLast();
}

void TestNotifier::notificationNamesTheProgram()
{
    TNotifier notifier(nullptr);
    // A name that looks like markup goes where every service shows plain text.
    notifier.Notify(QStringLiteral("<b>al</b> online on channel 1"));
    // Notify does not wait for delivery, so the record is polled until the call is in.
    QTRY_COMPARE(FService->Received.size(), 1);

    const TRecordingService::TNotification &n = FService->Received.front();
    QCOMPARE(n.AppName, QStringLiteral("KORVAL Remote Control"));
    // Zero asks for a new notification instead of one that takes the place of an earlier one.
    QCOMPARE(n.ReplacesId, 0u);
    QCOMPARE(n.AppIcon, QStringLiteral("org.example.KorvalRemote"));
    QCOMPARE(n.Summary, QStringLiteral("<b>al</b> online on channel 1"));
    QCOMPARE(n.Body, QString());
    QCOMPARE(n.Actions, QStringList());
    QCOMPARE(n.Hints, QVariantMap({{QStringLiteral("desktop-entry"), QStringLiteral("org.example.KorvalRemote")}}));
    // -1 leaves it to the notification service how long the message stays up.
    QCOMPARE(n.ExpireTimeout, -1);
}

void TestNotifier::lineChangesNotified_data()
{
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<QList<TStep>>("steps");
    QTest::addColumn<QStringList>("summaries");

    // A call already up at the first status of its channel (at start-up, or
    // when the line is opened again) is no change: most rows see the
    // channel offline first.
    QTest::newRow("online") << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice")}
                            << QStringList{"alice online on channel 1"};
    QTest::newRow("online on channel 2") << true << QList<TStep>{Status(0, 1, 'R', ""), Status(0, 1, 'G', "bob")}
                                         << QStringList{"bob online on channel 2"};
    // 750 s is 12 minutes and 30 seconds, written 0:12:30.
    QTest::newRow("dropped by the server")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(750, 0, 'R', "alice")}
        << QStringList{"alice online on channel 1", "Line to alice dropped after 0:12:30"};
    // A call lost with the server is not called dropped; each loss is told
    // once, however many reconnects fail.
    QTest::newRow("server lost")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(30, 0, 'G', "alice", 30), Lost(40),
                        Lost(41)}
        << QStringList{"alice online on channel 1", "Lost contact with the line server"};
    // 60 - 60 = 0 is the known start, so the call went on. Its return is not told as a new call,
    // nor is the second failed reconnect at 45.
    QTest::newRow("server lost, seen again going on")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Lost(40), Lost(45),
                        Status(60, 0, 'G', "alice", 60), Status(61, 0, 'G', "alice", 61)}
        << QStringList{"alice online on channel 1", "Lost contact with the line server"};
    // The call is closed as lost with the server, and the user has heard of that already, so no
    // drop is told on top.
    QTest::newRow("server lost, seen again ended")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Lost(40), Status(60, 0, 'R', ""),
                        Ending(70)}
        << QStringList{"alice online on channel 1", "Lost contact with the line server"};
    // Back, the server shows a call nobody saw come up.
    QTest::newRow("server lost, another user up when back")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Lost(40), Status(60, 0, 'G', "bob", 5)}
        << QStringList{"alice online on channel 1", "Lost contact with the line server"};
    // The offline status at 60 comes between, so bob's call is seen coming up and is news, unlike
    // in the row above.
    QTest::newRow("server lost, another user comes after")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Lost(40), Status(60, 0, 'R', ""),
                        Status(70, 0, 'G', "bob")}
        << QStringList{"alice online on channel 1", "Lost contact with the line server", "bob online on channel 1"};
    // 50 - 50 = 0 confirms the call, and with it up again the second loss is worth telling.
    QTest::newRow("server lost twice")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Lost(40), Status(50, 0, 'G', "alice", 50),
                        Lost(60), Ending(70)}
        << QStringList{"alice online on channel 1", "Lost contact with the line server",
                       "Lost contact with the line server"};
    QTest::newRow("server lost with no call up") << true << QList<TStep>{Status(0, 0, 'R', ""), Lost(5)}
                                                 << QStringList{};
    // The loss ends the marked call at once as hung up here. That is no drop, and no other call is
    // up to lose contact with.
    QTest::newRow("server lost after a hang-up here")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), HangUp("alice"), Lost(5)}
        << QStringList{"alice online on channel 1"};
    // Finding the call up is no news, but its end is. It runs from 3600 - 3600 = 0 to 3660, which
    // is 1:01:00.
    QTest::newRow("already up at start")
        << true << QList<TStep>{Status(3600, 0, 'G', "alice", 3600), Status(3660, 0, 'R', "alice")}
        << QStringList{"Line to alice dropped after 1:01:00"};
    // The start lies an hour before Epoch, so the call lasted 3600 + 10 = 3610 s, or 1:00:10. Bob
    // comes after an offline status and is told.
    QTest::newRow("already up at start, then a new call")
        << true
        << QList<TStep>{Status(0, 0, 'G', "alice", 3600), Status(10, 0, 'R', ""), Status(20, 0, 'G', "bob")}
        << QStringList{"Line to alice dropped after 1:00:10", "bob online on channel 1"};
    QTest::newRow("each channel its own first status")
        << true << QList<TStep>{Status(0, 0, 'G', "alice", 60), Status(0, 1, 'R', ""), Status(5, 1, 'G', "bob")}
        << QStringList{"bob online on channel 2"};
    // A reconnect after a failed status, the server never gone for long.
    QTest::newRow("another user up when the line opens again")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Opened(), Status(10, 0, 'G', "bob", 5)}
        << QStringList{"alice online on channel 1", "Line to alice dropped after 0:00:10"};
    // The same as the row above without the reopening: bob now takes over on a channel being
    // watched, so his call is told as well as the end of alice's.
    QTest::newRow("another user comes")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(10, 0, 'G', "bob")}
        << QStringList{"alice online on channel 1", "Line to alice dropped after 0:00:10", "bob online on channel 1"};
    QTest::newRow("hung up here")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), HangUp("alice"), Status(5, 0, 'R', "")}
        << QStringList{"alice online on channel 1"};
    // The end of the program closes the marked call, and that end is as silent as one by status.
    QTest::newRow("hung up here at exit")
        << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), HangUp("alice"), Ending(5)}
        << QStringList{"alice online on channel 1"};
    // Reopening makes the status at 30 a first one again, but 30 - 30 = 0 is the same start, so
    // there is no new call to tell.
    QTest::newRow("reconnect mid-call: once")
        << true
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(1, 0, 'G', "alice", 1), Opened(),
                        Status(30, 0, 'G', "alice", 30)}
        << QStringList{"alice online on channel 1"};
    QTest::newRow("connecting only") << true << QList<TStep>{Status(0, 0, 'Y', "alice"), Status(5, 0, 'R', "alice")}
                                     << QStringList{};
    // Goes through each kind of news, a call coming up on either channel, a drop and a lost
    // server, and expects silence for all.
    QTest::newRow("switched off")
        << false
        << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(10, 0, 'R', "alice"),
                        Status(20, 1, 'R', ""), Status(20, 1, 'G', "bob"), Lost(30)}
        << QStringList{};
    // The byte fc cannot stand in UTF-8 at this place; read as Latin-1 it is the u with two dots.
    // The escape ends before the l, which is no hex digit.
    QTest::newRow("name not UTF-8") << true << QList<TStep>{Status(0, 0, 'R', ""), Status(0, 0, 'G', "M\xfcller")}
                                    << QStringList{"M\u00fcller online on channel 1"};
}

void TestNotifier::lineChangesNotified()
{
    QFETCH(bool, switchedOn);
    QFETCH(QList<TStep>, steps);
    QFETCH(QStringList, summaries);

    const QString ini = FDir.filePath(QStringLiteral("KORVALRC.INI"));
    // The path is the same for each row, so the file is written for each, or a row would run on
    // the setting of the one before. Without the entry, notifications are off.
    testfiles::Put(ini, switchedOn ? "[History]\nNotifications=1\n" : "");
    TSettings settings(ini);
    // Built after the settings it refers to, and so destroyed before them. No tray is given: what
    // is told has to come over the bus.
    THistoryService service(settings, nullptr);
    Run(service.Line(), steps);
    // Must come before Summaries is read. Without it, a row that expects nothing would pass before
    // a wrong notification had time to arrive.
    Settle();
    QCOMPARE(Summaries(), summaries);
}

void TestNotifier::withoutServiceTheTrayTells()
{
    // The object stays registered; only the name goes, so a message sent to it finds no owner.
    FServiceBus.unregisterService(ServiceName);
    korval::TTrayIcon tray;
    TNotifier notifier(&tray);
    QStringList shown;
    notifier.SetFallback([&](const QString &text) {
        shown << text;
        tray.ShowMessage(text, QString()); // no tray here: nothing, and no complaint
    });
    notifier.Notify(QStringLiteral("alice online on channel 1"));
    // The fallback runs only once the failed send is known, so this has to wait too.
    QTRY_COMPARE(shown, QStringList({QStringLiteral("alice online on channel 1")}));

    // A service that comes later is used.
    QVERIFY(FServiceBus.registerService(ServiceName));
    notifier.Notify(QStringLiteral("again"));
    QTRY_COMPARE(Summaries(), QStringList({"again"}));
    // The second message went to the service alone; the fallback was not called again.
    QCOMPARE(shown.size(), 1);
}

void TestNotifier::withoutBusNothingAndNoError()
{
    // A bus address leading nowhere takes a process of its own: a process
    // keeps the session bus it first connected to.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A path inside the private bus's own folder, where no socket of that name is listening.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + Bus->Folder() + QStringLiteral("/nobody-here"));
    // Lets the child's QApplication start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
    child.setProcessEnvironment(env);
    // Starts this same program again. main sees the switch and goes to RunWithoutBus, which puts
    // its settings file in the folder given as the second argument.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--without-bus"), FDir.path()});
    QVERIFY(child.waitForStarted(5000));
    // A child that hangs is killed and waited for before QFAIL, which returns from the function at
    // once.
    if (!child.waitForFinished(30000)) {
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        QFAIL("notifying without a bus hung");
    }
    // Read before the exit code is checked, so that a warning from the child shows up in the
    // failure message.
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Only the two direct messages print a line. Those of THistoryService go to the tray's own
    // fallback, which prints nothing here.
    QCOMPARE(child.readAllStandardOutput(), QByteArray("fallback: online\nfallback: dropped\n"));
}

namespace {

// The child of withoutBusNothingAndNoError: notifies through a session bus
// that is not there, prints what fell back, and any warning on stderr.
int RunWithoutBus(int argc, char **argv)
{
    // Set before the QApplication is built, so warnings from its start count as well. Debug and
    // info messages are dropped, since the parent takes any text on stderr as a failure.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    korval::TTrayIcon tray;
    TNotifier notifier(&tray);
    notifier.SetFallback([&](const QString &text) {
        std::printf("fallback: %s\n", qPrintable(text));
        tray.ShowMessage(text, QString());
    });
    notifier.Notify(QStringLiteral("online"));
    notifier.Notify(QStringLiteral("dropped"));

    // And as the program does it, with the tray's own fallback.
    const QString ini = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/KORVALRC.INI");
    testfiles::Write(ini, "[History]\nNotifications=1\n");
    TSettings settings(ini);
    // Given the tray, unlike in lineChangesNotified, so with no bus its messages have somewhere to
    // go.
    THistoryService service(settings, &tray);
    // Offline first, so that the call is seen coming up: this gives both an online and a dropped
    // message.
    Run(service.Line(), {Status(0, 0, 'R', ""), Status(0, 0, 'G', "alice"), Status(10, 0, 'R', "alice")});
    // Handles what is already queued, such as a late warning, while the service and the tray still
    // exist.
    QCoreApplication::processEvents();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Asks for more than two arguments because RunWithoutBus reads argv[2]. It is settled before
    // the private bus is set up, as the child must do without one.
    if (argc > 2 && qstrcmp(argv[1], "--without-bus") == 0)
        return RunWithoutBus(argc, argv);

    return ExecOnPrivateBus<TestNotifier>(argc, argv, Bus);
}

#include "tst_notifier.moc"
