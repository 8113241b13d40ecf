// The help viewer: the shipped document in a window of its own, at the
// asked topic, reused while open; a missing document reported in that
// window; and the document itself covering what the program does.

#include "HelpViewer.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

namespace {

const QString HelpFile = QStringLiteral("KORVALREMOTE.HLP");

QList<QWidget *> helpWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpWindow"))
            found << w;
    return found;
}

QWidget *helpWindow()
{
    const auto found = helpWindows();
    return found.size() == 1 ? found.first() : nullptr;
}

QTextBrowser *browser()
{
    QWidget *w = helpWindow();
    return w ? w->findChild<QTextBrowser *>() : nullptr;
}

// Where the heading with this text stands in the viewport; null if none.
QRect headingRect(QTextBrowser *b, const QString &text)
{
    for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0 && block.text().trimmed() == text) {
            QTextCursor cursor(block);
            return b->cursorRect(cursor);
        }
    }
    return QRect();
}

bool headingVisible(QTextBrowser *b, const QString &text)
{
    const QRect r = headingRect(b, text);
    return r.isValid() && b->viewport()->rect().contains(r);
}

void clickLink(QTextBrowser *b, const QString &text)
{
    const QTextCursor found = b->document()->find(text);
    QVERIFY2(!found.isNull(), qPrintable(text));
    QTextCursor inside(b->document());
    inside.setPosition(found.selectionStart() + 1);
    QVERIFY2(inside.charFormat().isAnchor(), qPrintable(text));
    const QPoint at = b->cursorRect(inside).center();
    QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, at);
}

QString readShipped()
{
    QFile f(testfiles::BinDir() + QStringLiteral("/KORVALREMOTE.html"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestHelpViewer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensAtContents_data();
    void opensAtContents();
    void reusesWindowAndFollowsLinks();
    void missingDocument_data();
    void missingDocument();
    void findsDocument_data();
    void findsDocument();
    void findsDocumentInTheUsersLanguage_data();
    void findsDocumentInTheUsersLanguage();
    void quitHelp();
    void shippedDocument_data();
    void shippedDocument();

private:
    QString FSavedDir;
};

void TestHelpViewer::init()
{
    // The viewer looks in the current folder first: point it at the shipped
    // document, and give the folder back afterwards.
    FSavedDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(testfiles::BinDir()));
}

void TestHelpViewer::cleanup()
{
    korval::QuitHelp();
    QDir::setCurrent(FSavedDir);
}

void TestHelpViewer::opensAtContents_data()
{
    QTest::addColumn<int>("context");
    QTest::newRow("contents") << 100;
    QTest::newRow("unknown") << 4711;
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
}

void TestHelpViewer::opensAtContents()
{
    QFETCH(int, context);
    korval::ShowHelpContext(HelpFile, context);

    QWidget *window = helpWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), QStringLiteral("KORVAL Remote Control Help"));
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QTextBrowser *b = browser();
    QVERIFY(b);
    QCOMPARE(QFileInfo(b->source().toLocalFile()).fileName(), QStringLiteral("KORVALREMOTE.html"));
    QCOMPARE(b->source().fragment(), QStringLiteral("contents"));
    QTRY_VERIFY(headingVisible(b, QStringLiteral("KORVAL Remote Control Help")));
    QVERIFY(headingVisible(b, QStringLiteral("Contents")));
}

void TestHelpViewer::reusesWindowAndFollowsLinks()
{
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QWidget *window = helpWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTextBrowser *b = browser();
    QTRY_VERIFY(headingVisible(b, QStringLiteral("Contents")));

    // A link of the contents moves within the document to its topic.
    clickLink(b, QStringLiteral("Sound cues"));
    QCOMPARE(b->source().fragment(), QStringLiteral("sound"));
    QTRY_VERIFY(headingVisible(b, QStringLiteral("Sound cues")));
    QVERIFY(b->verticalScrollBar()->value() > 0);
    QVERIFY(!headingVisible(b, QStringLiteral("Contents")));

    // Asking again, after the user has wandered off and minimised the
    // window: the same window, back in front, at the contents.
    b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum());
    window->showMinimized();
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QCOMPARE(helpWindows().size(), 1);
    QCOMPARE(helpWindow(), window);
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QCOMPARE(b->source().fragment(), QStringLiteral("contents"));
    QTRY_VERIFY(headingVisible(b, QStringLiteral("Contents")));
}

void TestHelpViewer::missingDocument_data()
{
    QTest::addColumn<QString>("helpFile");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no such document") << QStringLiteral("NOSUCH.HLP")
                                      << QStringList{"NOSUCH.HLP", "NOSUCH.html", "not found", QDir(testfiles::BinDir()).canonicalPath()};
    QTest::newRow("folder without it") << QStringLiteral("/nonexistent/help/KORVALREMOTE.HLP")
                                       << QStringList{"KORVALREMOTE.html", "not found", "/nonexistent/help"};
    QTest::newRow("no name") << QString() << QStringList{"no help file"};
}

void TestHelpViewer::missingDocument()
{
    QFETCH(QString, helpFile);
    QFETCH(QStringList, expected);
    const auto showsMessage = [&] {
        QTextBrowser *b = browser();
        if (!b)
            return false;
        const QString text = b->toPlainText();
        for (const QString &part : expected)
            if (!text.contains(QDir::toNativeSeparators(part), Qt::CaseInsensitive))
                return false;
        return !text.contains(QStringLiteral("Sound cues"));
    };
    const auto showsDocument = [] {
        QTextBrowser *b = browser();
        return b && b->toPlainText().contains(QStringLiteral("Sound cues"));
    };

    // In a new window, and in one that showed the document a moment ago;
    // either way the document comes back when asked for.
    QVERIFY_THROWS_NO_EXCEPTION(korval::ShowHelpContext(helpFile, korval::HelpContents));
    QVERIFY(helpWindow() && helpWindow()->isVisible());
    QVERIFY2(showsMessage(), qPrintable(browser()->toPlainText()));
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QVERIFY(showsDocument());
    QVERIFY_THROWS_NO_EXCEPTION(korval::ShowHelpContext(helpFile, korval::HelpContents));
    QVERIFY2(showsMessage(), qPrintable(browser()->toPlainText()));
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QVERIFY(showsDocument());
    QCOMPARE(browser()->source().fragment(), QStringLiteral("contents"));
    QCOMPARE(helpWindows().size(), 1);
}

void TestHelpViewer::findsDocument_data()
{
    // Files to make in an empty current folder ("name/" for a folder), the
    // help file name, and the file expected to be found (empty: none). How a
    // name is looked up across folders is FileLookup's; here the document
    // named after the help file.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("helpFile");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact") << QStringList{"KORVALREMOTE.html"} << HelpFile << "KORVALREMOTE.html";
    QTest::newRow("any case") << QStringList{"korvalremote.HTML"} << HelpFile << "korvalremote.HTML";
    QTest::newRow("lower-case help file name") << QStringList{"KORVALREMOTE.html"} << "korvalremote.hlp"
                                               << "KORVALREMOTE.html";
    QTest::newRow("stem keeps its inner dots") << QStringList{"MY.HELP.html", "MY.html"} << "MY.HELP.HLP"
                                               << "MY.HELP.html";
    QTest::newRow("other kinds of file") << QStringList{"KORVALREMOTE.HLP", "KORVALREMOTE.htm"} << HelpFile
                                         << QString();
    QTest::newRow("named folder") << QStringList{"sub/", "sub/KORVALREMOTE.html", "KORVALREMOTE.html"}
                                  << "sub/KORVALREMOTE.HLP" << "sub/KORVALREMOTE.html";
    QTest::newRow("named folder only") << QStringList{"sub/", "KORVALREMOTE.html"} << "sub/KORVALREMOTE.HLP"
                                       << QString();
}

void TestHelpViewer::findsDocument()
{
    QFETCH(QStringList, files);
    QFETCH(QString, helpFile);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : files) {
        if (name.endsWith(u'/')) {
            QVERIFY(QDir(dir.path()).mkpath(name));
        } else {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString found = korval::FindHelpDocument(helpFile);
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(QDir(dir.path()), expected).canonicalFilePath());
}

void TestHelpViewer::findsDocumentInTheUsersLanguage_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const QStringList both{"KORVALREMOTE.html", "KORVALREMOTE_de.html"};
    QTest::newRow("German") << both << "de_DE" << "KORVALREMOTE_de.html";
    QTest::newRow("Austrian German") << both << "de_AT" << "KORVALREMOTE_de.html";
    QTest::newRow("English") << both << "en_US" << "KORVALREMOTE.html";
    QTest::newRow("no such translation") << both << "fr_FR" << "KORVALREMOTE.html";
    QTest::newRow("German without its document") << QStringList{"KORVALREMOTE.html"} << "de_DE" << "KORVALREMOTE.html";
}

void TestHelpViewer::findsDocumentInTheUsersLanguage()
{
    QFETCH(QStringList, files);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir::setCurrent(dir.path()));
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString found = korval::FindHelpDocument(HelpFile);
    QLocale::setDefault(before);
    QCOMPARE(QFileInfo(found).fileName(), expected);
}

void TestHelpViewer::quitHelp()
{
    korval::QuitHelp(); // none open
    QVERIFY(helpWindows().isEmpty());

    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QPointer<QWidget> window = helpWindow();
    QVERIFY(window);
    korval::QuitHelp();
    QVERIFY(!window);
    QVERIFY(helpWindows().isEmpty());
    korval::QuitHelp();
    QVERIFY(helpWindows().isEmpty());

    // Closed by the user, as the only window, inside a running event loop:
    // it goes without ending the program, and the next request opens a new one.
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    window = helpWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, window, [&] {
        window->close();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QCOMPARE(lastClosed.size(), 0);
    QTRY_VERIFY(!window);
    korval::QuitHelp();
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QVERIFY(helpWindow() && helpWindow()->isVisible());
}

void TestHelpViewer::shippedDocument_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QStringList>("keywords");
    QTest::newRow("purpose") << "purpose" << QStringList{"line server", "two channels", "users"};
    QTest::newRow("window") << "window" << QStringList{"user list", "Sent:", "Received:", "No User", "00:00:00"};
    QTest::newRow("colours") << "colours" << QStringList{"Silver", "Yellow", "Green", "Red", "not yet known"};
    QTest::newRow("rates") << "rates" << QStringList{"cps", "four refreshes", "highest"};
    QTest::newRow("dial") << "dial" << QStringList{"Dial", "Hangup", "Select...", "refuses", "Trying to connect"};
    QTest::newRow("tray") << "tray" << QStringList{"traffic light", "start-up picture", "Offline", "Connecting to ",
                                                   "online time", "no tip"};
    QTest::newRow("tray menu") << "traymenu" << QStringList{"Select...", "[No User]"};
    QTest::newRow("minimise") << "minimise" << QStringList{"Minimise", "Double-click"};
    QTest::newRow("sound") << "sound" << QStringList{"Green.Wav", "Yellow.Wav", "Red.Wav", "Enable Sound Feature",
                                                     "current folder", "letter case", "dropped"};
    QTest::newRow("settings") << "settings" << QStringList{"Unix socket", "100", "99999", "Enable Sound Feature",
                                                           "KORVALRC.INI", "\\pipe\\korval.cmd", "OK"};
    QTest::newRow("connection") << "connection" << QStringList{"three attempts", "Error while connecting to KORVAL-Pipe",
                                                               "Settings"};
    QTest::newRow("exit") << "exit" << QStringList{"Program, Exit", "hangs up the selected user", "next start"};
}

void TestHelpViewer::shippedDocument()
{
    QFETCH(QString, anchor);
    QFETCH(QStringList, keywords);
    const QString html = readShipped();
    QVERIFY2(!html.isEmpty(), "KORVALREMOTE.html is not shipped beside the executables");

    // Self-contained: nothing to fetch, nothing to run.
    for (const char *outside : {"http:", "https:", "mailto:", "<script", "<img", "<link"})
        QVERIFY2(!html.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);

    // The contents topic, and every link of the document leads to a topic.
    QVERIFY(html.contains(QStringLiteral("<a name=\"contents\">")));
    static const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    for (const auto &m : link.globalMatch(html))
        QVERIFY2(html.contains(QStringLiteral("<a name=\"%1\">").arg(m.captured(1))), qPrintable(m.captured(1)));
    QVERIFY(html.contains(QStringLiteral("href=\"#%1\"").arg(anchor)));

    // The topic's own section says what it is there to say.
    const qsizetype start = html.indexOf(QStringLiteral("<a name=\"%1\">").arg(anchor));
    QVERIFY(start >= 0);
    const qsizetype end = html.indexOf(QStringLiteral("<h2"), start);
    const QString section = html.mid(start, end < 0 ? -1 : end - start).simplified();
    for (const QString &word : keywords)
        QVERIFY2(section.contains(word, Qt::CaseInsensitive), qPrintable(word));
}

QTEST_MAIN(TestHelpViewer)

#include "tst_helpviewer.moc"
