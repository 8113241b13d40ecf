// The help viewer: the shipped document in a window of its own, at the
// asked topic, reused while open; a missing document reported in that
// window; and the documents themselves covering what the program does, the
// German one topic for topic with the English, naming the controls as the
// German program does.

#include "HelpViewer.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMultiHash>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Requests name a .HLP file, yet what gets opened is the .html document with the same stem;
// findsDocument_data() lists how one leads to the other.
const QString HelpFile = QStringLiteral("KORVALREMOTE.HLP");

QList<QWidget *> helpWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpWindow"))
            found << w;
    return found;
}

// Null both when no window is open and when there is more than one, so a test that verifies the
// result also fails on a duplicate window.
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
    // Only blocks with a heading level count, because the contents list shows the same words as
    // links: Sound cues appears there and again as the topic's heading. The rectangle is that of a
    // cursor at the start of the block, in viewport coordinates, so it moves with scrolling.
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
    // A missing heading gives a null rectangle, which isValid() turns into false. Since the
    // rectangle is only a cursor's, the start of the heading has to be in view, not its full
    // width.
    return r.isValid() && b->viewport()->rect().contains(r);
}

void clickLink(QTextBrowser *b, const QString &text)
{
    // The first occurrence is taken, so the link has to come before the heading with the same
    // text, as it does when the contents list opens the document.
    const QTextCursor found = b->document()->find(text);
    QVERIFY2(!found.isNull(), qPrintable(text));
    QTextCursor inside(b->document());
    // charFormat() describes the character before the cursor, so the cursor stands one past the
    // start; at the start itself it would describe whatever precedes the link.
    inside.setPosition(found.selectionStart() + 1);
    QVERIFY2(inside.charFormat().isAnchor(), qPrintable(text));
    // Mouse events of a text browser go to its viewport, and cursorRect() is in that widget's
    // coordinates. Nothing is scrolled first, so the link must already be in view.
    const QPoint at = b->cursorRect(inside).center();
    QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, at);
}

const QString English = QStringLiteral("KORVALREMOTE.html");
const QString German = QStringLiteral("KORVALREMOTE_de.html");

QString readShipped(const QString &name = English)
{
    return QString::fromUtf8(testfiles::Read(testfiles::BinDir() + QLatin1Char('/') + name));
}

QString readSource(const QString &path)
{
    return QString::fromUtf8(testfiles::Read(QStringLiteral(KORVAL_SOURCE_DIR "/") + path));
}

// A topic of the document: from its anchor to the next topic's heading.
QString section(const QString &html, const QString &anchor)
{
    // The anchor has to stand inside its own heading: if it came before the h2 tag, the search for
    // the end would stop at that same heading. The last topic has no following heading and runs to
    // the end of the document. simplified() turns line breaks and runs of spaces into single
    // spaces, so a phrase wrapped in the HTML is still found.
    const qsizetype start = html.indexOf(QStringLiteral("<a name=\"%1\">").arg(anchor));
    if (start < 0)
        return QString();
    const qsizetype end = html.indexOf(QStringLiteral("<h2"), start);
    return html.mid(start, end < 0 ? -1 : end - start).simplified();
}

QStringList anchors(const QString &html)
{
    // Names come in document order and duplicates are kept, which lets
    // germanDocumentHasEveryTopic() compare the order as well as the content.
    static const QRegularExpression name(QStringLiteral("<a name=\"([^\"]+)\">"));
    QStringList found;
    for (const auto &m : name.globalMatch(html))
        found << m.captured(1);
    return found;
}

// The controls a document names ("Program, Exit" names two).
QSet<QString> controlNames(const QString &html)
{
    // simplified() comes before the split, so a comma at the end of a source line still separates
    // two names: the line break after it becomes the one space that the split looks for.
    static const QRegularExpression control(QStringLiteral("<span class=\"ui\">([^<]+)</span>"));
    QSet<QString> names;
    for (const auto &m : control.globalMatch(html))
        for (const QString &part : m.captured(1).simplified().split(QStringLiteral(", ")))
            names << part;
    return names;
}

// Every text of the program and its German, as shown: without the
// mnemonic marks.
QMultiHash<QString, QString> germanTexts()
{
    // A multi-hash, since the same source text can occur in several contexts with different
    // translations. source is kept across loop turns: in the ts format a message gives its source
    // before its translation, and the pair is entered when the translation arrives. Empty
    // translations are left out.
    QMultiHash<QString, QString> texts;
    QXmlStreamReader ts(testfiles::Read(QStringLiteral(KORVAL_SOURCE_DIR "/translations/korval_de.ts")));
    QString source;
    while (!ts.atEnd()) {
        if (ts.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (ts.name() == QLatin1String("source")) {
            source = ts.readElementText().remove(u'&');
        } else if (ts.name() == QLatin1String("translation")) {
            const QString german = ts.readElementText().remove(u'&');
            if (!german.isEmpty())
                texts.insert(source, german);
        }
    }
    return texts;
}

} // namespace

// The current folder and the help window are shared by the whole process, so init() and cleanup()
// reset them around each test. Tests that look up documents move to a temporary folder of their
// own and rely on cleanup() to leave it again. A function ending in _data supplies the rows for
// the test named before that suffix.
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
    void documentIsSelfContained_data();
    void documentIsSelfContained();
    void germanDocumentHasEveryTopic();
    void germanDocumentNamesControlsAsTheProgram();
    void documentNamesEverySetting_data();
    void documentNamesEverySetting();
    void documentNamesEveryOption_data();
    void documentNamesEveryOption();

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
    // Runs after a failed test too, so neither an open window nor a changed folder reaches the
    // next one. Calling QuitHelp() with no window open is allowed; quitHelp() checks that.
    korval::QuitHelp();
    QDir::setCurrent(FSavedDir);
}

void TestHelpViewer::opensAtContents_data()
{
    QTest::addColumn<int>("context");
    // Contexts that name no topic, zero and negative ones included, have to end at the contents
    // just like 100, not in an error or an empty window.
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
    // Where a heading stands is settled only after the window is on screen and laid out, so the
    // test waits here first and then polls for the heading instead of looking once.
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
    // The fragment in the URL alone does not prove that the view moved; the scroll bar having left
    // the top and the Contents heading being out of view do.
    QVERIFY(b->verticalScrollBar()->value() > 0);
    QVERIFY(!headingVisible(b, QStringLiteral("Contents")));

    // Asking again, after the user has wandered off and minimised the
    // window: the same window, back in front, at the contents.
    b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum());
    // Together with the jump to sound this leaves the window minimised and scrolled to the end, so
    // the checks below fail if the second request merely finds the window and does nothing.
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
    // The expected folder is canonical because the system may report the current folder with
    // symbolic links resolved. Each part must occur in the message, in any letter case and with
    // the platform's separators: the name asked for, the document derived from it, the reason and
    // the folder searched.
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
    // Requires all the expected parts and also the absence of Sound cues, a phrase from the
    // shipped document, so a message added to the document's text would not pass.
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
    // The same window now goes from document to message and back, so leftovers of either content
    // would show; the count at the end makes sure that no second window was opened.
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
    // Only the last extension is replaced: MY.HELP.HLP gives MY.HELP.html. Cutting at the first
    // dot would find MY.html, which is present to expose exactly that.
    QTest::newRow("stem keeps its inner dots") << QStringList{"MY.HELP.html", "MY.html"} << "MY.HELP.HLP"
                                               << "MY.HELP.html";
    QTest::newRow("other kinds of file") << QStringList{"KORVALREMOTE.HLP", "KORVALREMOTE.htm"} << HelpFile
                                         << QString();
    QTest::newRow("named folder") << QStringList{"sub/", "sub/KORVALREMOTE.html", "KORVALREMOTE.html"}
                                  << "sub/KORVALREMOTE.HLP" << "sub/KORVALREMOTE.html";
    // A folder in the name binds the lookup: the document one level up, in the current folder, is
    // not taken instead.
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
    // Both sides are made canonical because the result may be spelled differently from the path
    // built here, for instance where the temporary folder is reached through a symbolic link.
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
    // The language decides, not the country: de_AT gets the _de document. Where the language has
    // no document present, the one without a suffix is used.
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
    // A default-constructed QLocale is a copy of the current default. It is put back before the
    // comparison, because a failing QCOMPARE leaves the function at once and would carry the
    // foreign locale into later tests.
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
    // QPointer turns null when the widget is deleted, so the check right after QuitHelp() demands
    // that the window is gone on return, not merely hidden or marked for later deletion.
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
    // The close runs from a timer so that it happens inside exec(), and exit(0) is there to make
    // the loop return. A count of zero shows that the help window is not treated as one whose
    // closing ends the program.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, window, [&] {
        window->close();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QCOMPARE(lastClosed.size(), 0);
    // Deletion after a user's close may need further turns of the event loop, so this polls,
    // unlike the check after QuitHelp() above.
    QTRY_VERIFY(!window);
    korval::QuitHelp();
    korval::ShowHelpContext(HelpFile, korval::HelpContents);
    QVERIFY(helpWindow() && helpWindow()->isVisible());
}

void TestHelpViewer::shippedDocument_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QStringList>("keywords");
    // Keywords are searched in the topic's raw HTML, so a phrase has to stand there in one piece:
    // Program, Exit is found only if no tag splits it. Letter case is ignored.
    QTest::newRow("purpose") << "purpose" << QStringList{"line server", "two channels", "users", "Channel 1", "Channel 2"};
    QTest::newRow("first run") << "firstrun" << QStringList{"/run/korval/korval.cmd", "Line server socket:", "hint",
                                                            "Browse...", "\\pipe\\korval.cmd"};
    QTest::newRow("window") << "window" << QStringList{"user list", "Sent:", "Received:", "No User", "00:00:00",
                                                       "Channel 1", "Channel 2", "30:10:00", "status line"};
    QTest::newRow("colours") << "colours" << QStringList{"Silver", "Yellow", "Green", "Red", "not yet known"};
    QTest::newRow("rates") << "rates" << QStringList{"cps", "four refreshes", "highest", "two counts", "0.00"};
    QTest::newRow("dial") << "dial" << QStringList{"Dial", "Hangup", "Select...", "refuses", "status line",
                                                   "ten seconds", "notification"};
    QTest::newRow("tray") << "tray" << QStringList{"traffic light", "start-up picture", "Offline", "Connecting to ",
                                                   "online time", "no tip", "Channel 1",
                                                   "No connection to the line server", "no such file",
                                                   "not a socket", "permission denied", "connection refused"};
    QTest::newRow("tray menu") << "traymenu" << QStringList{"Select...", "[No User]", "History...", "Show Window"};
    QTest::newRow("minimise") << "minimise" << QStringList{"Minimise", "Double-click"};
    QTest::newRow("history") << "history" << QStringList{"KORVAL History", "ten minutes", "Export...", "hung up here",
                                                         "ended by server", "server lost"};
    QTest::newRow("call log") << "calllog" << QStringList{"KORVALCALLS.CSV", "KORVALRC.INI", "10,000", "user_bytes"};
    QTest::newRow("notifications") << "notifications" << QStringList{"online on channel", "dropped after",
                                                                     "Lost contact with the line server"};
    QTest::newRow("sound") << "sound" << QStringList{"Green.Wav", "Yellow.Wav", "Red.Wav", "Enable Sound Feature",
                                                     "current folder", "/usr/share/korval/", "letter case",
                                                     "dropped", "--locate"};
    QTest::newRow("settings") << "settings" << QStringList{"Line server socket:", "Browse...", "Unix socket", "100",
                                                           "99999", "Enable Sound Feature", "Start at login", "OK",
                                                           "Enter", "Esc"};
    QTest::newRow("files") << "files" << QStringList{"KORVALRC.INI", "~/.config/korval/", "$XDG_CONFIG_HOME",
                                                     "beside the program", "--help"};
    QTest::newRow("connection") << "connection" << QStringList{"three attempts", "Error while connecting to KORVAL-Pipe",
                                                               "Settings", "ReconnectSeconds", "10 seconds", "tip"};
    QTest::newRow("instance") << "instance" << QStringList{"same settings file", "in front", "of its own"};
    QTest::newRow("autostart") << "autostart" << QStringList{"Start at login", "~/.config/autostart/",
                                                             "--minimized"};
    QTest::newRow("keyboard") << "keyboard" << QStringList{"F1", "Ctrl+Q", "Alt+D", "Alt+U", "Esc", "Enter"};
    QTest::newRow("korvalctl") << "korvalctl" << QStringList{"korvalctl", "man korvalctl", "korval-linesim",
                                                             "channels 1 and 2", "0 and 1"};
    QTest::newRow("exit") << "exit" << QStringList{"Program, Exit", "hangs up the selected user", "next start"};
}

void TestHelpViewer::shippedDocument()
{
    QFETCH(QString, anchor);
    QFETCH(QStringList, keywords);
    const QString html = readShipped();
    QVERIFY2(!html.isEmpty(), "KORVALREMOTE.html is not shipped beside the executables");
    // The topic must also be linked from somewhere in the document; an anchor alone would leave
    // readers without a way to it.
    QVERIFY(html.contains(QStringLiteral("href=\"#%1\"").arg(anchor)));

    // The topic's own section says what it is there to say.
    const QString text = section(html, anchor);
    QVERIFY(!text.isEmpty());
    for (const QString &word : keywords)
        QVERIFY2(text.contains(word, Qt::CaseInsensitive), qPrintable(word));
}

void TestHelpViewer::documentIsSelfContained_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("English") << English;
    QTest::newRow("German") << German;
}

void TestHelpViewer::documentIsSelfContained()
{
    QFETCH(QString, document);
    const QString html = readShipped(document);
    QVERIFY2(!html.isEmpty(), qPrintable(document + QStringLiteral(" is not shipped beside the executables")));

    // Nothing to fetch, nothing to run.
    for (const char *outside : {"http:", "https:", "mailto:", "<script", "<img", "<link"})
        QVERIFY2(!html.contains(QLatin1String(outside), Qt::CaseInsensitive), outside);

    // The contents topic, and every link of the document leads to a topic.
    QVERIFY(html.contains(QStringLiteral("<a name=\"contents\">")));
    static const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    for (const auto &m : link.globalMatch(html))
        QVERIFY2(anchors(html).contains(m.captured(1)), qPrintable(m.captured(1)));
}

void TestHelpViewer::germanDocumentHasEveryTopic()
{
    // Topic for topic, in the same order: a topic added to one alone leaves
    // the other's readers without it.
    const QString englishHtml = readShipped(English);
    const QString germanHtml = readShipped(German);
    const QStringList english = anchors(englishHtml);
    // Two unreadable documents would give two empty lists and compare equal, so more than one
    // topic is demanded first.
    QVERIFY(english.size() > 1);
    // Anchor names are not translated, so the lists have to match exactly. In the loop below the
    // half is rounded down: an English topic of 1001 characters asks for at least 501 in German.
    QCOMPARE(anchors(germanHtml), english);
    // Each German topic says about as much, not a stub in its place.
    for (const QString &anchor : english)
        QVERIFY2(section(germanHtml, anchor).size() > section(englishHtml, anchor).size() / 2, qPrintable(anchor));
}

void TestHelpViewer::germanDocumentNamesControlsAsTheProgram()
{
    // A control the English document names by a text the program
    // translates is named in the German document by (one of) its German
    // texts, as the German window shows it.
    const QMultiHash<QString, QString> texts = germanTexts();
    QVERIFY(!texts.isEmpty());
    const QSet<QString> german = controlNames(readShipped(German));
    int compared = 0;
    for (const QString &name : controlNames(readShipped(English))) {
        // Names without a translation are passed over, and of several translations one is enough,
        // as the text alone does not tell which context the document means. compared keeps the
        // test from passing merely because each name was skipped.
        const QStringList translations = texts.values(name);
        if (translations.isEmpty())
            continue;
        ++compared;
        const bool named = std::any_of(translations.begin(), translations.end(),
                                       [&](const QString &t) { return german.contains(t); });
        QVERIFY2(named, qPrintable(name + QStringLiteral(": none of ") + translations.join(QStringLiteral(" | "))
                                   + QStringLiteral(" in ") + German));
    }
    QVERIFY(compared > 0);
}

void TestHelpViewer::documentNamesEverySetting_data()
{
    documentIsSelfContained_data();
}

void TestHelpViewer::documentNamesEverySetting()
{
    // Every section and key the settings own, as their reader spells them,
    // in the topic on the settings file.
    QFETCH(QString, document);
    // Takes the names from the program's source text, so a new key is demanded of the documents
    // without a change here. The pattern depends on how the code is written: a declaration such as
    // TValueKey K{"Settings", "Pipename" yields [Settings] and Pipename.
    const QString owner = readSource(QStringLiteral("config/settings.cpp"));
    QVERIFY(!owner.isEmpty());
    QStringList names;
    static const QRegularExpression key(QStringLiteral("TValueKey \\w+\\{\"(\\w+)\", \"(\\w+)\""));
    for (const auto &m : key.globalMatch(owner))
        names << QStringLiteral("[%1]").arg(m.captured(1)) << m.captured(2);
    // The negated class also matches line breaks, so the list may span several lines. Only the
    // first Sections[] in the source is read.
    static const QRegularExpression sections(QStringLiteral("Sections\\[\\] = \\{([^}]*)\\}"));
    static const QRegularExpression quoted(QStringLiteral("\"(\\w+)\""));
    for (const auto &m : quoted.globalMatch(sections.match(owner).captured(1)))
        names << QStringLiteral("[%1]").arg(m.captured(1));
    // Fails if the patterns stop matching the source, which would otherwise leave an empty list
    // and a loop that checks nothing. Pipename can come only from the key pattern, since the other
    // one puts brackets around its names.
    QVERIFY(names.contains(QStringLiteral("Pipename")));
    QVERIFY(names.contains(QStringLiteral("[TMainForm]")));

    const QString text = section(readShipped(document), QStringLiteral("files"));
    for (const QString &name : std::as_const(names))
        QVERIFY2(text.contains(QStringLiteral("<code>%1</code>").arg(name)), qPrintable(name));
}

void TestHelpViewer::documentNamesEveryOption_data()
{
    documentIsSelfContained_data();
}

void TestHelpViewer::documentNamesEveryOption()
{
    // Every option the program's command line takes, in the topic on it.
    QFETCH(QString, document);
    QStringList options;
    // Options are recognised by the comparison arg == "--name" in the parser's source, so the
    // pattern has to follow any change in how they are compared there. The check for --minimized
    // shows that it still matches.
    static const QRegularExpression option(QStringLiteral("arg == \"(--[a-z-]+)\""));
    for (const auto &m : option.globalMatch(readSource(QStringLiteral("platform/core/CommandLine.cpp"))))
        options << m.captured(1);
    QVERIFY(options.contains(QStringLiteral("--minimized")));

    const QString text = section(readShipped(document), QStringLiteral("commandline"));
    // The lookahead rejects a longer option with the same start: --help-all would not count as a
    // mention of --help.
    for (const QString &name : std::as_const(options))
        QVERIFY2(text.contains(QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("(?![a-z-])"))),
                 qPrintable(name));
}

// The test class is declared in a source file, so its generated meta-object code is included
// below; without it the test slots could not be found and run by name.
QTEST_MAIN(TestHelpViewer)

#include "tst_helpviewer.moc"
