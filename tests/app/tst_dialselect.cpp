// Dial, hang-up and the selection of a user, from the window and from the
// tray menu; commands given while the server is still answering.

#include "FormFixture.h"
#include "ListBox.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

QByteArrayList Commands(const ScriptedServer &server, const QByteArray &prefix)
{
    QByteArrayList found;
    for (const QByteArray &c : server.received())
        if (c.startsWith(prefix))
            found << c;
    return found;
}

} // namespace

class TestDialSelect : public QObject
{
    Q_OBJECT

private slots:
    void noSelectionSendsNothing_data();
    void noSelectionSendsNothing();
    void dialAndHangup_data();
    void dialAndHangup();
    void clickNamesUserInTrayMenu();
    void remembererdUserNamedAtStart();
    void selectSubmenuMirrorsList();
    void selectEntryStandsForItsUser();
    void lineThatIsNoUserNeverSent_data();
    void lineThatIsNoUserNeverSent();
    void noUsersIsAnEmptyList();
    void listThatNeverEndsFailsTheConnect();
    void selectionCannotBeRemoved_data();
    void selectionCannotBeRemoved();
    void namesShownAsTheyStand_data();
    void namesShownAsTheyStand();
    void commandsWaitForTheExchange();
    void commandActsOnTheUserChosen_data();
    void commandActsOnTheUserChosen();

private:
    static QMenu *popTray(const FormFixture &f) { return f.Child<QMenu>("popTray"); }
    static QMenu *miSelect(const FormFixture &f) { return f.Child<QMenu>("miSelect"); }
    static QAction *action(const FormFixture &f, const char *name) { return f.Child<QAction>(name); }
    static void openTrayMenu(const FormFixture &f) { emit popTray(f)->aboutToShow(); }
    // Presses a button or triggers a menu item by name, and waits until the
    // command has run.
    static bool useControl(const FormFixture &f, const QString &control)
    {
        if (auto *button = f.Form->findChild<QPushButton *>(control))
            button->click();
        else
            f.Form->findChild<QAction *>(control)->trigger();
        return f.Settle();
    }
    static void clickLine(const FormFixture &f, int line, Qt::KeyboardModifiers modifiers = {})
    {
        QListWidget *list = f.List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(line)).center());
    }
};

void TestDialSelect::noSelectionSendsNothing_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Dial button") << QStringLiteral("btnDial");
    QTest::newRow("Hangup button") << QStringLiteral("btnHangup");
    QTest::newRow("tray Dial") << QStringLiteral("miDial");
    QTest::newRow("tray Hangup") << QStringLiteral("miHangup");
}

void TestDialSelect::noSelectionSendsNothing()
{
    QFETCH(QString, control);
    FormFixture f;
    QVERIFY(useControl(f, control));
    QVERIFY(Commands(*f.Server, "CONNECT").isEmpty());
    QVERIFY(Commands(*f.Server, "DISCONNECT").isEmpty());
    QCOMPARE(f.Server->connections(), 1); // and no reconnect
}

void TestDialSelect::dialAndHangup_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("connections");

    QTest::newRow("dial accepted") << "btnDial" << QByteArray("OK dialing") << QByteArray("CONNECT bob") << 1;
    QTest::newRow("dial refused") << "btnDial" << QByteArray("ERROR busy") << QByteArray("CONNECT bob") << 2;
    QTest::newRow("hang-up accepted") << "btnHangup" << QByteArray("OK") << QByteArray("DISCONNECT bob") << 1;
    QTest::newRow("hang-up refused") << "btnHangup" << QByteArray("ERROR not connected") << QByteArray("DISCONNECT bob")
                                     << 2;
    QTest::newRow("tray dial refused") << "miDial" << QByteArray("no") << QByteArray("CONNECT bob") << 2;
}

void TestDialSelect::dialAndHangup()
{
    QFETCH(QString, control);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, command);
    QFETCH(int, connections);
    FormFixture f;
    f.SetDialReply(reply);
    QListWidget *list = f.List();
    clickLine(f, 1);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));

    QVERIFY(useControl(f, control));

    QCOMPARE(Commands(*f.Server, command.left(command.indexOf(' '))), QByteArrayList{command});
    QCOMPARE(f.Server->connections(), connections);
    if (connections == 2) {
        // The list was refilled and bob is still the one selected; the tray
        // names him.
        QCOMPARE(list->count(), 3);
        QCOMPARE(korval::SelectedIndex(list), 1);
        QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
        QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up bob"));
    }
}

void TestDialSelect::clickNamesUserInTrayMenu()
{
    FormFixture f;
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial  [No User]"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up  [No User]"));
    QListWidget *list = f.List();
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up alice"));
    // A keyboard selection counts as well.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up bob"));
}

void TestDialSelect::remembererdUserNamedAtStart()
{
    FormFixture f({}, true, "\n[LastUser]\nLastUser=CAROL\n");
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up carol"));
}

void TestDialSelect::selectSubmenuMirrorsList()
{
    FormFixture f;
    QCOMPARE(miSelect(f)->actions().size(), 1); // the layout's empty entry
    openTrayMenu(f);
    QList<QAction *> entries = miSelect(f)->actions();
    QCOMPARE(entries.size(), 3);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i]->text(), f.List()->item(i)->text());
        QCOMPARE(entries[i]->data().toByteArray(), korval::LineBytes(f.List(), i));
    }
    entries[2]->trigger();
    QVERIFY(f.Settle());
    QCOMPARE(f.List()->currentRow(), 2);
    QVERIFY(f.List()->currentItem()->isSelected());
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));

    // Every opening builds the entries afresh, and the old ones are gone.
    const QPointer<QAction> old = entries[0];
    f.SetUsers({"dave", "erin"});
    QVERIFY(Finish(f.Form->ConnectToServer()) == true);
    openTrayMenu(f);
    QVERIFY(old.isNull());
    QCOMPARE(miSelect(f)->actions().size(), f.List()->count());
    QCOMPARE(miSelect(f)->actions().first()->text(), QStringLiteral("dave"));
}

void TestDialSelect::selectEntryStandsForItsUser()
{
    // An entry stands for the user it named when the menu was built, not for
    // a place in the list: a reconnect between the opening and the choice
    // may move the user, or take the user away.
    FormFixture f;
    openTrayMenu(f);
    QAction *first = miSelect(f)->actions().at(0);
    QAction *third = miSelect(f)->actions().at(2);
    clickLine(f, 1);
    f.SetUsers({"aaron", "carol", "dave"});
    QVERIFY(Finish(f.Form->ConnectToServer()) == true);
    third->trigger();
    QVERIFY(f.Settle());
    QCOMPARE(korval::SelectedIndex(f.List()), 1);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
    // alice is gone: nothing is selected, and the captions keep their user.
    first->trigger();
    QVERIFY(f.Settle());
    QCOMPARE(korval::SelectedIndex(f.List()), 1);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
}

void TestDialSelect::lineThatIsNoUserNeverSent_data()
{
    QTest::addColumn<bool>("serverGone"); // else the server lists no users
    QTest::addColumn<QString>("text");     // the line selected
    QTest::newRow("error line") << true << QStringLiteral("Error while connecting to KORVAL-Pipe");
    QTest::newRow("path line") << true << QString();
    QTest::newRow("progress line") << false << QStringLiteral("Trying to connect...(0)");
}

void TestDialSelect::lineThatIsNoUserNeverSent()
{
    // Lines the window writes into the list are there to be read: none of
    // them is ever sent as a name, by a button, the tray or the exit.
    QFETCH(bool, serverGone);
    QFETCH(QString, text);
    FormFixture f;
    if (serverGone) {
        f.StopServer();
        QVERIFY(Finish(f.Form->ConnectToServer()) == false);
        if (text.isEmpty())
            text = f.List()->item(f.List()->count() - 1)->text();
    } else {
        // The first reply is no user reply: the list keeps what it showed.
        f.Server->setHandler([](const QByteArray &c) {
            return ScriptedServer::reply(c == "FIRSTUSER" ? "ERROR no list" : "OK");
        });
        QVERIFY(Finish(f.Form->ConnectToServer()));
    }
    // From here on every command reaches a server that records it.
    if (!f.Server)
        f.StartServer();
    const QList<QListWidgetItem *> lines = f.List()->findItems(text, Qt::MatchExactly);
    QCOMPARE(lines.size(), 1);
    f.List()->setCurrentItem(lines.first());
    QVERIFY(f.Settle());
    for (const char *button : {"btnDial", "btnHangup"})
        QVERIFY2(!f.Child<QPushButton>(button)->isEnabled(), button);
    for (const char *entry : {"miDial", "miHangup"})
        QVERIFY2(!action(f, entry)->isEnabled(), entry);
    Finish(f.Form->btnDialClick(nullptr));
    Finish(f.Form->btnHangupClick(nullptr));
    f.Form->popTrayPopup(nullptr);
    QVERIFY(miSelect(f)->actions().isEmpty());
    f.Form.reset(); // the exit's hang-up
    QVERIFY(Commands(*f.Server, "CONNECT").isEmpty());
    QVERIFY(Commands(*f.Server, "DISCONNECT").isEmpty());
}

void TestDialSelect::noUsersIsAnEmptyList()
{
    FormFixture f({}, false);
    f.SetUsers({});
    f.Start();
    QCOMPARE(f.List()->count(), 0); // no attempt left behind
    QVERIFY(f.Form->timerRefresh->Enabled());
    for (const char *button : {"btnDial", "btnHangup"})
        QVERIFY2(!f.Child<QPushButton>(button)->isEnabled(), button);
    QVERIFY(useControl(f, QStringLiteral("btnDial")));
    QVERIFY(useControl(f, QStringLiteral("miHangup")));
    f.Form->popTrayPopup(nullptr);
    QVERIFY(miSelect(f)->actions().isEmpty());
    // Users come: the list fills, and a user selected can be dialled.
    f.SetUsers({"alice"});
    QVERIFY(Finish(f.Form->ConnectToServer()));
    QCOMPARE(f.List()->count(), 1);
    f.List()->setCurrentRow(0);
    QVERIFY(f.Settle());
    QVERIFY(f.Child<QPushButton>("btnDial")->isEnabled());
    QVERIFY(useControl(f, QStringLiteral("btnDial")));
    QCOMPARE(Commands(*f.Server, "CONNECT"), QByteArrayList{"CONNECT alice"});
    QVERIFY(Commands(*f.Server, "DISCONNECT").isEmpty());
}

void TestDialSelect::listThatNeverEndsFailsTheConnect()
{
    FormFixture f;
    f.Server->setHandler([](const QByteArray &c) {
        return ScriptedServer::reply(c == "FIRSTUSER" || c == "NEXTUSER" ? "USER again" : "OK");
    });
    f.Form->Line().Client().SetListingBudget(std::chrono::seconds(10), 40);
    const qsizetype before = Commands(*f.Server, "NEXTUSER").size();
    QVERIFY(Finish(f.Form->ConnectToServer()) == false);
    QCOMPARE(Commands(*f.Server, "NEXTUSER").size() - before, 40);
    const QStringList lines = [&] {
        QStringList all;
        for (int i = 0; i < f.List()->count(); ++i)
            all << f.List()->item(i)->text();
        return all;
    }();
    QVERIFY2(lines.contains(QStringLiteral("The user list did not end.")), qPrintable(lines.join('|')));
    QVERIFY(!lines.contains(QStringLiteral("again")));
    QVERIFY(!f.Form->timerRefresh->Enabled());
    QVERIFY(!f.Child<QPushButton>("btnDial")->isEnabled());
}

void TestDialSelect::selectionCannotBeRemoved_data()
{
    QTest::addColumn<bool>("keyboard"); // Ctrl+Space, else Ctrl+click
    QTest::newRow("Ctrl+click") << false;
    QTest::newRow("Ctrl+Space") << true;
}

void TestDialSelect::selectionCannotBeRemoved()
{
    // Once a line is selected, nothing the user does leaves the list without
    // one: the tray names the user, Dial dials and exit hangs up that user.
    QFETCH(bool, keyboard);
    FormFixture f;
    QListWidget *list = f.List();
    list->setFocus();
    clickLine(f, 1);
    if (keyboard)
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    else
        clickLine(f, 1, Qt::ControlModifier);
    QVERIFY(f.Settle());
    QCOMPARE(korval::SelectedIndex(list), 1);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up bob"));

    QVERIFY(useControl(f, QStringLiteral("btnDial")));
    QCOMPARE(Commands(*f.Server, "CONNECT"), QByteArrayList{"CONNECT bob"});
    action(f, "miExit")->trigger();
    f.Form.reset();
    QCOMPARE(Commands(*f.Server, "DISCONNECT"), QByteArrayList{"DISCONNECT bob"});
}

void TestDialSelect::namesShownAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("entry"); // the Select entry; "&&" shows as "&"

    QTest::newRow("markup") << QByteArray("<b>Bold</b>") << QStringLiteral("<b>Bold</b>");
    QTest::newRow("ampersand") << QByteArray("Tom&Jerry") << QStringLiteral("Tom&&Jerry");
    QTest::newRow("entity") << QByteArray("&lt;i&gt;") << QStringLiteral("&&lt;i&&gt;");
}

void TestDialSelect::namesShownAsTheyStand()
{
    // A name from the server is text, never markup or a shortcut mark: the
    // list, the Select entry and the Dial and Hangup captions show it as it
    // stands, and the server gets its bytes back.
    QFETCH(QByteArray, name);
    QFETCH(QString, entry);
    const QString shown = QString::fromUtf8(name);
    FormFixture f({}, false);
    f.SetUsers({name});
    f.Start();
    QCOMPARE(f.List()->count(), 1);
    QCOMPARE(f.List()->item(0)->text(), shown);

    openTrayMenu(f);
    QAction *select = miSelect(f)->actions().value(0);
    QVERIFY(select);
    QCOMPARE(select->text(), entry);
    QCOMPARE(select->iconText(), shown); // the text without shortcut marks
    select->trigger();
    QVERIFY(f.Settle());
    QCOMPARE(korval::SelectedIndex(f.List()), 0);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial ") + entry);
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("Hang&up ") + entry);
    QCOMPARE(action(f, "miDial")->iconText(), QStringLiteral("Dial ") + shown);
    QCOMPARE(action(f, "miHangup")->iconText(), QStringLiteral("Hangup ") + shown);

    QVERIFY(useControl(f, QStringLiteral("miDial")));
    QCOMPARE(Commands(*f.Server, "CONNECT"), QByteArrayList{"CONNECT " + name});
}

void TestDialSelect::commandsWaitForTheExchange()
{
    // While a tick waits for a slow server, a command given meanwhile waits
    // its turn, and they run in the order given: Dial (for bob, still
    // selected), then the Select entry (carol). A second tick asked for in
    // the meantime is skipped, not queued.
    FormFixture f;
    clickLine(f, 1);
    openTrayMenu(f);
    QAction *carol = miSelect(f)->actions().value(2);
    QVERIFY(carol);
    const qsizetype before = f.Server->received().size();
    f.SetStatusDelay(300);

    f.BeginTimerTick();
    QVERIFY(f.Form->Busy());
    f.Child<QPushButton>("btnDial")->click();
    carol->trigger();
    f.BeginTimerTick();
    QCOMPARE(korval::SelectedIndex(f.List()), 1); // the entry waits too
    QVERIFY(QTest::qWaitFor([&] { return f.Server->received().size() > before; }, 5000));
    QCOMPARE(f.Server->received().mid(before), QByteArrayList{"CHANNELSTATUS 0"});
    QVERIFY(f.Settle());

    QCOMPARE(f.Server->received().mid(before),
             (QByteArrayList{"CHANNELSTATUS 0", "CHANNELSTATUS 1", "CONNECT bob"}));
    QCOMPARE(korval::SelectedIndex(f.List()), 2);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
    QCOMPARE(f.Server->connections(), 1);
}

void TestDialSelect::commandActsOnTheUserChosen_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("sent"); // what the server must get
    QTest::newRow("Dial button") << "btnDial" << QByteArray("CONNECT bob");
    QTest::newRow("Hangup button") << "btnHangup" << QByteArray("DISCONNECT bob");
    QTest::newRow("tray Dial") << "miDial" << QByteArray("CONNECT bob");
    QTest::newRow("tray Hangup") << "miHangup" << QByteArray("DISCONNECT bob");
    QTest::newRow("tray Select, then Dial") << "select" << QByteArray("CONNECT carol");
}

void TestDialSelect::commandActsOnTheUserChosen()
{
    // bob is selected and the user gives the command while a tick waits for
    // a slow server; before its turn comes, alice is clicked (or, for a
    // Select entry, a reconnect reorders the list). The command acts on the
    // user chosen when it was given.
    QFETCH(QString, control);
    QFETCH(QByteArray, sent);
    FormFixture f;
    clickLine(f, 1);
    openTrayMenu(f);
    QAction *carol = miSelect(f)->actions().value(2);
    QVERIFY(carol);
    f.SetStatusDelay(300);
    if (control == QLatin1String("select")) {
        // The tick's first request finds the server gone; the reconnect
        // brings a list where carol stands first and dave where she stood.
        f.SetUsers({"carol", "bob", "dave"});
        f.Status(0, QByteArray());
    }
    f.BeginTimerTick();
    QVERIFY(f.Form->Busy());
    if (control == QLatin1String("select")) {
        carol->trigger();
    } else if (auto *button = f.Form->findChild<QPushButton *>(control)) {
        button->click();
    } else {
        action(f, qPrintable(control))->trigger();
    }
    clickLine(f, 0);
    QVERIFY(f.Settle());
    if (control == QLatin1String("select")) {
        QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
        QVERIFY(useControl(f, QStringLiteral("btnDial")));
    }
    const QByteArray verb = sent.left(sent.indexOf(' ') + 1);
    QCOMPARE(Commands(*f.Server, verb), QByteArrayList{sent});
}

QTEST_MAIN(TestDialSelect)
#include "tst_dialselect.moc"
