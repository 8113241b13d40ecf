// The windows from the keyboard: no mnemonic used twice in one window or
// menu (in English and German), the keys every window answers (Esc, Enter,
// F1, Ctrl+Q, the buttons' mnemonics), and Tab going through the controls in
// reading order.

#include "FormFixture.h"

#include "AboutForm.h"
#include "Application.h"
#include "HistoryForm.h"
#include "SettingsForm.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <algorithm>

namespace {

// Callers switch before building their FormFixture, so the windows they check are made under the
// new language.
void UseLanguage(const QString &locale)
{
    // Deleting a QTranslator also takes it out of the application, so texts of the language set
    // before can't stand in for ones the new language lacks. findChildren returns a list of its
    // own, which the deletions leave intact.
    for (QTranslator *t : qApp->findChildren<QTranslator *>())
        delete t;
    QLocale::setDefault(QLocale(locale));
    korval::InstallTranslations(*qApp);
}

// The texts that share one set of mnemonics: the window's own controls with
// the menu bar's titles, and each menu by itself (its letters work only
// while it is open).
QMap<QString, QStringList> MnemonicScopes(QWidget *window)
{
    QMap<QString, QStringList> scopes;
    // Taken before the walk, so the window's entry exists even when nothing is found;
    // mnemonicsUsedOnce() then sees an empty list under that name.
    QStringList &own = scopes[window->objectName()];
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // findChildren also goes down into child dialogs and popup menus. Those are windows of
        // their own, with mnemonics that don't compete with this window's.
        if (w->window() != window)
            continue;
        // A label counts when it has a buddy, since without one its mnemonic has nothing to move
        // the focus to.
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            own << button->text();
        else if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
            own << label->text();
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            own << box->title();
        else if (auto *bar = qobject_cast<QMenuBar *>(w))
            for (QAction *action : bar->actions())
                own << action->text();
    }
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        // Keyed by object name, so menus of the same name would be checked as one scope.
        QStringList &entries = scopes[QStringLiteral("menu ") + menu->objectName()];
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                entries << action->text();
    }
    return scopes;
}

// What Tab goes through: each control that takes focus by Tab, once (a
// control that hands its focus on stands for its insides), in the order Tab
// takes.
QList<QWidget *> FocusChain(QWidget *window)
{
    QList<QWidget *> chain;
    // True when an ancestor is already in the chain. This relies on the container coming before
    // its insides in Qt's focus chain: a spin box is taken first, and its line edit is then left
    // out.
    const auto inside = [&chain](const QWidget *w) {
        for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (chain.contains(p))
                return true;
        return false;
    };
    // Qt's focus chain is a ring, so coming back to the window ends the walk; the window itself is
    // not listed.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() != window || !w->isVisibleTo(window) || chain.contains(w) || inside(w))
            continue;
        // The focus policy is a set of bits: StrongFocus and WheelFocus both contain TabFocus and
        // pass this test. A widget with a focus proxy is taken whatever its own policy.
        if ((w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            chain << w;
    }
    return chain;
}

// The same controls as read: rows from the top, each row from the left. A
// control whose middle lies within the height of the row's first control
// stands in that row (a button beside a list, a box beside a field).
QList<QWidget *> ReadingOrder(QWidget *window, QList<QWidget *> controls)
{
    // Window coordinates, because controls in different group boxes have positions relative to
    // different parents.
    const auto rect = [window](const QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    // Stable, so controls with equal tops keep the order they came in.
    std::stable_sort(controls.begin(), controls.end(), [&rect](const QWidget *a, const QWidget *b) {
        return rect(a).top() < rect(b).top();
    });
    QList<QWidget *> ordered;
    // Each pass takes the topmost control left and all that share its row. With a list from y 10
    // to 109, a button from 40 to 63 has its middle at 51 and joins the row; a box from 120 to 139
    // has it at 129 and waits for the next pass. The first control is taken without the test on
    // its middle, so each pass shortens the list and the loop ends.
    while (!controls.isEmpty()) {
        const QRect first = rect(controls.first());
        QList<QWidget *> row;
        for (QWidget *w : controls)
            if (w == controls.first() || (rect(w).center().y() >= first.top() && rect(w).center().y() <= first.bottom()))
                row << w;
        for (QWidget *w : row)
            controls.removeOne(w);
        std::stable_sort(row.begin(), row.end(), [&rect](const QWidget *a, const QWidget *b) {
            return rect(a).left() < rect(b).left();
        });
        ordered << row;
    }
    return ordered;
}

// Compared in place of the pointers so that a failed QCOMPARE prints readable names.
QStringList Names(const QList<QWidget *> &widgets)
{
    QStringList names;
    for (const QWidget *w : widgets)
        names << w->objectName();
    return names;
}

// The visible top-level window of class T, or null. Hidden windows of that class are passed over.
template <class T>
T *Shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<T *>(w); found && found->isVisible())
            return found;
    return nullptr;
}

QWidget *HelpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("helpWindow") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Each row builds its own FormFixture, has Open() bring up the window, and then inspects it or
// sends it keys. Translations, default locale and help window belong to the whole process and
// outlast the fixture, so cleanup() puts them back between rows.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { UseLanguage(QStringLiteral("C")); }

    void mnemonicsUsedOnce_data();
    void mnemonicsUsedOnce();
    void keys_data();
    void keys();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();

private:
    // The window as the user opens it, shown and active: the main window
    // with bob selected, or the one its command opens.
    QWidget *Open(FormFixture &f, const QString &window);
};

void TestKeyboard::initTestCase()
{
    korval::Application().SetHelpFile(QStringLiteral("KORVALREMOTE.HLP"));
}

// Runs after each row, failed ones too. keys() sets no language itself: its Alt+D and Alt+U rows
// depend on the English captions that en_US brings.
void TestKeyboard::cleanup()
{
    korval::Application().HelpQuit();
    UseLanguage(QStringLiteral("en_US"));
}

// Null means that some step failed or timed out, so callers check the result before using it. The
// window belongs to the program, not to the caller.
QWidget *TestKeyboard::Open(FormFixture &f, const QString &window)
{
    TMainForm *form = f.Form.get();
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return nullptr;
    f.List()->setCurrentRow(1);
    if (!f.Settle())
        return nullptr;
    QWidget *shown = form;
    if (window == QLatin1String("about")) {
        f.Child<QAction>("About1")->trigger();
        shown = Shown<TfrmAbout>();
    } else if (window == QLatin1String("history")) {
        f.Child<QAction>("miHistory")->trigger();
        shown = Shown<korval::THistoryForm>();
    } else if (window == QLatin1String("settings")) {
        f.Child<QAction>("miSettings")->trigger();
        // The settings dialog may appear some time after the command, so it is polled for up to
        // five seconds; the other windows are looked up right after trigger().
        if (!QTest::qWaitFor([] { return Shown<TfrmSettings>() != nullptr; }, 5000))
            return nullptr;
        shown = Shown<TfrmSettings>();
    } else if (window == QLatin1String("help")) {
        f.Child<QAction>("miContents")->trigger();
        shown = HelpWindow();
    }
    if (!shown || !QTest::qWaitForWindowExposed(shown))
        return nullptr;
    // Shortcuts and mnemonics act in the active window, so keys sent before activation could go
    // unanswered.
    shown->activateWindow();
    if (!QTest::qWaitForWindowActive(shown))
        return nullptr;
    return shown;
}

void TestKeyboard::mnemonicsUsedOnce_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("locale");
    for (const char *window : {"main", "about", "history", "settings"})
        for (const char *locale : {"en_US", "de_DE"})
            QTest::addRow("%s, %s", window, locale) << QString::fromLatin1(window) << QString::fromLatin1(locale);
}

void TestKeyboard::mnemonicsUsedOnce()
{
    QFETCH(QString, window);
    QFETCH(QString, locale);
    UseLanguage(locale);
    FormFixture f;
    QWidget *shown = Open(f, window);
    QVERIFY(shown);
    if (window == QLatin1String("main")) {
        // The tray menu as it opens, naming the user.
        emit f.Form->Tray().Icon()->PopupMenu()->aboutToShow();
    }
    QStringList faults;
    const QMap<QString, QStringList> scopes = MnemonicScopes(shown);
    for (auto scope = scopes.cbegin(); scope != scopes.cend(); ++scope) {
        // mnemonic() turns "&Dial" into Alt+D and gives an empty sequence for a text without one.
        // "&Dial" and "&Details" in one scope would both land under Alt+D, and a list of two is a
        // fault. Faults are gathered so that one run names them all.
        QMap<QString, QStringList> byKey;
        for (const QString &text : scope.value())
            if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty())
                byKey[key.toString()] << text;
        for (auto key = byKey.cbegin(); key != byKey.cend(); ++key)
            if (key.value().size() > 1)
                faults << QStringLiteral("%1 in %2: %3 for \"%4\"")
                              .arg(locale, scope.key(), key.key(), key.value().join(QStringLiteral("\", \"")));
    }
    // Without this, a walk that found no texts would pass as having no duplicates.
    QVERIFY(scopes.value(shown->objectName()).size() >= 1);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestKeyboard::keys_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QKeySequence>("key");
    // One of the words keys() branches on (help, closed, accepted, rejected, exit); anything else
    // is the exact line the server must receive.
    QTest::addColumn<QString>("outcome");

    QTest::newRow("main: F1") << "main" << QKeySequence(Qt::Key_F1) << "help";
    QTest::newRow("main: Alt+D") << "main" << QKeySequence(Qt::ALT | Qt::Key_D) << "CONNECT bob";
    QTest::newRow("main: Alt+U") << "main" << QKeySequence(Qt::ALT | Qt::Key_U) << "DISCONNECT bob";
    QTest::newRow("About: Esc") << "about" << QKeySequence(Qt::Key_Escape) << "closed";
    QTest::newRow("About: Enter") << "about" << QKeySequence(Qt::Key_Return) << "closed";
    QTest::newRow("About: F1") << "about" << QKeySequence(Qt::Key_F1) << "help";
    QTest::newRow("History: Esc") << "history" << QKeySequence(Qt::Key_Escape) << "closed";
    QTest::newRow("History: F1") << "history" << QKeySequence(Qt::Key_F1) << "help";
    QTest::newRow("Help: Esc") << "help" << QKeySequence(Qt::Key_Escape) << "closed";
    QTest::newRow("Settings: Enter") << "settings" << QKeySequence(Qt::Key_Return) << "accepted";
    QTest::newRow("Settings: Esc") << "settings" << QKeySequence(Qt::Key_Escape) << "rejected";
    // Last: the way out ends the application's loop for good.
    QTest::newRow("main: Ctrl+Q") << "main" << QKeySequence(Qt::CTRL | Qt::Key_Q) << "exit";
}

void TestKeyboard::keys()
{
    QFETCH(QString, window);
    QFETCH(QKeySequence, key);
    QFETCH(QString, outcome);
    FormFixture f;
    QWidget *shown = Open(f, window);
    QVERIFY(shown);
    // Becomes null if the window is deleted on closing, which counts as closed just as hiding
    // does.
    QPointer<QWidget> alive(shown);
    QPointer<TfrmSettings> settings(qobject_cast<TfrmSettings *>(shown));
    // Stands for "not finished yet": Rejected is 0 and Accepted is 1, so neither can be mistaken
    // for it.
    int result = -1;
    if (settings)
        connect(settings, &QDialog::finished, this, [&result](int r) { result = r; });
    // Counted after Open(), so lines sent while the window was opening are left out of the
    // comparison below.
    const qsizetype before = f.Server->received().size();

    // Keys go to the control holding the focus, as from a real keyboard, or to the window itself
    // if none does.
    QWidget *target = shown->focusWidget() ? shown->focusWidget() : shown;
    QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
    // For the settings dialog this waits until its result has arrived, in the branch below.
    if (!settings)
        QVERIFY(f.Settle());

    if (outcome == QLatin1String("help")) {
        QTRY_VERIFY(HelpWindow());
    } else if (outcome == QLatin1String("closed")) {
        QTRY_VERIFY(!alive || !alive->isVisible());
    } else if (outcome == QLatin1String("accepted") || outcome == QLatin1String("rejected")) {
        QTRY_VERIFY2(result != -1, "the dialog is still open");
        QCOMPARE(result, outcome == QLatin1String("accepted") ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY(f.Settle());
    } else if (outcome == QLatin1String("exit")) {
        // Program, Exit's own way: the hang-up and the remembered user on
        // the way out.
        QVERIFY(f.Form->Closing());
        QVERIFY(korval::Application().Terminated());
        // The form is destroyed before the server's record is read, so what it sends on its way
        // out is included.
        f.Form.reset();
        QVERIFY(f.Server->received().contains("DISCONNECT bob"));
    } else {
        // A mnemonic presses its button as a click does, after a moment.
        QTRY_COMPARE(f.Server->received().mid(before), QByteArrayList{outcome.toUtf8()});
    }
}

void TestKeyboard::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("controls"); // empty: whatever the window holds
    QTest::newRow("main") << "main" << QStringList{"lstUsers", "btnDial", "btnHangup"};
    QTest::newRow("About") << "about" << QStringList{"Button1"};
    QTest::newRow("History") << "history" << QStringList{"tblCalls", "chkCallLogFile", "chkNotifications", "btnExport"};
    QTest::newRow("Settings") << "settings" << QStringList{};
}

void TestKeyboard::tabFollowsReadingOrder()
{
    QFETCH(QString, window);
    QFETCH(QStringList, controls);
    FormFixture f;
    QWidget *shown = Open(f, window);
    QVERIFY(shown);
    const QList<QWidget *> chain = FocusChain(shown);
    QVERIFY(!chain.isEmpty());
    // Checks Qt's chain against the layout first; the loop below then checks that real key presses
    // follow the same chain.
    QCOMPARE(Names(chain), Names(ReadingOrder(shown, chain)));
    if (!controls.isEmpty())
        QCOMPARE(Names(chain), controls);
    // Tab itself goes that way, and round again.
    chain.first()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), chain.first());
    // Runs one step past the last control to test the wrap: with three controls, i = 3 gives 3 % 3
    // = 0, the first again.
    for (qsizetype i = 1; i <= chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        QWidget *expected = chain.at(i % chain.size());
        // The focus may land on a child of the listed control, since FocusChain() lists a
        // container in place of its insides.
        QVERIFY2(now == expected || expected->isAncestorOf(now),
                 qPrintable(QStringLiteral("Tab went to %1, not %2").arg(now->objectName(), expected->objectName())));
    }
}

// Runs the private slots in the order they are declared, each once per row of its _data function.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
