// The About box: its layout, its links and its life as a modal dialog.

#include "AboutForm.h"

#include "LinkLabel.h"
#include "ShadowLabel.h"
#include "VersionInfo.h"
#include "VersionLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

// The tests each build their own TfrmAbout, find its parts by object name and compare them with
// literal values. Links that are pressed end up in FOpened, which init() empties before each test
// function and each data row.
class TestAboutForm : public QObject
{
    Q_OBJECT

public slots:
    // The URL handler for the schemes the links use: records, opens nothing.
    void Open(const QUrl &url) { FOpened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { FOpened.clear(); }

    void dialog();
    void controls_data();
    void controls();
    void fonts_data();
    void fonts();
    void versionFromRecord();
    void textsFit();
    void linkOpensOnPress_data();
    void linkOpensOnPress();
    void releaseOutsideOpensOnce();
    void keys();
    void openedTwice();

private:
    // The URLs passed to Open() since the last init(), in the order they came.
    QList<QUrl> FOpened;
};

// The handler is called by its name, so Open() has to be a slot. It is a public one because QtTest
// runs the private slots as tests.
void TestAboutForm::initTestCase()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

// The handlers refer to this object, so they are taken off before it is destroyed.
void TestAboutForm::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

namespace {

// The built program, looked for in the directory that KORVAL_BIN_DIR names. With the variable
// unset the path becomes "/KORVALRemote".
QString Executable()
{
    return qEnvironmentVariable("KORVAL_BIN_DIR") + QStringLiteral("/KORVALRemote");
}

} // namespace

// Checks size, flags and focus policies before the box is shown, and its place and focus once it
// is on the screen.
void TestAboutForm::dialog()
{
    TfrmAbout about;
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.size(), QSize(281, 154));
    // Equal minimum and maximum sizes are what keeps the user from resizing the box.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QCOMPARE(about.windowType(), Qt::Dialog);
    QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    // Both sides are booleans: Button1 must accept the focus and each other child must refuse it,
    // so that Tab has nowhere else to go.
    for (const QWidget *w : about.findChildren<QWidget *>())
        QCOMPARE(w->focusPolicy() != Qt::NoFocus, w->objectName() == QLatin1String("Button1"));

    about.show();
    // The frame around the window is known only once the window is shown, and the centre is
    // measured with it.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    QCOMPARE(about.focusWidget(), about.findChild<QWidget *>(QStringLiteral("Button1")));
}

// Each row is named after the control's object name, by which controls() finds it. A rectangle
// without a size fixes the position alone.
void TestAboutForm::controls_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The title sizes itself to its text in the font it gets.
    QTest::newRow("RxLabel1") << "korval::TShadowLabel" << QRect(18, 16, 0, 0) << "KORVAL Remote Control";
    // This test carries no version record: the label reads the running program.
    QTest::newRow("vLabel") << "korval::TVersionLabel" << QRect(52, 48, 177, 16) << "Version  < No Data Available >";
    QTest::newRow("Label2") << "QLabel" << QRect(87, 72, 106, 13) << "© 2026 KORVAL Lab";
    QTest::newRow("LinkLabel1") << "korval::TLinkLabel" << QRect(8, 96, 133, 13) << "www.example.org";
    QTest::newRow("LinkLabel2") << "korval::TLinkLabel" << QRect(168, 96, 109, 13) << "korval@example.org";
    QTest::newRow("Button1") << "QPushButton" << QRect(109, 123, 75, 25) << "OK";
}

void TestAboutForm::controls()
{
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    TfrmAbout about;
    const QWidget *w = about.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->pos(), geometry.topLeft());
    // QRect(18, 16, 0, 0) is empty, so RxLabel1 is compared with its own size hint, which depends
    // on the font installed.
    QCOMPARE(w->size(), geometry.isEmpty() ? w->sizeHint() : geometry.size());
    // Read as a property, since labels and buttons have no common base class with a text() method.
    QCOMPARE(w->property("text").toString(), text);
}

// Rows are named by object name again, but here "frmAbout" stands for the dialog itself. Sizes are
// in pixels, so the result does not hang on the screen's resolution.
void TestAboutForm::fonts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("color"); // invalid: the palette's

    const QString sans = QStringLiteral("MS Sans Serif");
    QTest::newRow("frmAbout") << sans << 11 << false << false << QColor();
    QTest::newRow("RxLabel1") << "Arial" << 21 << true << false << QColor(0x00, 0x00, 0x80);
    QTest::newRow("vLabel") << sans << 13 << true << false << QColor();
    QTest::newRow("Label2") << sans << 11 << false << false << QColor();
    QTest::newRow("LinkLabel1") << sans << 11 << false << true << QColor(Qt::blue);
    QTest::newRow("LinkLabel2") << sans << 11 << false << true << QColor(Qt::blue);
    QTest::newRow("Button1") << sans << 11 << false << false << QColor();
}

void TestAboutForm::fonts()
{
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(QColor, color);

    TfrmAbout about;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // findChild() looks only below the dialog, so the row for the dialog itself needs its own
    // case.
    const QWidget *w = name == about.objectName() ? &about : about.findChild<QWidget *>(name);
    QVERIFY(w);
    // A missing family is named by its installed stand-in; the face drawn is
    // the one Qt picks for the family as designed.
    QFont designed(family);
    designed.setPixelSize(pixelSize);
    designed.setBold(bold);
    QCOMPARE(QFontInfo(w->font()).family(), QFontInfo(designed).family());
    QCOMPARE(w->font().pixelSize(), pixelSize);
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(w->font().underline(), underline);
    // foregroundRole() gives the palette entry the widget draws its text with. Rows with an
    // invalid colour skip the check.
    if (color.isValid())
        QCOMPARE(w->palette().color(w->foregroundRole()), color);
}

// Checks the label's settings as the dialog leaves them, then points it at the built program and
// compares the dialog with that program's record.
void TestAboutForm::versionFromRecord()
{
    TfrmAbout about;
    auto *version = about.findChild<korval::TVersionLabel *>(QStringLiteral("vLabel"));
    QVERIFY(version);
    QCOMPARE(version->VersionResourceKey(), QStringLiteral("FileVersion"));
    // Still "-1", because the test's own executable has no record and Value() returns before it
    // looks for a translation.
    QCOMPARE(version->LangCharset(), QStringLiteral("-1"));
    QCOMPARE(version->InfoPrefix(), QStringLiteral("Version "));
    QVERIFY(version->ShowInfoPrefix());
    QCOMPARE(version->FileName(), QCoreApplication::applicationFilePath());

    // Pointed at the program, the label as laid out shows its version.
    version->SetFileName(Executable());
    QCOMPARE(version->text(), QStringLiteral("Version  1.0.0.6"));

    QByteArray record;
    QCOMPARE(korval::ReadFileVersionInfo(Executable(), record), korval::TVersionFileStatus::Found);
    const auto copyright = korval::QueryVersionValue(record, u"\\StringFileInfo\\040704e4\\LegalCopyright");
    QVERIFY(copyright);
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("Label2"))->text(), copyright->Text());
}

// Uses the program's real version text, as the failure text shown for the test executable is
// longer than what users see.
void TestAboutForm::textsFit()
{
    TfrmAbout about;
    about.findChild<korval::TVersionLabel *>(QStringLiteral("vLabel"))->SetFileName(Executable());
    for (const char *name : {"RxLabel1", "vLabel", "Label2", "LinkLabel1", "LinkLabel2"}) {
        const auto *label = about.findChild<QLabel *>(QString::fromLatin1(name));
        QVERIFY(label);
        const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
        // The message names the font family in use, because the width depends on which face Qt
        // found.
        QVERIFY2(width <= label->width(), qPrintable(QStringLiteral("%1: %2 px of %3 in %4")
                                                         .arg(QString::fromLatin1(name))
                                                         .arg(width)
                                                         .arg(label->width())
                                                         .arg(QFontInfo(label->font()).family())));
        // right() is the last pixel inside: LinkLabel2 at 168 with a width of 109 ends at 276,
        // within the 281 of the box.
        QVERIFY(label->geometry().right() < about.width());
    }
}

void TestAboutForm::linkOpensOnPress_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QList<QUrl>>("opened");

    QTest::newRow("home page") << "LinkLabel1" << Qt::LeftButton << QList<QUrl>{QUrl("https://www.example.org/")};
    QTest::newRow("mail") << "LinkLabel2" << Qt::LeftButton << QList<QUrl>{QUrl("mailto:korval@example.org")};
    QTest::newRow("right button") << "LinkLabel1" << Qt::RightButton << QList<QUrl>();
}

// Presses and releases the given button in the middle of a link and compares what was opened after
// each of the two.
void TestAboutForm::linkOpensOnPress()
{
    QFETCH(QString, label);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QList<QUrl>, opened);

    TfrmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *link = about.findChild<korval::TLinkLabel *>(label);
    QVERIFY(link);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    QTest::mousePress(link, button, {}, link->rect().center());
    QCOMPARE(FOpened, opened);
    QTest::mouseRelease(link, button, {}, link->rect().center());
    // The same list as after the press: the release must not open the link a second time.
    QCOMPARE(FOpened, opened);
    // A link that was used keeps its blue, and the box stays open behind it.
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(about.isVisible());
}

// Dragging off the link before letting go must neither undo the opening nor repeat it.
void TestAboutForm::releaseOutsideOpensOnce()
{
    TfrmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *link = about.findChild<korval::TLinkLabel *>(QStringLiteral("LinkLabel2"));
    QVERIFY(link);

    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(4, 4));
    // The point (140, 10) lies in the dialog but outside LinkLabel2, which starts at (168, 96).
    QTest::mouseMove(&about, QPoint(140, 10));
    QTest::mouseRelease(&about, Qt::LeftButton, {}, QPoint(140, 10));
    QCOMPARE(FOpened, QList<QUrl>{QUrl("mailto:korval@example.org")});
}

void TestAboutForm::keys()
{
    TfrmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Enter presses the focused OK; Esc closes the box as its close box does.
    QTest::keyClick(about.focusWidget(), Qt::Key_Return);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
    // The same object is shown again, so Esc has to replace the Accepted of the first round with
    // Rejected.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(about.focusWidget(), Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Rejected));
}

// Runs the box modally twice under one owner, as repeated use from a main window would, and checks
// that both runs look alike and leave no dialog behind.
void TestAboutForm::openedTwice()
{
    QWidget owner;
    QStringList texts;
    for (int i = 0; i < 2; ++i) {
        TfrmAbout about(&owner);
        bool modal = false;
        // exec() blocks, so the timer is set before it and fires in the dialog's own event loop.
        // The click on OK then ends exec().
        QTimer::singleShot(0, &about, [&] {
            // Only recorded here and checked after exec(): a failing QVERIFY would return from the
            // lambda before the click, and the dialog would stay open.
            modal = QApplication::activeModalWidget() == &about;
            texts << about.findChild<QLabel *>(QStringLiteral("vLabel"))->text();
            about.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        });
        QCOMPARE(about.exec(), int(QDialog::Accepted));
        QVERIFY(modal);
    }
    QCOMPARE(texts, QStringList(2, QStringLiteral("Version  < No Data Available >")));
    // Each dialog was local to its pass of the loop, so none may be left among the top-level
    // windows.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfrmAbout *>(w));
}

// Creates the application object the widgets need. The .moc include after it is required because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
