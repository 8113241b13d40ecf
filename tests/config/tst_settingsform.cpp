// The Settings dialog's pipe field keeps the stored path's bytes: an edit
// changes what the user changed and nothing else, however the stored bytes
// were shown, so the path still names the same socket beside the edit.

#include "IniProfile.h"
#include "SettingsForm.h"
#include "TestFiles.h"
#include "settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    void editKeepsUntouchedBytes_data();
    void editKeepsUntouchedBytes();
};

void TestSettingsForm::editKeepsUntouchedBytes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("at"); // where the typing goes in the shown text; -1 at its end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");

    // Not UTF-8: shown one character per byte, and saved so again.
    QTest::newRow("Latin-1, plain letter typed at the end")
        << QByteArray("/run/caf\xe9/line.sock") << -1 << QStringLiteral("2") << QByteArray("/run/caf\xe9/line.sock2");
    QTest::newRow("Latin-1, Latin-1 letter typed before the byte")
        << QByteArray("/run/caf\xe9/line.sock") << 5 << QStringLiteral("\u00fc")
        << QByteArray("/run/\xfc" "caf\xe9/line.sock");
    // A character one byte cannot hold: the whole path becomes UTF-8.
    QTest::newRow("Latin-1, euro sign typed") << QByteArray("/run/caf\xe9.sock") << -1 << QStringLiteral("\u20ac")
                                              << QByteArray("/run/caf\xc3\xa9.sock\xe2\x82\xac");
    // UTF-8 (plain ASCII too) stays UTF-8, whatever is typed.
    QTest::newRow("UTF-8, Latin-1 letter typed") << QByteArray("/run/caf\xc3\xa9.sock") << -1 << QStringLiteral("\u00fc")
                                                 << QByteArray("/run/caf\xc3\xa9.sock\xc3\xbc");
    QTest::newRow("ASCII, Latin-1 letter typed") << QByteArray("/run/line.sock") << -1 << QStringLiteral("\u00e9")
                                                 << QByteArray("/run/line.sock\xc3\xa9");
}

void TestSettingsForm::editKeepsUntouchedBytes()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KORVALRC.INI"));
    testfiles::Put(ini, "[Settings]\r\nPipename=" + stored + "\r\nIntervall=250\r\nSound=0\r\n");
    TSettings settings(ini);
    Settings = &settings;
    const auto noSettings = qScopeGuard([] { Settings = nullptr; });

    TfrmSettings dialog;
    dialog.show();
    auto *pipe = dialog.findChild<QLineEdit *>(QStringLiteral("edPipe"));
    QVERIFY(pipe);
    const QString shown = pipe->text();
    pipe->setCursorPosition(at < 0 ? int(shown.size()) : at);
    QTest::sendKeyEvent(QTest::Click, pipe, Qt::Key_unknown, typed, Qt::NoModifier);
    QCOMPARE(pipe->text().size(), shown.size() + typed.size());
    dialog.findChild<QPushButton *>(QStringLiteral("Button1"))->click();

    QCOMPARE(settings.PipeName, saved);
    QCOMPARE(korval::TIniFile(ini).ReadString("Settings", "Pipename", ""), saved);
}

QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
