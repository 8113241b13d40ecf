// The Settings dialog: filled from the settings, OK saves and reconnects,
// Cancel changes nothing, the interval field keeps its range, and the
// dialog opens by itself on the first run.

#include "ErrorReport.h"
#include "FormFixture.h"
#include "IniProfile.h"
#include "SettingsForm.h"
#include "SpinEdit.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs action on the Settings dialog once it is open and modal; the test
// then waits in the dialog's own loop, as the program does. The watch ends
// with the test function (a watch left over must not close the next test's
// dialog).
QObject *Scope = nullptr;

void WhenDialogOpens(std::function<void(TfrmSettings *)> action, bool *opened = nullptr)
{
    auto *poll = new QTimer(Scope);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (auto *dialog = qobject_cast<TfrmSettings *>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            if (opened)
                *opened = true;
            action(dialog);
        } else if (++*tries > 200) {
            poll->deleteLater(); // never opened
        }
    });
    poll->start(10);
}

template <class T>
T *In(TfrmSettings *dialog, const char *name)
{
    return dialog->findChild<T *>(QString::fromLatin1(name));
}


} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { Scope = new QObject; }
    void cleanup()
    {
        delete Scope;
        Scope = nullptr;
    }

    void filledFromSettings();
    void okSavesAndReconnects();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void enterAndEscPressNoButton();
    void interval_data();
    void interval();
    void firstRunPrompt();
    void noPromptOnceChanged();
    void unwritableFile();
};

void TestSettingsDialog::filledFromSettings()
{
    FormFixture f("Sound=0\nIntervall=250\n");
    TfrmSettings dialog;
    dialog.show();
    QCOMPARE(In<QLineEdit>(&dialog, "edPipe")->text(), QFile::decodeName(Settings->PipeName));
    QCOMPARE(In<korval::TSpinEdit>(&dialog, "edInterval")->Value(), 250);
    QVERIFY(!In<QCheckBox>(&dialog, "chkSound")->isChecked());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog.size(), QSize(307, 148));
}

void TestSettingsDialog::okSavesAndReconnects()
{
    FormFixture f;
    const int before = f.Server->connections();
    // Nothing changed: OK still saves and still reconnects.
    WhenDialogOpens([](TfrmSettings *d) { In<QPushButton>(d, "Button1")->click(); });
    f.Form->miSettingsClick(nullptr);
    QCOMPARE(f.Server->connections(), before + 1);

    // Sound off is stored as 0 and counts from the next cue.
    WhenDialogOpens([](TfrmSettings *d) {
        In<QCheckBox>(d, "chkSound")->setChecked(false);
        In<korval::TSpinEdit>(d, "edInterval")->SetValue(250);
        In<QPushButton>(d, "Button1")->click();
    });
    f.Form->miSettingsClick(nullptr);
    const korval::TIniFile ini(f.Path(QStringLiteral("KORVALRC.INI")));
    QCOMPARE(ini.ReadString("Settings", "Sound", ""), QByteArray("0"));
    QCOMPARE(ini.ReadString("Settings", "Intervall", ""), QByteArray("250"));
    QCOMPARE(f.Form->timerRefresh->Interval(), 250);
    QVERIFY(!Settings->Sound);
}

void TestSettingsDialog::cancelChangesNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestSettingsDialog::cancelChangesNothing()
{
    QFETCH(bool, closeBox);
    FormFixture f;
    const QByteArray file = testfiles::Read(f.Path(QStringLiteral("KORVALRC.INI")));
    const QByteArray pipe = Settings->PipeName;
    const int before = f.Server->connections();
    WhenDialogOpens([closeBox](TfrmSettings *d) {
        In<QLineEdit>(d, "edPipe")->setText(QStringLiteral("/elsewhere"));
        In<korval::TSpinEdit>(d, "edInterval")->SetValue(5000);
        if (closeBox)
            d->close();
        else
            In<QPushButton>(d, "Button2")->click();
    });
    f.Form->miSettingsClick(nullptr);
    QCOMPARE(Settings->PipeName, pipe);
    QCOMPARE(Settings->Interval, 1000);
    QCOMPARE(testfiles::Read(f.Path(QStringLiteral("KORVALRC.INI"))), file);
    QCOMPARE(f.Server->connections(), before);

    // The next showing shows the stored values again.
    QString shownInterval;
    WhenDialogOpens([&](TfrmSettings *d) {
        shownInterval = In<korval::TSpinEdit>(d, "edInterval")->text();
        d->close();
    });
    f.Form->miSettingsClick(nullptr);
    QCOMPARE(shownInterval, QStringLiteral("1000"));
}

void TestSettingsDialog::enterAndEscPressNoButton()
{
    FormFixture f;
    TfrmSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QWidget *w : {static_cast<QWidget *>(In<QLineEdit>(&dialog, "edPipe")),
                       static_cast<QWidget *>(In<QPushButton>(&dialog, "Button1"))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

void TestSettingsDialog::interval_data()
{
    QTest::addColumn<QByteArray>("inFile");
    QTest::addColumn<QString>("typed"); // empty: nothing typed; "<clear>": the field emptied
    QTest::addColumn<QString>("shownAfterLeaving");
    QTest::addColumn<int>("stored");

    QTest::newRow("50 in the file") << QByteArray("50") << QString() << "100" << 100;
    QTest::newRow("0 in the file") << QByteArray("0") << QString() << "100" << 100;
    QTest::newRow("123456 in the file") << QByteArray("123456") << QString() << "99999" << 99999;
    QTest::newRow("50 typed") << QByteArray("1000") << "50" << "100" << 100;
    QTest::newRow("123456 typed") << QByteArray("1000") << "123456" << "99999" << 99999;
    QTest::newRow("emptied") << QByteArray("1000") << "<clear>" << "100" << 100;
    QTest::newRow("in range typed") << QByteArray("1000") << "2500" << "2500" << 2500;
}

void TestSettingsDialog::interval()
{
    QFETCH(QByteArray, inFile);
    QFETCH(QString, typed);
    FormFixture f("Intervall=" + inFile + "\n");
    QString shown;
    WhenDialogOpens([&](TfrmSettings *d) {
        auto *field = In<korval::TSpinEdit>(d, "edInterval");
        auto *edit = field->findChild<QLineEdit *>();
        if (!typed.isEmpty()) {
            field->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            if (typed != QLatin1String("<clear>"))
                QTest::keyClicks(edit, typed);
            // Leaving the field brings the number into range.
            In<QLineEdit>(d, "edPipe")->setFocus();
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(field, &out);
        }
        shown = field->text();
        In<QPushButton>(d, "Button1")->click();
    });
    f.Form->miSettingsClick(nullptr);
    QTEST(shown, "shownAfterLeaving");
    QTEST(Settings->Interval, "stored");
    QFETCH(int, stored);
    QCOMPARE(korval::TIniFile(f.Path(QStringLiteral("KORVALRC.INI"))).ReadInteger("Settings", "Intervall", -1), stored);
}

void TestSettingsDialog::firstRunPrompt()
{
    // No pipe in the file: the dialog comes before the window is shown,
    // and the server sees the dialog's connection and then start-up's own.
    FormFixture f("Pipename=\\pipe\\korval.cmd\n", false);
    bool windowShown = true;
    bool opened = false;
    const QString socket = f.Path(QStringLiteral("line.sock"));
    WhenDialogOpens(
        [&](TfrmSettings *d) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<TMainForm *>(w))
                    windowShown = w->isVisible();
            In<QLineEdit>(d, "edPipe")->setText(socket);
            In<QPushButton>(d, "Button1")->click();
        },
        &opened);
    f.Start();
    QVERIFY(opened);
    QVERIFY(!windowShown);
    QCOMPARE(f.Server->connections(), 2);
    QCOMPARE(f.List()->count(), 3);
    QCOMPARE(korval::TIniFile(f.Path(QStringLiteral("KORVALRC.INI"))).ReadString("Settings", "Pipename", ""),
             QFile::encodeName(socket));
}

void TestSettingsDialog::noPromptOnceChanged()
{
    bool opened = false;
    WhenDialogOpens([](TfrmSettings *d) { d->close(); }, &opened);
    FormFixture f; // the file names a pipe of its own
    QTest::qWait(50);
    QVERIFY(!opened);
    QCOMPARE(f.Server->connections(), 1);
}

void TestSettingsDialog::unwritableFile()
{
    FormFixture f;
    const QString ini = f.Path(QStringLiteral("KORVALRC.INI"));
    const QByteArray before = testfiles::Read(ini);
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QStringList reports;
    const auto previous = korval::SetErrorSink([&](const QString &t) { reports << t; });
    bool closedWithOk = false;
    WhenDialogOpens([&](TfrmSettings *d) {
        In<korval::TSpinEdit>(d, "edInterval")->SetValue(777);
        In<QPushButton>(d, "Button1")->click();
        closedWithOk = d->result() == QDialog::Accepted;
    });
    const int connections = f.Server->connections();
    f.Form->miSettingsClick(nullptr);
    korval::SetErrorSink(previous);

    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(QStringLiteral("KORVALRC.INI")), qPrintable(reports.first()));
    QVERIFY(closedWithOk);
    QCOMPARE(Settings->Interval, 777);                // kept for the run
    QCOMPARE(f.Server->connections(), connections + 1); // and the reconnect took place
    QCOMPARE(f.Form->timerRefresh->Interval(), 777);
    QCOMPARE(testfiles::Read(ini), before); // the old file intact
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
