// The main window against a line server inside the test: start-up,
// connection attempts, the user list, and what the window leaves behind.
// Start-up goes on in the event loop after the constructor: the tests wait
// until the window has settled.

#include "Main.h"

#include "AboutForm.h"
#include "ErrorReport.h"
#include "Application.h"
#include "FormFixture.h"
#include "FormPlacement.h"
#include "IniProfile.h"
#include "ListBox.h"
#include "ProgressBar.h"
#include "ScriptedServer.h"
#include "TestFiles.h"
#include "Timer.h"
#include "Wave.h"
#include "settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// Start-up (the connection with its pauses, the remembered user) runs after
// the constructor; so does every handler started by a control.
bool Settled(const TMainForm &form, int ms = 10000)
{
    return QTest::qWaitFor([&] { return !form.Busy(); }, ms);
}

ScriptedServer::Handler Users(QByteArrayList names, QByteArray first = "USER")
{
    return [names, first, next = std::make_shared<int>(0)](const QByteArray &command) {
        if (command == "FIRSTUSER") {
            *next = 1;
            return ScriptedServer::reply(names.isEmpty() ? "END" : first + ' ' + names.first());
        }
        if (command == "NEXTUSER")
            return ScriptedServer::reply(*next < names.size() ? "USER " + names.at((*next)++) : QByteArray("END"));
        if (command.startsWith("CHANNELSTATUS"))
            return ScriptedServer::reply("CHANNELSTATUS 0 - R 0 TX 0 RX 0");
        return ScriptedServer::reply("OK");
    };
}

// Every reply a little late: later than the client waits on the socket
// itself, so that a run is still under way when the next request comes.
ScriptedServer::Handler Late(ScriptedServer::Handler handler)
{
    return [handler = std::move(handler)](const QByteArray &command) {
        ScriptedServer::Action action = handler(command);
        if (action.kind == ScriptedServer::Action::Reply)
            action.delayMs = 20;
        return action;
    };
}

QStringList Lines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupListsUsersSorted();
    void readyToShowBeforeConnected();
    void threeFailedAttempts();
    void opensAtThirdAttempt();
    void listingWithoutUserReply();
    void connectAskedTwiceRunsOnce_data();
    void connectAskedTwiceRunsOnce();
    void remembersUserIgnoringCase_data();
    void remembersUserIgnoringCase();
    void exitSendsDisconnectAndRemembers_data();
    void exitSendsDisconnectAndRemembers();
    void reconnectsByItself_data();
    void reconnectsByItself();
    void intervalZeroNeverRefreshes_data();
    void intervalZeroNeverRefreshes();
    void placementStoredAndRestored();
    void minimiseWithoutTrayKeepsTaskbarEntry();
    void playCue_data();
    void playCue();
    void helpAndAboutCommands();
    void windowIconFromTheme_data();
    void windowIconFromTheme();

private:
    void writeIni(const QByteArray &text);
    // The window, settled unless told otherwise.
    std::unique_ptr<TMainForm> makeForm(bool settle = true);
    template <class T>
    T *child(const TMainForm &form, const char *name)
    {
        return form.findChild<T *>(QString::fromLatin1(name));
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FSocket;
    QString FIni;
};

void TestMainForm::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FSocket = FDir->filePath(QStringLiteral("line.sock"));
    FIni = FDir->filePath(QStringLiteral("KORVALRC.INI"));
    writeIni("[Settings]\nPipename=" + QFile::encodeName(FSocket) + "\nIntervall=1000\nSound=0\n");
}

void TestMainForm::cleanup()
{
    FDir.reset();
}

void TestMainForm::writeIni(const QByteArray &text)
{
    QFile file(FIni);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

std::unique_ptr<TMainForm> TestMainForm::makeForm(bool settle)
{
    auto form = std::make_unique<TMainForm>(FDir->path());
    if (settle && !Settled(*form))
        QTest::qFail("the window's start-up did not end", __FILE__, __LINE__);
    return form;
}

void TestMainForm::startupListsUsersSorted()
{
    ScriptedServer server(FSocket, Users({"bob", "Alice", "carol", "al"}));
    auto form = makeForm();
    auto *list = child<QListWidget>(*form, "lstUsers");
    QCOMPARE(Lines(list), (QStringList{"al", "Alice", "bob", "carol"}));
    QVERIFY(list->isSortingEnabled());
    QCOMPARE(korval::SelectedIndex(list), -1);
    // Dial and Hangup wait for a user to be chosen.
    QVERIFY(!child<QPushButton>(*form, "btnDial")->isEnabled());
    QVERIFY(!child<QPushButton>(*form, "btnHangup")->isEnabled());
    list->setCurrentRow(1);
    QVERIFY(Settled(*form));
    QVERIFY(child<QPushButton>(*form, "btnDial")->isEnabled());
    QVERIFY(child<QPushButton>(*form, "btnHangup")->isEnabled());
    QVERIFY(form->timerRefresh->Enabled());
    QCOMPARE(form->timerRefresh->Interval(), 1000);
    QCOMPARE(server.connections(), 1);
    QCOMPARE(server.received().mid(0, 2), (QByteArrayList{"FIRSTUSER", "NEXTUSER"}));
}

void TestMainForm::readyToShowBeforeConnected()
{
    // The constructor returns at once: the window can be shown and paint
    // while a slow server lists its users.
    ScriptedServer server(FSocket, [](const QByteArray &command) {
        return ScriptedServer::reply(command == "FIRSTUSER" ? "USER alice" : "END", 300);
    });
    auto form = makeForm(false);
    QVERIFY(form->ReadyToShow());
    QVERIFY(form->Busy());
    auto *list = child<QListWidget>(*form, "lstUsers");
    QCOMPARE(Lines(list), QStringList{"Trying to connect...(0)"});
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(Settled(*form));
    QCOMPARE(Lines(list), QStringList{"alice"});
    QVERIFY(form->timerRefresh->Enabled());
}

void TestMainForm::threeFailedAttempts()
{
    auto form = makeForm(); // nobody listens at the socket
    auto *list = child<QListWidget>(*form, "lstUsers");
    QCOMPARE(Lines(list), (QStringList{"Trying to connect...(0)", "Trying to connect...(1)", "Trying to connect...(2)",
                                       "Error while connecting to KORVAL-Pipe", "(" + FSocket + ")"}));
    QVERIFY(!list->isSortingEnabled());
    QVERIFY(!child<QPushButton>(*form, "btnDial")->isEnabled());
    QVERIFY(!child<QPushButton>(*form, "btnHangup")->isEnabled());
    QVERIFY(!form->timerRefresh->Enabled());
    for (const char *name : {"lbUser0", "lbUser1"})
        QCOMPARE(child<QLabel>(*form, name)->text(), QStringLiteral("No User"));
    for (const char *name : {"lbTime0", "lbTime1"})
        QCOMPARE(child<QLabel>(*form, name)->text(), QStringLiteral("00:00:00"));
    for (const char *name : {"lbSent0", "lbReceived0", "lbSent1", "lbReceived1"})
        QCOMPARE(child<QLabel>(*form, name)->text(), QStringLiteral("0"));
    // In the locale's figures, as the live rates are.
    for (const char *name : {"lbTXcps0", "lbRXcps0", "lbTXcps1", "lbRXcps1"})
        QCOMPARE(child<QLabel>(*form, name)->text(), QLocale().toString(0.0, 'f', 2));
    for (const char *name : {"pbTXcps0", "pbRXcps0", "pbTXcps1", "pbRXcps1"})
        QCOMPARE(child<korval::TProgressBar>(*form, name)->Position(), 0);
    for (const char *name : {"Panel1", "Panel2"})
        QCOMPARE(child<QFrame>(*form, name)->palette().color(QPalette::Window), QColor(192, 192, 192));
}

void TestMainForm::opensAtThirdAttempt()
{
    // The pauses between attempts wait in the event loop: a timer due in
    // the pause after the second attempt sees the attempts so far and starts
    // the server just in time for the third.
    std::unique_ptr<ScriptedServer> server;
    QStringList linesWhenServerCame;
    auto form = makeForm(false);
    QTimer::singleShot(750, form.get(), [&] {
        server = std::make_unique<ScriptedServer>(FSocket, Users({"alice"}));
        linesWhenServerCame = Lines(child<QListWidget>(*form, "lstUsers"));
    });
    QVERIFY(Settled(*form));
    QVERIFY(server);
    QCOMPARE(linesWhenServerCame, (QStringList{"Trying to connect...(0)", "Trying to connect...(1)"}));
    QCOMPARE(Lines(child<QListWidget>(*form, "lstUsers")), QStringList{"alice"});
    QCOMPARE(server->connections(), 1);
}

void TestMainForm::listingWithoutUserReply()
{
    ScriptedServer server(FSocket, Users({"alice"}, "ERROR"));
    auto form = makeForm();
    auto *list = child<QListWidget>(*form, "lstUsers");
    QCOMPARE(Lines(list), QStringList{"Trying to connect...(0)"});
    QVERIFY(list->isSortingEnabled());
    QVERIFY(form->timerRefresh->Enabled());
    // The line left is no user: nothing to dial or hang up.
    QVERIFY(!child<QPushButton>(*form, "btnDial")->isEnabled());
    QVERIFY(!child<QPushButton>(*form, "btnHangup")->isEnabled());
}

void TestMainForm::connectAskedTwiceRunsOnce_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("server answers") << true << QStringList{"alice", "bob"};
    QTest::newRow("server gone") << false << QStringList{};
}

void TestMainForm::connectAskedTwiceRunsOnce()
{
    // Asked for while one runs, a connection joins the run under way: one
    // connection to the server, one list, the same result for both.
    QFETCH(bool, serverUp);
    QFETCH(QStringList, lines);
    auto server = std::make_unique<ScriptedServer>(FSocket, Users({"bob", "alice"}));
    auto form = makeForm();
    server->setHandler(Late(Users({"bob", "alice"})));
    if (!serverUp) {
        server.reset();
        lines = QStringList{"Trying to connect...(0)", "Trying to connect...(1)", "Trying to connect...(2)",
                            "Error while connecting to KORVAL-Pipe", "(" + FSocket + ")"};
    }
    QCoro::Task<bool> first = form->ConnectToServer();
    QCoro::Task<bool> second = form->ConnectToServer();
    const std::optional<bool> firstConnected = Finish(std::move(first));
    const std::optional<bool> secondConnected = Finish(std::move(second));
    QVERIFY(firstConnected && secondConnected);
    QCOMPARE(*firstConnected, serverUp);
    QCOMPARE(*secondConnected, serverUp);
    QCOMPARE(Lines(child<QListWidget>(*form, "lstUsers")), lines);
    QCOMPARE(form->timerRefresh->Enabled(), serverUp);
    if (serverUp) {
        QCOMPARE(server->connections(), 2); // start-up's and one more
        const QByteArrayList received = server->received();
        QCOMPARE(std::count(received.begin(), received.end(), QByteArray("FIRSTUSER")), 2);
    }
    // Once ended, the next request makes a run of its own.
    const std::optional<bool> again = Finish(form->ConnectToServer());
    QVERIFY(again == serverUp);
    if (serverUp)
        QCOMPARE(server->connections(), 3);
}

void TestMainForm::remembersUserIgnoringCase_data()
{
    QTest::addColumn<QByteArray>("remembered");
    QTest::addColumn<QString>("selected"); // empty: no selection

    QTest::newRow("exact, first line") << QByteArray("Alice") << QStringLiteral("Alice");
    QTest::newRow("other case") << QByteArray("BOB") << QStringLiteral("bob");
    QTest::newRow("not listed") << QByteArray("mallory") << QString();
    QTest::newRow("none stored") << QByteArray() << QString();
}

void TestMainForm::remembersUserIgnoringCase()
{
    QFETCH(QByteArray, remembered);
    QFETCH(QString, selected);
    if (!remembered.isEmpty())
        korval::TIniFile(FIni).WriteString("LastUser", "LastUser", remembered);
    ScriptedServer server(FSocket, Users({"carol", "bob", "Alice"}));
    auto form = makeForm();
    auto *list = child<QListWidget>(*form, "lstUsers");
    const int row = korval::SelectedIndex(list);
    QCOMPARE(row >= 0 ? list->item(row)->text() : QString(), selected);
}

void TestMainForm::exitSendsDisconnectAndRemembers_data()
{
    QTest::addColumn<bool>("closeBox"); // else Program, Exit
    QTest::addColumn<int>("selectRow"); // -1: nothing selected
    QTest::addColumn<QByteArray>("disconnect");
    QTest::addColumn<QByteArray>("remembered");
    QTest::addColumn<QByteArray>("visible"); // the stored placement's "Visible"

    // The close box stores the placement as the window closes, Exit as it
    // is destroyed; the rest is the same way out.
    QTest::newRow("Exit, selected") << false << 1 << QByteArray("DISCONNECT J\xf6rg") << QByteArray("J\xf6rg")
                                    << QByteArray("1");
    QTest::newRow("Exit, none selected") << false << -1 << QByteArray() << QByteArray("earlier") << QByteArray("1");
    QTest::newRow("close box, selected") << true << 1 << QByteArray("DISCONNECT J\xf6rg") << QByteArray("J\xf6rg")
                                         << QByteArray("0");
    QTest::newRow("close box, none selected") << true << -1 << QByteArray() << QByteArray("earlier")
                                              << QByteArray("0");
}

void TestMainForm::exitSendsDisconnectAndRemembers()
{
    QFETCH(bool, closeBox);
    QFETCH(int, selectRow);
    QFETCH(QByteArray, disconnect);
    QFETCH(QByteArray, remembered);
    korval::TIniFile(FIni).WriteString("LastUser", "LastUser", "earlier");
    // A name that is no UTF-8 goes back to the server and the file unchanged.
    ScriptedServer server(FSocket, Users({"alice", "J\xf6rg"}));
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->move(37, 41);
    QTRY_COMPARE(form->frameGeometry().topLeft(), QPoint(37, 41));
    if (selectRow >= 0)
        child<QListWidget>(*form, "lstUsers")->setCurrentRow(selectRow);
    QVERIFY(Settled(*form));
    if (closeBox)
        form->windowHandle()->close(); // as the window system asks
    else
        child<QAction>(*form, "miExit")->trigger();
    QVERIFY(form->Closing());
    QVERIFY(korval::Application().Terminated());
    form.reset();

    const QByteArrayList received = server.received();
    QCOMPARE(received.contains(disconnect), !disconnect.isEmpty());
    QCOMPARE(std::count_if(received.begin(), received.end(), [](const QByteArray &c) { return c.startsWith("DISCONNECT"); }),
             disconnect.isEmpty() ? 0 : 1);
    const korval::TIniFile ini(FIni);
    QCOMPARE(ini.ReadString("LastUser", "LastUser", ""), remembered);
    QTEST(ini.ReadString("TMainForm", "Visible", ""), "visible");
    QVERIFY(ini.ReadString("TMainForm", "NormPos", "").startsWith("37,41,"));
    QCOMPARE(Settings, nullptr);
}

void TestMainForm::reconnectsByItself_data()
{
    QTest::addColumn<QByteArray>("setting"); // a [Settings] line, or none
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("by default, every 10 s") << QByteArray() << true;
    QTest::newRow("ReconnectSeconds=0: never") << QByteArray("ReconnectSeconds=0\n") << false;
}

void TestMainForm::reconnectsByItself()
{
    // The server stops and comes back on the same path: in the no-server
    // look the window tries again by itself, and lists the users, without
    // a word from the user and without an error box.
    QFETCH(QByteArray, setting);
    QFETCH(bool, reconnects);
    QStringList reports;
    const korval::TErrorSink previous = korval::SetErrorSink([&](const QString &text) { reports << text; });
    FormFixture f(setting);
    QCOMPARE(f.List()->count(), 3);
    f.StopServer();
    QVERIFY(Finish(f.Form->ConnectToServer()) == false);
    QVERIFY(!f.Child<QPushButton>("btnDial")->isEnabled());
    f.StartServer();
    QElapsedTimer clock;
    clock.start();
    if (reconnects) {
        QVERIFY(QTest::qWaitFor([&] { return f.List()->count() == 3 && f.List()->item(0)->text() == "alice"; }, 15000));
        QVERIFY2(clock.elapsed() <= 15000, "not listed again within 15 s");
        f.List()->setCurrentRow(0);
        QVERIFY(f.Settle());
        QVERIFY(f.Child<QPushButton>("btnDial")->isEnabled());
        QCOMPARE(f.Server->connections(), 1);
    } else {
        QTest::qWait(11000);
        QCOMPARE(f.Server->connections(), 0);
        QCOMPARE(f.List()->count(), 5); // the attempts, the error line and the pipe
    }
    korval::SetErrorSink(previous);
    QCOMPARE(reports, QStringList());
}

void TestMainForm::intervalZeroNeverRefreshes_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::newRow("zero") << QByteArray("0");
    QTest::newRow("negative") << QByteArray("-5");
}

void TestMainForm::intervalZeroNeverRefreshes()
{
    QFETCH(QByteArray, interval);
    writeIni("[Settings]\nPipename=" + QFile::encodeName(FSocket) + "\nIntervall=" + interval + "\n");
    ScriptedServer server(FSocket, Users({"alice"}));
    auto form = makeForm();
    QVERIFY(form->timerRefresh->Enabled());
    QVERIFY(!form->timerRefresh->IsRunning());
    QTest::qWait(200);
    for (const QByteArray &command : server.received())
        QVERIFY(!command.startsWith("CHANNELSTATUS"));
}

void TestMainForm::placementStoredAndRestored()
{
    {
        auto form = makeForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->move(37, 41);
        QTest::qWait(50);
    } // destroyed: the placement goes into the file
    const korval::TIniFile ini(FIni);
    QCOMPARE(ini.ReadString("TMainForm", "Visible", ""), QByteArray("1"));
    QCOMPARE(ini.ReadString("TMainForm", "ShowCmd", ""), QByteArray("1"));
    QVERIFY(ini.ReadString("TMainForm", "NormPos", "").startsWith("37,41,"));

    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->frameGeometry().topLeft(), QPoint(37, 41));
    // The settings written by the window and the placement share the file.
    QCOMPARE(ini.ReadString("Settings", "Pipename", ""), QFile::encodeName(FSocket));
}

void TestMainForm::minimiseWithoutTrayKeepsTaskbarEntry()
{
    // Offscreen there is no notification area: minimising must not hide the
    // window, or nothing would bring it back.
    QVERIFY(!korval::TTrayIcon::IsAvailable());
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->showMinimized();
    QTest::qWait(50);
    QVERIFY(form->isVisible());
    QVERIFY(form->isMinimized());
}


void TestMainForm::playCue_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QStringList>("played");

    QTest::newRow("sound on") << true << QStringLiteral("Green.Wav") << QStringList{"green"};
    QTest::newRow("sound off") << false << QStringLiteral("Green.Wav") << QStringList{};
    QTest::newRow("file missing") << true << QStringLiteral("Red.Wav") << QStringList{};
}

void TestMainForm::playCue()
{
    QFETCH(bool, sound);
    QFETCH(QString, cue);
    // The user's cue file, named in another letter case, in the current folder.
    QFile wav(FDir->filePath(QStringLiteral("green.wav")));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    wav.write("RIFF");
    wav.close();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(FDir->path());

    auto form = makeForm();
    QStringList played;
    form->Wave1->SetBackend(std::make_unique<RecordingBackend>(played));
    Settings->Sound = sound;
    form->PlayCue(cue);
    QDir::setCurrent(previous);

    QCOMPARE(form->Wave1->WaveName(), cue); // named even when nothing plays
    QTEST(played, "played");
}

void TestMainForm::helpAndAboutCommands()
{
    auto form = makeForm();
    // Help, Contents: the help window, once the program has named its help file.
    korval::Application().SetHelpFile(QStringLiteral("KORVALREMOTE.HLP"));
    form->findChild<QAction *>(QStringLiteral("miContents"))->trigger();
    const auto helpWindows = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->isVisible() && w->findChild<QTextBrowser *>() != nullptr;
        return n;
    };
    QCOMPARE(helpWindows(), 1);
    korval::Application().HelpQuit();
    korval::Application().SetHelpFile(QString());
    QCOMPARE(helpWindows(), 0);

    // Help, About: a box modal to the window only, so the tray icon stays
    // usable; the command returns at once. A fresh box each time, with the
    // same text, gone once closed.
    const auto aboutBoxes = [] {
        QList<TfrmAbout *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *about = qobject_cast<TfrmAbout *>(w))
                boxes << about;
        return boxes;
    };
    QStringList versions;
    for (int i = 0; i < 2; ++i) {
        form->findChild<QAction *>(QStringLiteral("About1"))->trigger();
        const QList<TfrmAbout *> boxes = aboutBoxes();
        QCOMPARE(boxes.size(), 1);
        TfrmAbout *about = boxes.first();
        QVERIFY(about->isVisible());
        QCOMPARE(about->parentWidget(), form.get());
        QCOMPARE(about->windowModality(), Qt::WindowModal);
        versions << about->findChild<QLabel *>(QStringLiteral("vLabel"))->text();
        about->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        QTRY_VERIFY(aboutBoxes().isEmpty());
    }
    QVERIFY(versions.first().startsWith(QStringLiteral("Version ")));
    QCOMPARE(versions.last(), versions.first());
}

void TestMainForm::windowIconFromTheme_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("the desktop's theme has the icon") << true;
    QTest::newRow("no theme icon: the built-in pictures") << false;
}

void TestMainForm::windowIconFromTheme()
{
    QFETCH(bool, installed);
    // An icon theme of the test's own, with the program's icon in one colour
    // no built-in picture has.
    QTemporaryDir icons;
    QVERIFY(QDir().mkpath(icons.filePath(QStringLiteral("hicolor/32x32/apps"))));
    testfiles::Put(icons.filePath(QStringLiteral("hicolor/index.theme")),
                   "[Icon Theme]\nName=hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    const QColor themed(12, 34, 56);
    if (installed) {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(themed);
        QVERIFY(picture.save(icons.filePath(QStringLiteral("hicolor/32x32/apps/org.example.KorvalRemote.png"))));
    }
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    ScriptedServer server(FSocket, Users({"alice"}));
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const auto shown = [&] { return form->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16); };
    if (installed)
        QTRY_COMPARE(shown(), themed);
    else {
        QTest::qWait(200);
        QVERIFY(shown() != themed);
        QVERIFY(!form->windowIcon().isNull());
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
