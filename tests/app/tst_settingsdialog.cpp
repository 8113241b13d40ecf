// The Settings dialog: filled from the settings, OK saves and reconnects,
// Cancel changes nothing, the interval field keeps its range, and the
// dialog opens by itself on the first run. It is modal to the window only
// and has no loop of its own: a test opens it, works in it and closes it.

#include "ErrorReport.h"
#include "EventLoop.h"
#include "FormFixture.h"
#include "IniProfile.h"
#include "SettingsForm.h"
#include "SpinEdit.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The Settings dialog the window has open, once it shows: modal to the
// window, with no loop of its own, so the test goes on while it is open.
TfrmSettings *OpenDialog(const FormFixture &f)
{
    TfrmSettings *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            dialog = f.Form->findChild<TfrmSettings *>();
            return dialog && dialog->isVisible();
        },
        5000);
    return shown ? dialog : nullptr;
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
    void filledFromSettings();
    void okSavesAndReconnects();
    void secondOpeningRaisesTheFirst();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void enterAndEscPressNoButton();
    void interval_data();
    void interval();
    void firstRunPrompt();
    void noPromptOnceChanged();
    void unwritableFile();
    void unwritableFileReportStaysOpen();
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
    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QCOMPARE(d->windowModality(), Qt::WindowModal);
    // The refresh goes on under the open dialog.
    f.TimerTick();
    QVERIFY(f.Server->received().contains("CHANNELSTATUS 1"));
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(Finish(std::move(settings)));
    QCOMPARE(f.Server->connections(), before + 1);
    QVERIFY(!f.Form->findChild<TfrmSettings *>()); // gone once closed

    // Sound off is stored as 0 and counts from the next cue.
    settings = f.Form->miSettingsClick(nullptr);
    d = OpenDialog(f);
    QVERIFY(d);
    In<QCheckBox>(d, "chkSound")->setChecked(false);
    In<korval::TSpinEdit>(d, "edInterval")->SetValue(250);
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(Finish(std::move(settings)));
    const korval::TIniFile ini(f.Path(QStringLiteral("KORVALRC.INI")));
    QCOMPARE(ini.ReadString("Settings", "Sound", ""), QByteArray("0"));
    QCOMPARE(ini.ReadString("Settings", "Intervall", ""), QByteArray("250"));
    QCOMPARE(f.Form->timerRefresh->Interval(), 250);
    QVERIFY(!Settings->Sound);
}

void TestSettingsDialog::secondOpeningRaisesTheFirst()
{
    // Settings asked for again while the dialog is open (from the tray
    // menu) brings the open one forward instead of opening a second.
    FormFixture f;
    QCoro::Task<> first = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QCoro::Task<> second = f.Form->miSettingsClick(nullptr);
    QVERIFY(second.isReady());
    QCOMPARE(f.Form->findChildren<TfrmSettings *>().size(), 1);
    QVERIFY(d->isVisible());
    In<QPushButton>(d, "Button2")->click();
    QVERIFY(Finish(std::move(first)));
    QCOMPARE(f.Server->connections(), 1);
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
    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    In<QLineEdit>(d, "edPipe")->setText(QStringLiteral("/elsewhere"));
    In<korval::TSpinEdit>(d, "edInterval")->SetValue(5000);
    if (closeBox)
        d->close();
    else
        In<QPushButton>(d, "Button2")->click();
    QVERIFY(Finish(std::move(settings)));
    QCOMPARE(Settings->PipeName, pipe);
    QCOMPARE(Settings->Interval, 1000);
    QCOMPARE(testfiles::Read(f.Path(QStringLiteral("KORVALRC.INI"))), file);
    QCOMPARE(f.Server->connections(), before);

    // The next showing shows the stored values again.
    settings = f.Form->miSettingsClick(nullptr);
    d = OpenDialog(f);
    QVERIFY(d);
    const QString shownInterval = In<korval::TSpinEdit>(d, "edInterval")->text();
    d->close();
    QVERIFY(Finish(std::move(settings)));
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
    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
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
    const QString shown = field->text();
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(Finish(std::move(settings)));
    QTEST(shown, "shownAfterLeaving");
    QTEST(Settings->Interval, "stored");
    QFETCH(int, stored);
    QCOMPARE(korval::TIniFile(f.Path(QStringLiteral("KORVALRC.INI"))).ReadInteger("Settings", "Intervall", -1), stored);
}

void TestSettingsDialog::firstRunPrompt()
{
    // No pipe in the file: the dialog comes before the window may be shown,
    // and the server sees the dialog's connection and then start-up's own.
    FormFixture f("Pipename=\\pipe\\korval.cmd\n", false);
    const QString socket = f.Path(QStringLiteral("line.sock"));
    f.Create();
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QVERIFY(!f.Form->ReadyToShow());
    QVERIFY(!f.Form->isVisible());
    QSignalSpy ready(f.Form.get(), &TMainForm::ReadyToShowChanged);
    In<QLineEdit>(d, "edPipe")->setText(socket);
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(f.Settle());
    QCOMPARE(ready.count(), 1);
    QVERIFY(f.Form->ReadyToShow());
    QCOMPARE(f.Server->connections(), 2);
    QCOMPARE(f.List()->count(), 3);
    QCOMPARE(korval::TIniFile(f.Path(QStringLiteral("KORVALRC.INI"))).ReadString("Settings", "Pipename", ""),
             QFile::encodeName(socket));
}

void TestSettingsDialog::noPromptOnceChanged()
{
    FormFixture f; // the file names a pipe of its own
    QVERIFY(f.Form->ReadyToShow());
    QVERIFY(!f.Form->findChild<TfrmSettings *>());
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
    const int connections = f.Server->connections();
    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QSignalSpy finished(d, &QDialog::finished);
    In<korval::TSpinEdit>(d, "edInterval")->SetValue(777);
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(Finish(std::move(settings)));
    korval::SetErrorSink(previous);

    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(QStringLiteral("KORVALRC.INI")), qPrintable(reports.first()));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted)); // closed with OK all the same
    QCOMPARE(Settings->Interval, 777);                // kept for the run
    QCOMPARE(f.Server->connections(), connections + 1); // and the reconnect took place
    QCOMPARE(f.Form->timerRefresh->Interval(), 777);
    QCOMPARE(testfiles::Read(ini), before); // the old file intact
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
}

void TestSettingsDialog::unwritableFileReportStaysOpen()
{
    // The report of the failed save comes up as the dialog closes; it stays
    // up until the user has read it, after the dialog has gone.
    FormFixture f;
    const QString ini = f.Path(QStringLiteral("KORVALRC.INI"));
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner));
    // Writable again before the window goes, which stores its placement.
    const auto writable = qScopeGuard([&] { QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner); });
    f.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    d->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), d);
    InEventLoop([&] { In<QPushButton>(d, "Button1")->click(); });
    QVERIFY(Finish(std::move(settings)));

    QPointer<QMessageBox> box;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w))
            box = b;
    QVERIFY(box && box->isVisible());
    if (box) {
        QVERIFY2(box->text().contains(QStringLiteral("KORVALRC.INI")), qPrintable(box->text()));
        box->accept(); // the next test gets a box of its own
    }
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
