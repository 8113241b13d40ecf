// Dial, hang-up and the selection of a user, from the window and from the
// tray menu.

#include "FormFixture.h"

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
    void selectEntryAfterListShrank();
    void trayDialAfterFailedConnectionRetries();

private:
    static QMenu *popTray(const FormFixture &f) { return f.Child<QMenu>("popTray"); }
    static QMenu *miSelect(const FormFixture &f) { return f.Child<QMenu>("miSelect"); }
    static QAction *action(const FormFixture &f, const char *name) { return f.Child<QAction>(name); }
    static void openTrayMenu(const FormFixture &f) { emit popTray(f)->aboutToShow(); }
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
    if (auto *button = f.Form->findChild<QPushButton *>(control))
        button->click();
    else
        f.Form->findChild<QAction *>(control)->trigger();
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
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));

    if (auto *button = f.Form->findChild<QPushButton *>(control))
        button->click();
    else
        f.Form->findChild<QAction *>(control)->trigger();

    QCOMPARE(Commands(*f.Server, command.left(command.indexOf(' '))), QByteArrayList{command});
    QCOMPARE(f.Server->connections(), connections);
    if (connections == 2) {
        // The list was refilled and lost its selection; the tray still names bob.
        QCOMPARE(list->count(), 3);
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
        QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("&Hangup bob"));
    }
}

void TestDialSelect::clickNamesUserInTrayMenu()
{
    FormFixture f;
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial  [No User]"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("&Hangup  [No User]"));
    QListWidget *list = f.List();
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("&Hangup alice"));
    // A keyboard selection counts as well.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("&Hangup bob"));
}

void TestDialSelect::remembererdUserNamedAtStart()
{
    FormFixture f({}, true, "\n[LastUser]\nLastUser=CAROL\n");
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));
    QCOMPARE(action(f, "miHangup")->text(), QStringLiteral("&Hangup carol"));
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
        QCOMPARE(entries[i]->data().toInt(), i);
    }
    entries[2]->trigger();
    QCOMPARE(f.List()->currentRow(), 2);
    QVERIFY(f.List()->currentItem()->isSelected());
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial carol"));

    // Every opening builds the entries afresh, and the old ones are gone.
    const QPointer<QAction> old = entries[0];
    f.SetUsers({"dave", "erin"});
    f.Form->ConnectToServer();
    openTrayMenu(f);
    QVERIFY(old.isNull());
    QCOMPARE(miSelect(f)->actions().size(), f.List()->count());
    QCOMPARE(miSelect(f)->actions().first()->text(), QStringLiteral("dave"));
}

void TestDialSelect::selectEntryAfterListShrank()
{
    FormFixture f;
    openTrayMenu(f);
    QAction *third = miSelect(f)->actions().at(2);
    QAction *first = miSelect(f)->actions().at(0);
    QTest::mouseClick(f.List()->viewport(), Qt::LeftButton, {}, f.List()->visualItemRect(f.List()->item(1)).center());
    // A reconnect shortens the list between the opening and the choice.
    f.SetUsers({"zoe"});
    f.Form->ConnectToServer();
    third->trigger();
    QVERIFY(f.List()->selectedItems().isEmpty());
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial bob"));
    // An index that still exists selects what stands there now.
    first->trigger();
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial zoe"));
}

void TestDialSelect::trayDialAfterFailedConnectionRetries()
{
    FormFixture f;
    f.Server.reset(); // the server goes away
    f.Form->ConnectToServer();
    QVERIFY(!f.Child<QPushButton>("btnDial")->isEnabled());
    QCOMPARE(f.List()->count(), 5);
    // The tray items stay usable: an error line selected and dialled leads
    // straight to a new connection attempt.
    f.List()->setCurrentRow(3);
    QCOMPARE(action(f, "miDial")->text(), QStringLiteral("&Dial Error while connecting to KORVAL-Pipe"));
    f.Server = std::make_unique<ScriptedServer>(f.Path(QStringLiteral("line.sock")),
                                                [](const QByteArray &c) {
                                                    return ScriptedServer::reply(c == "FIRSTUSER" ? "USER alice" : "END");
                                                });
    action(f, "miDial")->trigger();
    QCOMPARE(f.Server->connections(), 1);
    QVERIFY(f.Server->received().startsWith("FIRSTUSER")); // nothing was dialled on the closed pipe
    QCOMPARE(f.List()->count(), 1);
    QVERIFY(f.Child<QPushButton>("btnDial")->isEnabled());
}

QTEST_MAIN(TestDialSelect)
#include "tst_dialselect.moc"
