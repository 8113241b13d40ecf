// The Settings dialog: filled from the settings, OK saves and reconnects,
// Cancel changes nothing, the interval field keeps its range, and the
// dialog opens by itself on the first run. It is modal to the window only
// and has no loop of its own: a test opens it, works in it and closes it.
// A login entry that cannot be written or removed is reported, and the
// settings are saved all the same.

#include "Autostart.h"
#include "ErrorReport.h"
#include "EventLoop.h"
#include "FormFixture.h"
#include "IniProfile.h"
#include "SettingsForm.h"
#include "SpinEdit.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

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
    void initTestCase();
    void filledFromSettings();
    void controlsDoNotOverlap();
    void okSavesAndReconnects();
    void secondOpeningRaisesTheFirst();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void interval_data();
    void interval();
    void firstRunPrompt_data();
    void firstRunPrompt();
    void firstRunCancelledSaysWhatToDo();
    void noPromptOnceChanged();
    void unwritableFile();
    void unwritableFileReportStaysOpen();
    void autostartFailureReported_data();
    void autostartFailureReported();

private:
    // The autostart folder's base, the test's own: no test touches the
    // user's entry.
    QTemporaryDir FConfig;
};

void TestSettingsDialog::initTestCase()
{
    QVERIFY(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
}

void TestSettingsDialog::filledFromSettings()
{
    FormFixture f("Sound=0\nIntervall=250\n");
    TfrmSettings dialog;
    dialog.show();
    QCOMPARE(In<QLineEdit>(&dialog, "edPipe")->text(), QFile::decodeName(Settings->PipeName));
    QCOMPARE(In<korval::TSpinEdit>(&dialog, "edInterval")->Value(), 250);
    QVERIFY(!In<QCheckBox>(&dialog, "chkSound")->isChecked());
    QVERIFY(!In<QCheckBox>(&dialog, "chkAutostart")->isChecked()); // no entry
    QCOMPARE(In<QCheckBox>(&dialog, "chkAutostart")->text(), QStringLiteral("Start at login"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog.size(), QSize(347, 188));
}

void TestSettingsDialog::controlsDoNotOverlap()
{
    // The fixed-size dialog holds every control whole, none over another,
    // and the login box comes last in the tab order, after the sound box.
    FormFixture f;
    TfrmSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QList<QWidget *> controls;
    for (QWidget *w : dialog.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            controls << w;
    QCOMPARE(controls.size(), 10);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY2(dialog.rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + QStringLiteral(" over ") + controls[j]->objectName()));
    }
    auto *sound = In<QCheckBox>(&dialog, "chkSound");
    QCOMPARE(sound->nextInFocusChain(), In<QCheckBox>(&dialog, "chkAutostart"));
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

void TestSettingsDialog::firstRunPrompt_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no settings file at all
    QTest::newRow("no settings file") << QByteArray();
    QTest::newRow("no socket in the file") << QByteArray("[Settings]\nSound=1\n");
    QTest::newRow("the default") << QByteArray("[Settings]\nPipename=/run/korval/korval.cmd\n");
    // Carried over from the Windows program: never set for this machine.
    QTest::newRow("the Windows default") << QByteArray("\xEF\xBB\xBF[Settings]\r\nPipename=\\pipe\\korval.cmd\r\n");
}

void TestSettingsDialog::firstRunPrompt()
{
    // The dialog comes before the window may be shown, and the server sees
    // the dialog's connection and then start-up's own.
    QFETCH(QByteArray, file);
    FormFixture f({}, false);
    const QString ini = f.Path(QStringLiteral("KORVALRC.INI"));
    if (file.isNull())
        QVERIFY(QFile::remove(ini));
    else
        testfiles::Put(ini, file);
    const QString socket = f.Path(QStringLiteral("line.sock"));
    f.Create();
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QVERIFY(!f.Form->ReadyToShow());
    QVERIFY(!f.Form->isVisible());
    QCOMPARE(In<QLineEdit>(d, "edPipe")->text(), QStringLiteral("/run/korval/korval.cmd"));
    QSignalSpy ready(f.Form.get(), &TMainForm::ReadyToShowChanged);
    In<QLineEdit>(d, "edPipe")->setText(socket);
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(f.Settle());
    QCOMPARE(ready.count(), 1);
    QVERIFY(f.Form->ReadyToShow());
    QCOMPARE(f.Server->connections(), 2);
    QCOMPARE(f.List()->count(), 3);
    QCOMPARE(korval::TIniFile(ini).ReadString("Settings", "Pipename", ""), QFile::encodeName(socket));
}

void TestSettingsDialog::firstRunCancelledSaysWhatToDo()
{
    // Cancelled: the window says where the socket is set and that it keeps
    // trying; the file is left as it was.
    const QByteArray file = "[Settings]\nPipename=\\pipe\\korval.cmd\nReconnectSeconds=30\n";
    FormFixture f({}, false);
    const QString ini = f.Path(QStringLiteral("KORVALRC.INI"));
    testfiles::Put(ini, file);
    f.Create();
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    In<QPushButton>(d, "Button2")->click();
    QVERIFY(f.Settle());
    QVERIFY(f.Form->ReadyToShow());
    QStringList lines;
    for (int i = 0; i < f.List()->count(); ++i)
        lines << f.List()->item(i)->text();
    QCOMPARE(lines.mid(3), (QStringList{QStringLiteral("Error while connecting to KORVAL-Pipe"),
                                        QStringLiteral("(/run/korval/korval.cmd)"),
                                        QStringLiteral("Set the socket in Program > Settings."),
                                        QStringLiteral("Trying again every 30 s.")}));
    QCOMPARE(testfiles::Read(ini), file);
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

void TestSettingsDialog::autostartFailureReported_data()
{
    QTest::addColumn<QString>("place");     // what stands where the entry goes
    QTest::addColumn<bool>("iniReadOnly");  // the settings file cannot be written either
    QTest::addColumn<QString>("reason");
    // Checking the box: the folder cannot be made or written.
    QTest::newRow("autostart is a file") << "file as folder" << false << "Not a directory";
    QTest::newRow("folder read-only") << "read-only folder" << false << "Permission denied";
    // Unchecking it: the entry cannot be removed.
    QTest::newRow("entry is a folder") << "folder as entry" << false << "Is a directory";
    // Both fail: one report says both.
    QTest::newRow("and the settings file") << "file as folder" << true << "Not a directory";
}

void TestSettingsDialog::autostartFailureReported()
{
    QFETCH(QString, place);
    QFETCH(bool, iniReadOnly);
    QFETCH(QString, reason);
    if (place == QLatin1String("read-only folder") && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto back = qScopeGuard([this] { qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path())); });
    const QString entry = korval::AutostartFilePath();
    const QString folder = QFileInfo(entry).absolutePath();
    if (place == QLatin1String("file as folder"))
        testfiles::Put(folder, "not a folder\n");
    if (place == QLatin1String("read-only folder")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    if (place == QLatin1String("folder as entry")) {
        QVERIFY(QDir().mkpath(entry));
        testfiles::Put(entry + QStringLiteral("/inside"), "kept\n");
    }
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    FormFixture f;
    const QString ini = f.Path(QStringLiteral("KORVALRC.INI"));
    if (iniReadOnly)
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto iniWritable = qScopeGuard([&] { QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner); });
    QStringList reports;
    const auto previous = korval::SetErrorSink([&](const QString &t) { reports << t; });
    const auto sink = qScopeGuard([&] { korval::SetErrorSink(previous); });
    const int connections = f.Server->connections();

    QCoro::Task<> settings = f.Form->miSettingsClick(nullptr);
    TfrmSettings *d = OpenDialog(f);
    QVERIFY(d);
    QSignalSpy finished(d, &QDialog::finished);
    auto *box = In<QCheckBox>(d, "chkAutostart");
    QCOMPARE(box->isChecked(), place == QLatin1String("folder as entry"));
    box->setChecked(!box->isChecked());
    In<korval::TSpinEdit>(d, "edInterval")->SetValue(777);
    In<QPushButton>(d, "Button1")->click();
    QVERIFY(Finish(std::move(settings)));

    // One report, naming the entry and why.
    QCOMPARE(reports.size(), 1);
    const QString report = reports.first();
    QVERIFY2(report.contains(QDir::toNativeSeparators(entry)), qPrintable(report));
    QVERIFY2(report.contains(reason), qPrintable(report));
    QCOMPARE(report.contains(QStringLiteral("KORVALRC.INI")), iniReadOnly);
    // The dialog closed with OK, and the rest took effect.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(Settings->Interval, 777);
    QCOMPARE(f.Server->connections(), connections + 1);
    QCOMPARE(korval::TIniFile(ini).ReadInteger("Settings", "Intervall", -1), iniReadOnly ? 1000 : 777);
    if (place == QLatin1String("folder as entry"))
        QCOMPARE(testfiles::Read(entry + QStringLiteral("/inside")), QByteArray("kept\n"));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
