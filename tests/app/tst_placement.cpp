// Where the program's windows open under a real window manager (openbox on
// KORVAL_TEST_WM_DISPLAY, frames and all): the main window opens where it
// was left, start after start; a stored place on no screen opens on the
// screen; every window fits the screen, scaled up too; the main window
// cannot be maximised. And on Wayland the stored place is kept as it was.
//
// Geometry is read from the X server (xwininfo, xprop), in its pixels: the
// program's own view of it is what is under test.
//
// The windows at a given scale run in a child process of this test (the
// scale is fixed when the application starts): the test starts itself again
// with KORVAL_PLACEMENT_CHILD set, and that run checks them.

#include "Main.h"

#include "AboutForm.h"
#include "Application.h"
#include "Desktop.h"
#include "ErrorReport.h"
#include "HistoryForm.h"
#include "IniProfile.h"
#include "LineSim.h"
#include "ScriptedServer.h"
#include "SettingsForm.h"
#include "TestFiles.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <optional>

namespace {

QString WmDisplay()
{
    return qEnvironmentVariable("KORVAL_TEST_WM_DISPLAY");
}

QList<int> Numbers(const QByteArray &text)
{
    QList<int> numbers;
    const QRegularExpression number(QStringLiteral("-?\\d+"));
    for (auto it = number.globalMatch(QString::fromLatin1(text)); it.hasNext();)
        numbers << it.next().captured().toInt();
    return numbers;
}

// A window as the X server has it: its client area and its frame, whose
// margins the window manager announces. Nothing until it is framed.
struct TXWindow
{
    QRect Client;
    QRect Frame;
    QByteArray AllowedActions;
    QByteArray NormalHints;
};

std::optional<TXWindow> XWindow(const QString &id, const QString &display)
{
    const QByteArray info = desktop::RunOn(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const QRegularExpression field(QStringLiteral("(Absolute upper-left X|Absolute upper-left Y|Width|Height):\\s+(-?\\d+)"));
    QMap<QString, int> values;
    for (auto it = field.globalMatch(QString::fromLatin1(info)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values.insert(m.captured(1), m.captured(2).toInt());
    }
    if (values.size() != 4)
        return std::nullopt;
    const QByteArray props =
        desktop::RunOn(display, QStringLiteral("xprop"),
                       {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS"),
                        QStringLiteral("_NET_WM_ALLOWED_ACTIONS"), QStringLiteral("WM_NORMAL_HINTS")});
    const int extents = props.indexOf("_NET_FRAME_EXTENTS(CARDINAL) =");
    if (extents < 0)
        return std::nullopt;
    const QList<int> e = Numbers(props.mid(extents + 30, props.indexOf('\n', extents) - extents - 30));
    if (e.size() != 4)
        return std::nullopt;
    TXWindow w;
    w.Client = QRect(values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]);
    w.Frame = w.Client.marginsAdded(QMargins(e[0], e[2], e[1], e[3]));
    const int actions = props.indexOf("_NET_WM_ALLOWED_ACTIONS");
    w.AllowedActions = props.mid(actions, props.indexOf('\n', actions) - actions);
    w.NormalHints = props.mid(props.indexOf("WM_NORMAL_HINTS"));
    return w;
}

// The window once it has stopped moving: the same frame for half a second.
std::optional<TXWindow> SettledXWindow(const QString &id, const QString &display)
{
    std::optional<TXWindow> last;
    int steady = 0;
    for (int i = 0; i < 100 && steady < 5; ++i) {
        QTest::qWait(100);
        const std::optional<TXWindow> now = XWindow(id, display);
        steady = now && last && now->Frame == last->Frame ? steady + 1 : 0;
        last = now;
    }
    return steady == 5 ? last : std::nullopt;
}

// The area windows may take: the window manager's work area.
QRect WorkArea(const QString &display)
{
    const QByteArray root = desktop::RunOn(display, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QList<int> n = Numbers(root.mid(root.indexOf('=') + 1));
    return n.size() >= 4 ? QRect(n[0], n[1], n[2], n[3]) : QRect();
}

QString Describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool EndProgram(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    if (program.waitForFinished(10000))
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    program.kill();
    program.waitForFinished(5000);
    return false;
}


} // namespace

// The built program, started as a user starts it, beside its own settings.
class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsKeepThePlace_data();
    void startsKeepThePlace();
    void placeOnNoScreenOpensOnIt_data();
    void placeOnNoScreenOpensOnIt();
    void noMaximise_data();
    void noMaximise();
    void everyWindowFits_data();
    void everyWindowFits();
    void waylandKeepsTheStoredPlace();

private:
    QString ini() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }
    // Starts the program on the window manager's display and gives its
    // window once settled; nothing (and a failure) when it does not show.
    std::optional<TXWindow> start(QProcess &program, const QStringList &env);

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<LineSim> FSim;
    QString FProgram;
};

void TestPlacement::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FSim = std::make_unique<LineSim>(FDir->path());
    FSim->enableLog();
    QVERIFY2(FSim->start({QStringLiteral("--users"), QStringLiteral("alice,bob")}), qPrintable(FSim->error()));
    // The program keeps its settings beside itself: a copy of its own.
    FProgram = FDir->filePath(QStringLiteral("KORVALRemote"));
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FProgram));
    testfiles::Put(ini(), "[Settings]\nPipename=" + FSim->nativeSocketPath() + "\nIntervall=500\nSound=0\n\n");
}

void TestPlacement::cleanup()
{
    FSim.reset();
    FDir.reset();
}

std::optional<TXWindow> TestPlacement::start(QProcess &program, const QStringList &env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), WmDisplay());
    for (const QString &pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(FDir->path());
    program.start(FProgram, {});
    if (!program.waitForStarted(5000)) {
        QTest::qFail("the program did not start", __FILE__, __LINE__);
        return std::nullopt;
    }
    QString id;
    const bool shown = QTest::qWaitFor([&] {
        const QByteArray found =
            desktop::RunOn(WmDisplay(), QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral("^KORVAL Remote Control$")});
        id = QString::fromLatin1(found.trimmed().split('\n').value(0));
        return !id.isEmpty();
    }, 15000);
    if (!shown) {
        QTest::qFail(qPrintable(QStringLiteral("no window: ") + QString::fromLocal8Bit(program.readAllStandardError())),
                     __FILE__, __LINE__);
        return std::nullopt;
    }
    const std::optional<TXWindow> window = SettledXWindow(id, WmDisplay());
    if (!window)
        QTest::qFail("the window was not framed, or did not stop moving", __FILE__, __LINE__);
    return window;
}

void TestPlacement::startsKeepThePlace_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<qreal>("scale");
    QTest::newRow("unscaled") << QStringList() << 1.0;
    QTest::newRow("scale 2") << QStringList{QStringLiteral("QT_SCALE_FACTOR=2")} << 2.0;
    // Qt scales the whole window by the logical resolution, 144 / 96.
    QTest::newRow("144 dpi fonts") << QStringList{QStringLiteral("QT_FONT_DPI=144")} << 1.5;
}

void TestPlacement::startsKeepThePlace()
{
    WM_DISPLAY_REQUIRED();
    QFETCH(QStringList, env);
    QFETCH(qreal, scale);
    // Stored by an earlier start: the frame's rectangle, in the program's
    // (scaled) pixels. Its size is not the window's: a fixed size stays.
    const QPoint stored(150, 70);
    korval::TIniFile(ini()).WriteString("TMainForm", "NormPos", "150,70,250,170");
    std::optional<QRect> first;
    for (int run = 1; run <= 3; ++run) {
        QProcess program;
        const std::optional<TXWindow> window = start(program, env);
        if (!window)
            return;
        QVERIFY2(EndProgram(program), program.readAllStandardError().constData());
        if (!first)
            first = window->Frame;
        QVERIFY2(window->Frame == *first, qPrintable(QStringLiteral("start %1: the frame is at %2, first at %3")
                                                         .arg(run).arg(Describe(window->Frame), Describe(*first))));
        // Where stored; scaled, a frame edge may be a program pixel off.
        const QPoint off = window->Frame.topLeft() - stored * scale;
        QVERIFY2(qAbs(off.x()) <= scale && qAbs(off.y()) <= scale,
                 qPrintable(QStringLiteral("start %1: the frame is at %2, stored at %3,%4")
                                .arg(run).arg(Describe(window->Frame)).arg(stored.x()).arg(stored.y())));
        // What it stores is where it opened, and the frame it had.
        const QList<int> normPos = Numbers(korval::TIniFile(ini()).ReadString("TMainForm", "NormPos", ""));
        QCOMPARE(normPos.size(), 4);
        QCOMPARE(QPoint(normPos[0], normPos[1]), stored);
        const QSize size = QSize(normPos[2] - normPos[0], normPos[3] - normPos[1]) * scale - window->Frame.size();
        QVERIFY2(qAbs(size.width()) <= 2 * scale && qAbs(size.height()) <= 2 * scale,
                 qPrintable(QStringLiteral("start %1: stored %2 x %3 for a frame of %4")
                                .arg(run).arg(normPos[2] - normPos[0]).arg(normPos[3] - normPos[1])
                                .arg(Describe(window->Frame))));
    }
}

void TestPlacement::placeOnNoScreenOpensOnIt_data()
{
    QTest::addColumn<QByteArray>("normPos");
    QTest::newRow("beyond the bottom right") << QByteArray("3000,2000,3434,2246");
    QTest::newRow("beyond the top left") << QByteArray("-3000,-2000,-2566,-1754");
    QTest::newRow("a damaged rectangle") << QByteArray("10,20,5,abc");
}

void TestPlacement::placeOnNoScreenOpensOnIt()
{
    WM_DISPLAY_REQUIRED();
    QFETCH(QByteArray, normPos);
    korval::TIniFile(ini()).WriteString("TMainForm", "NormPos", normPos);
    QProcess program;
    const std::optional<TXWindow> window = start(program, {});
    if (!window)
        return;
    QVERIFY(EndProgram(program));
    // Centred on the primary screen, frame and all.
    const QRect area = WorkArea(WmDisplay());
    QVERIFY(!area.isEmpty());
    QVERIFY2(area.contains(window->Frame), qPrintable(Describe(window->Frame)));
    const QPoint off = window->Frame.center() - area.center();
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(Describe(window->Frame)));
}

void TestPlacement::noMaximise_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::newRow("unscaled") << QStringList();
    QTest::newRow("scale 2") << QStringList{QStringLiteral("QT_SCALE_FACTOR=2")};
}

void TestPlacement::noMaximise()
{
    WM_DISPLAY_REQUIRED();
    QFETCH(QStringList, env);
    QProcess program;
    const std::optional<TXWindow> window = start(program, env);
    if (!window)
        return;
    QVERIFY(EndProgram(program));
    QVERIFY2(window->AllowedActions.contains("_NET_WM_ACTION_MINIMIZE"), window->AllowedActions.constData());
    QVERIFY2(!window->AllowedActions.contains("MAXIMIZE"), window->AllowedActions.constData());
    QVERIFY2(!window->AllowedActions.contains("_NET_WM_ACTION_RESIZE"), window->AllowedActions.constData());
    // Why the window manager allows neither: the smallest and the largest
    // size are the same.
    const QList<int> min = Numbers(window->NormalHints.mid(window->NormalHints.indexOf("minimum size:")).split('\n')[0]);
    const QList<int> max = Numbers(window->NormalHints.mid(window->NormalHints.indexOf("maximum size:")).split('\n')[0]);
    QCOMPARE(min.size(), 2);
    QCOMPARE(min, max);
}

void TestPlacement::everyWindowFits_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::newRow("unscaled") << QStringList();
    QTest::newRow("scale 2") << QStringList{QStringLiteral("QT_SCALE_FACTOR=2")};
    QTest::newRow("144 dpi fonts") << QStringList{QStringLiteral("QT_FONT_DPI=144")};
}

void TestPlacement::everyWindowFits()
{
    WM_DISPLAY_REQUIRED();
    QFETCH(QStringList, env);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORVAL_PLACEMENT_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), WmDisplay());
    for (const QString &pair : env)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished();
        QFAIL("the windows' run did not end");
    }
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

void TestPlacement::waylandKeepsTheStoredPlace()
{
    if (qEnvironmentVariableIsEmpty("KORVAL_TEST_WAYLAND_DISPLAY")) {
        if (qgetenv("CI") == "true")
            QFAIL("CI provides a Wayland compositor, but KORVAL_TEST_WAYLAND_DISPLAY is not set");
        QSKIP("needs a Wayland compositor: set KORVAL_TEST_WAYLAND_RUNTIME and KORVAL_TEST_WAYLAND_DISPLAY");
    }
    // Where the window is cannot be learnt there: nothing may take the
    // place of what an X session stored.
    const korval::TIniFile file(ini());
    file.WriteString("TMainForm", "NormPos(3000x2000)", "123,45,557,291");
    file.WriteString("TMainForm", "NormPos", "321,54,755,300");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("KORVAL_TEST_WAYLAND_RUNTIME"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("KORVAL_TEST_WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(FDir->path());
    program.start(FProgram, {});
    QVERIFY(program.waitForStarted(5000));
    // Listed: the window is up.
    QVERIFY2(FSim->waitForLog("recv 1 NEXTUSER", 15000), program.readAllStandardError().constData());
    QVERIFY2(EndProgram(program), program.readAllStandardError().constData());

    // Each entry keeps its place, with the window's size; the entry for the
    // compositor's screen size, new, takes the place the window opened from.
    const QByteArray text = testfiles::Read(ini());
    const QRegularExpression entry(QStringLiteral("^NormPos(\\(\\d+x\\d+\\))?=(.*)$"),
                                   QRegularExpression::MultilineOption);
    int entries = 0;
    for (auto it = entry.globalMatch(QString::fromLatin1(text)); it.hasNext(); ++entries) {
        const QRegularExpressionMatch m = it.next();
        const QString expected = m.captured(1) == QLatin1String("(3000x2000)") ? QStringLiteral("123,45,557,291")
                                                                              : QStringLiteral("321,54,");
        QVERIFY2(m.captured(2).startsWith(expected), text.constData());
    }
    QCOMPARE(entries, 3);
}

// The windows of one process at the scale it was started with: main,
// History, Help, Settings, About and an error box each open within the work
// area, title bar included.
class TestWindowsFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fits_data();
    void fits();
    void historyKeepsItsFrame();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<ScriptedServer> FServer;
    std::unique_ptr<TMainForm> FForm;
};

void TestWindowsFit::initTestCase()
{
    korval::Application().SetHelpFile(QStringLiteral("KORVALREMOTE.HLP"));
}

void TestWindowsFit::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    const QString socket = FDir->filePath(QStringLiteral("line.sock"));
    FServer = std::make_unique<ScriptedServer>(socket, [](const QByteArray &c) {
        return ScriptedServer::reply(c == "FIRSTUSER" ? "USER alice" : "END");
    });
    const korval::TIniFile ini(FDir->filePath(QStringLiteral("KORVALRC.INI")));
    ini.WriteString("Settings", "Pipename", QFile::encodeName(socket));
    ini.WriteString("Settings", "Intervall", "0");
    // Read once, when the window is made: a History window stored larger
    // than any screen here, or at a place of its own.
    const bool keeps = QTest::currentTestFunction() == QByteArrayLiteral("historyKeepsItsFrame");
    ini.WriteString("THistoryForm", "NormPos", keeps ? "40,30,540,390" : "-50,-40,2950,2460");
    FForm = std::make_unique<TMainForm>(FDir->path());
    QVERIFY(QTest::qWaitFor([this] { return !FForm->Busy(); }, 10000));
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void TestWindowsFit::cleanup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    korval::Application().HelpQuit();
    QTest::qWait(50);
    FForm.reset();
    FServer.reset();
    FDir.reset();
}

void TestWindowsFit::fits_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main") << QStringLiteral("main");
    QTest::newRow("History") << QStringLiteral("history");
    QTest::newRow("Help") << QStringLiteral("help");
    QTest::newRow("Settings") << QStringLiteral("settings");
    QTest::newRow("About") << QStringLiteral("about");
    QTest::newRow("error box") << QStringLiteral("error");
}

void TestWindowsFit::fits()
{
    QFETCH(QString, window);
    QWidget *shown = nullptr;
    if (window == QLatin1String("main")) {
        shown = FForm.get();
    } else if (window == QLatin1String("history")) {
        FForm->miHistoryClick(nullptr);
        shown = FForm->findChild<korval::THistoryForm *>();
    } else if (window == QLatin1String("help")) {
        FForm->miContentsClick(nullptr);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("helpWindow"))
                shown = w;
    } else if (window == QLatin1String("settings")) {
        FForm->miSettingsClick(nullptr);
        shown = FForm->findChild<TfrmSettings *>();
    } else if (window == QLatin1String("about")) {
        FForm->About1Click(nullptr);
        shown = FForm->findChild<TfrmAbout *>();
    }
    const QString display = WmDisplay();
    std::optional<TXWindow> x;
    if (window == QLatin1String("error")) {
        // The box is modal: it is measured from within its own loop, then
        // closed, which lets the report return.
        const auto box = [] {
            for (QWidget *w : QApplication::allWidgets())
                if (auto *found = qobject_cast<QMessageBox *>(w); found && found->isVisible())
                    return found;
            return static_cast<QMessageBox *>(nullptr);
        };
        bool opened = false;
        QTimer look;
        look.setInterval(50);
        connect(&look, &QTimer::timeout, this, [&] {
            QMessageBox *shownBox = box();
            if (!shownBox)
                return;
            look.stop();
            opened = true;
            if (QTest::qWaitForWindowExposed(shownBox))
                x = SettledXWindow(QString::number(shownBox->winId()), display);
            shownBox->accept();
        });
        look.start();
        // From the event loop, as an error reaches it.
        QTimer::singleShot(0, [] {
            korval::ReportError(QStringLiteral("Cannot write the settings to /home/someone/.config/korval/KORVALRC.INI: "
                                               "Permission denied"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(!look.isActive(), 20000);
        QVERIFY2(opened, "the error box did not open");
    } else {
        QVERIFY2(shown, "the window did not open");
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        x = SettledXWindow(QString::number(shown->winId()), display);
    }
    QVERIFY2(x, "the window was not framed, or did not stop moving");
    const QRect area = WorkArea(display);
    QVERIFY(!area.isEmpty());
    QVERIFY2(area.contains(x->Frame),
             qPrintable(QStringLiteral("%1: frame %2 in %3").arg(window, Describe(x->Frame), Describe(area))));
}

// Opened and closed three times, the History window (resizable, stored by
// its frame) keeps its frame exactly: neither creeps nor grows.
void TestWindowsFit::historyKeepsItsFrame()
{
    std::optional<QRect> first;
    for (int run = 1; run <= 3; ++run) {
        FForm->miHistoryClick(nullptr);
        QPointer<korval::THistoryForm> history = FForm->findChild<korval::THistoryForm *>();
        QVERIFY(history);
        QVERIFY(QTest::qWaitForWindowExposed(history));
        const std::optional<TXWindow> x = SettledXWindow(QString::number(history->winId()), WmDisplay());
        QVERIFY(x);
        if (!first)
            first = x->Frame;
        QVERIFY2(x->Frame == *first, qPrintable(QStringLiteral("opening %1: %2, first %3")
                                                    .arg(run).arg(Describe(x->Frame), Describe(*first))));
        history->close();
        QTRY_VERIFY(history.isNull());
    }
    // Scaled, the stored numbers are the program's pixels.
    const qreal scale = FForm->devicePixelRatioF();
    // Scaled, an edge may be a program pixel off.
    const QPoint off = first->topLeft() - QPoint(qRound(40 * scale), qRound(30 * scale));
    QVERIFY2(qAbs(off.x()) <= scale && qAbs(off.y()) <= scale, qPrintable(Describe(*first)));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KORVAL_PLACEMENT_CHILD")) {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        TestWindowsFit test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
