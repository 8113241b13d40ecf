// What the window tells when Dial or Hangup does not go through: the
// server's own words (or why there were none) in the status line beneath the
// panels, for a while, and to the desktop when the window is out of sight.
// The desktop here is a session bus of the test's own with a notification
// service that records what it is sent.

#include "FormFixture.h"
#include "HistoryService.h"
#include "ListBox.h"
#include "NotificationService.h"
#include "Notifier.h"
#include "PrivateBusMain.h"
#include "StatusLine.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>

using namespace std::chrono_literals;

namespace {

TPrivateBus *Bus = nullptr;

// Users alice, bob and carol (or the ones given); Dial and Hangup answered by
// call.
ScriptedServer::Handler Server(std::function<ScriptedServer::Action(const QByteArray &)> call,
                               QByteArrayList users = {"alice", "bob", "carol"})
{
    return [call = std::move(call), users, next = std::make_shared<int>(0)](const QByteArray &c) {
        if (c == "FIRSTUSER") {
            *next = 1;
            return ScriptedServer::reply(users.isEmpty() ? "END" : "USER " + users.first());
        }
        if (c == "NEXTUSER")
            return ScriptedServer::reply(*next < users.size() ? "USER " + users.at((*next)++) : QByteArray("END"));
        if (c.startsWith("CONNECT ") || c.startsWith("DISCONNECT "))
            return call(c);
        return ScriptedServer::reply("CHANNELSTATUS 0 - R 0 TX 0 RX 0");
    };
}

// What a tooltip shows: it is taken as markup.
QString Shown(const QString &tip)
{
    return QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
}

} // namespace

class TestRefusal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusalShowsTheServersWords_data();
    void refusalShowsTheServersWords();
    void failureWithoutReply_data();
    void failureWithoutReply();
    void selectionKeptAcrossTheReload_data();
    void selectionKeptAcrossTheReload();
    void longTextCutToTheWindow();
    void lineGoesAfterItsTime();
    void outOfSightTheDesktopIsTold_data();
    void outOfSightTheDesktopIsTold();

private:
    static TStatusLine &Line(const FormFixture &f) { return f.Form->StatusLine(); }
    static void SelectBob(const FormFixture &f) { f.List()->setCurrentRow(1); }
    // Presses a button or triggers a menu item by name and waits until the
    // command (and the reload after a failure) has run.
    static bool Use(const FormFixture &f, const char *control)
    {
        if (auto *button = f.Child<QPushButton>(control))
            button->click();
        else
            f.Child<QAction>(control)->trigger();
        return f.Settle();
    }
    // Every notification sent so far has arrived.
    void SettleNotifications();

    QDBusConnection FServiceBus{QString()};
    std::unique_ptr<TRecordingService> FService;
};

void TestRefusal::initTestCase()
{
    FServiceBus = QDBusConnection::connectToBus(QString::fromUtf8(Bus->Address()), QStringLiteral("service"));
    QVERIFY2(FServiceBus.isConnected(), qPrintable(FServiceBus.lastError().message()));
}

void TestRefusal::init()
{
    FService = std::make_unique<TRecordingService>();
    QVERIFY(FServiceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), FService.get(),
                                       QDBusConnection::ExportAllSlots));
    QVERIFY(FServiceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestRefusal::cleanup()
{
    FServiceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    FServiceBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    FService.reset();
}

void TestRefusal::SettleNotifications()
{
    // Sent on the same connection after everything before it.
    korval::TNotifier marker(nullptr);
    marker.Notify(QStringLiteral("marker"));
    QTRY_VERIFY(!FService->Received.isEmpty() && FService->Received.back().Summary == QLatin1String("marker"));
    FService->Received.removeLast();
}

void TestRefusal::refusalShowsTheServersWords_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");

    QTest::newRow("Dial button") << QByteArray("btnDial") << QByteArray("ERROR no free channel")
                                 << "Dialling bob was refused: ERROR no free channel";
    QTest::newRow("Hangup button") << QByteArray("btnHangup") << QByteArray("ERROR not connected")
                                   << "Hanging up bob was refused: ERROR not connected";
    QTest::newRow("tray Dial") << QByteArray("miDial") << QByteArray("ERROR unknown user")
                               << "Dialling bob was refused: ERROR unknown user";
    QTest::newRow("tray Hangup") << QByteArray("miHangup") << QByteArray("busy")
                                 << "Hanging up bob was refused: busy";
    // The server's text is text: no markup, one line.
    QTest::newRow("markup") << QByteArray("btnDial") << QByteArray("<b>no</b> &amp; <a href=x>never</a>")
                            << "Dialling bob was refused: <b>no</b> &amp; <a href=x>never</a>";
    QTest::newRow("line breaks") << QByteArray("btnDial") << QByteArray("ERROR\r\nno\tfree\x01 channel")
                                 << "Dialling bob was refused: ERROR no free channel";
    QTest::newRow("no words") << QByteArray("btnDial") << QByteArray("  ") << "Dialling bob was refused";
    QTest::newRow("not UTF-8") << QByteArray("btnDial") << QByteArray("Leitung f\xfcr bob belegt")
                               << QStringLiteral("Dialling bob was refused: Leitung f\u00fcr bob belegt");
}

void TestRefusal::refusalShowsTheServersWords()
{
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    FormFixture f;
    f.SetDialReply(reply);
    f.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
    SelectBob(f);
    QVERIFY(Use(f, control));

    TStatusLine &status = Line(f);
    QCOMPARE(status.Message(), line);
    QCOMPARE(status.text(), line);
    QCOMPARE(status.textFormat(), Qt::PlainText);
    QVERIFY(status.isVisible());
    QCOMPARE(Shown(status.toolTip()), line);
    // Beneath the panels, clear of them.
    const QWidget *panel = f.Child<QWidget>("Panel2");
    QVERIFY(status.mapTo(f.Form.get(), QPoint(0, 0)).y() >= panel->mapTo(f.Form.get(), QPoint(0, panel->height())).y());
    // The window shows it: the desktop is not told.
    SettleNotifications();
    QCOMPARE(FService->Summaries(), QStringList());
}

void TestRefusal::failureWithoutReply_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<bool>("serverThere");
    QTest::addColumn<QString>("line");

    QTest::newRow("Dial, connection closed") << QByteArray("btnDial") << true
                                             << "Dialling bob: no reply from the line server";
    QTest::newRow("Hangup, connection closed") << QByteArray("btnHangup") << true
                                               << "Hanging up bob: no reply from the line server";
    // The server gone and the line closed, the user still chosen.
    QTest::newRow("tray Dial, no server") << QByteArray("miDial") << false
                                          << "Dialling bob: no connection to the line server";
}

void TestRefusal::failureWithoutReply()
{
    QFETCH(QByteArray, control);
    QFETCH(bool, serverThere);
    QFETCH(QString, line);
    FormFixture f;
    f.Server->setHandler(Server([](const QByteArray &) { return ScriptedServer::close(); }));
    SelectBob(f);
    if (!serverThere) {
        f.StopServer();
        f.Form->Line().Client().ClosePipe();
    }
    QVERIFY(Use(f, control));
    QCOMPARE(Line(f).Message(), line);
}

void TestRefusal::selectionKeptAcrossTheReload_data()
{
    QTest::addColumn<QByteArrayList>("users"); // after the refusal
    QTest::addColumn<int>("selected");
    QTest::newRow("still there") << QByteArrayList{"alice", "bob", "carol"} << 1;
    QTest::newRow("moved") << QByteArrayList{"bob", "zoe"} << 0;
    QTest::newRow("gone") << QByteArrayList{"alice", "carol"} << -1;
}

void TestRefusal::selectionKeptAcrossTheReload()
{
    QFETCH(QByteArrayList, users);
    QFETCH(int, selected);
    FormFixture f;
    f.SetDialReply("ERROR no free channel");
    SelectBob(f);
    f.SetUsers(users);
    QVERIFY(Use(f, "btnDial"));
    QCOMPARE(f.Server->connections(), 2);
    QCOMPARE(f.List()->count(), users.size());
    QCOMPARE(korval::SelectedIndex(f.List()), selected);
    // The tray still names the user chosen.
    QCOMPARE(f.Child<QAction>("miDial")->text(), QStringLiteral("&Dial bob"));
}

void TestRefusal::longTextCutToTheWindow()
{
    // A reply as long as one may be: the line is cut to the window, which
    // keeps its width; the tooltip holds it all.
    FormFixture f;
    const QByteArray reply = "ERROR " + QByteArray(94, 'x');
    f.SetDialReply(reply);
    f.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
    const QSize before = f.Form->size();
    SelectBob(f);
    QVERIFY(Use(f, "btnDial"));

    TStatusLine &status = Line(f);
    QTRY_VERIFY(status.isVisible() && f.Form->height() > before.height());
    const QString whole = QStringLiteral("Dialling bob was refused: ") + QString::fromLatin1(reply);
    QCOMPARE(status.Message(), whole);
    QVERIFY(status.text() != whole);
    QVERIFY(status.text().endsWith(QChar(0x2026)));
    QVERIFY(status.fontMetrics().horizontalAdvance(status.text()) <= status.contentsRect().width());
    QCOMPARE(f.Form->width(), before.width());
    QVERIFY(status.mapTo(f.Form.get(), QPoint(status.width(), 0)).x() <= f.Form->width());
    QCOMPARE(Shown(status.toolTip()), whole);
    QVERIFY(!status.text().contains(QLatin1Char('\n')));
}

void TestRefusal::lineGoesAfterItsTime()
{
    FormFixture f;
    f.SetDialReply("ERROR no free channel");
    f.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
    const QSize usual = f.Form->size();
    SelectBob(f);
    TStatusLine &status = Line(f);
    // About ten seconds by default: long enough to read, short enough not to
    // stand beside a later state of the line.
    QVERIFY(status.ShowFor() >= 8s && status.ShowFor() <= 12s);

    status.SetShowFor(1h);
    QVERIFY(Use(f, "btnDial"));
    QVERIFY(!status.Message().isEmpty());
    // The window grows by the line while it shows, and no more.
    QTRY_VERIFY(status.isVisible());
    QTRY_COMPARE(f.Form->size(), QSize(usual.width(), usual.height() + status.parentWidget()->height()));
    // A command that goes through takes the line away at once.
    f.SetDialReply("OK");
    QVERIFY(Use(f, "btnDial"));
    QCOMPARE(status.Message(), QString());
    QCOMPARE(status.text(), QString());
    QTRY_COMPARE(f.Form->size(), usual);

    // The time runs out by itself.
    status.SetShowFor(1ms);
    f.SetDialReply("ERROR no free channel");
    QVERIFY(Use(f, "btnHangup"));
    QTRY_COMPARE(status.Message(), QString());
    QCOMPARE(status.text(), QString());
    QCOMPARE(status.toolTip(), QString());
    QTRY_COMPARE(f.Form->size(), usual);
}

void TestRefusal::outOfSightTheDesktopIsTold_data()
{
    QTest::addColumn<QByteArray>("history"); // the notifications switch
    QTest::addColumn<QString>("look");       // "tray", "minimised"
    // Out of sight, the refusal answers a command the user gave from the
    // tray: it is told with the switch off too.
    QTest::newRow("in the tray, notifications on") << QByteArray("[History]\nNotifications=1\n") << "tray";
    QTest::newRow("in the tray, notifications off") << QByteArray("[History]\nNotifications=0\n") << "tray";
    QTest::newRow("minimised") << QByteArray() << "minimised";
}

void TestRefusal::outOfSightTheDesktopIsTold()
{
    QFETCH(QByteArray, history);
    QFETCH(QString, look);
    FormFixture f({}, true, history);
    f.SetDialReply("ERROR no free channel");
    if (look == QLatin1String("minimised")) {
        f.Form->showMinimized();
        QTRY_VERIFY(f.Form->isMinimized());
    } else {
        QVERIFY(!f.Form->isVisible());
    }
    SelectBob(f);
    QVERIFY(Use(f, "miDial"));
    const QString text = QStringLiteral("Dialling bob was refused: ERROR no free channel");
    QTRY_COMPARE(FService->Summaries(), QStringList{text});
    SettleNotifications();
    QCOMPARE(FService->Summaries(), QStringList{text}); // once
    // And the line holds it for when the window comes back.
    QCOMPARE(Line(f).Message(), text);
}

int main(int argc, char **argv)
{
    return ExecOnPrivateBus<TestRefusal>(argc, argv, Bus);
}

#include "tst_refusal.moc"
