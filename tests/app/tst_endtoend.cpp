// The built program as a person uses it: on a desktop with a tray, against
// the line-server simulator, driven by real mouse clicks and read off the
// screen.

#include "Desktop.h"
#include "LineSim.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The client area's place on the screen (the layout's coordinates start there).
QPoint ClientOrigin(const QString &windowId)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windowId});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const auto pos = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(out);
    const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
    if (!pos.hasMatch() || !size.hasMatch())
        return {-1, -1};
    // The menu bar sits above the 228 pixels of the client area.
    return {pos.captured(1).toInt(), pos.captured(2).toInt() + size.captured(2).toInt() - 228};
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialWatchHangupExit();

private:
    QByteArray Status(int channel);
    QColor PanelColour(int channel);
    QImage Region(const QRect &layoutRect) { return desktop::Grab(layoutRect.translated(FOrigin)); }

    QTemporaryDir FDir;
    LineSim FSim{FDir.path()};
    QProcess FProgram;
    QPoint FOrigin;
};

void TestEndToEnd::initTestCase()
{
    DESKTOP_REQUIRED();
    FSim.enableLog();
    QVERIFY2(FSim.start({QStringLiteral("--users"), QStringLiteral("alice,bob,carol"), QStringLiteral("--connect-ms"),
                         QStringLiteral("1000")}),
             qPrintable(FSim.error()));

    // The program beside a settings file of its own, its window at a known place.
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), FDir.filePath(QStringLiteral("KORVALRemote"))));
    QFile ini(FDir.filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nPipename=" + FSim.nativeSocketPath() + "\nIntervall=300\nSound=0\n\n"
              "[TMainForm]\nShowCmd=1\nNormPos=100,100,534,348\n");
    ini.close();
}

void TestEndToEnd::cleanupTestCase()
{
    if (FProgram.state() != QProcess::NotRunning) {
        FProgram.kill();
        FProgram.waitForFinished();
    }
    FSim.stop();
}

QByteArray TestEndToEnd::Status(int channel) // as people count them
{
    QProcess ctl;
    ctl.start(testfiles::BinDir() + QStringLiteral("/korvalctl"),
              {QStringLiteral("--pipe"), FSim.socketPath(), QStringLiteral("status"), QString::number(channel)});
    ctl.waitForFinished(5000);
    return ctl.readAllStandardOutput();
}

QColor TestEndToEnd::PanelColour(int channel)
{
    // A spot of Panel1 / Panel2 where no label stands.
    const QImage spot = Region(QRect(130, channel == 0 ? 163 : 218, 1, 1));
    return spot.isNull() ? QColor() : QColor(spot.pixel(0, 0));
}

void TestEndToEnd::dialWatchHangupExit()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("KORVAL_TEST_DISPLAY"));
    FProgram.setProcessEnvironment(env);
    FProgram.start(FDir.filePath(QStringLiteral("KORVALRemote")), {});
    QVERIFY(FProgram.waitForStarted());

    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^KORVAL Remote Control$")});
    QVERIFY(search.waitForFinished(15000));
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first();
    QVERIFY(!window.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT((FOrigin = ClientOrigin(window)).x() >= 0, 5000);
    // Polling has started: both channels offline, both panels red.
    QTRY_COMPARE_WITH_TIMEOUT(PanelColour(0), QColor(255, 0, 0), 5000);

    // Select alice (the first line) and press Dial.
    QVERIFY(desktop::Click(FOrigin + QPoint(40, 7)));
    QTest::qWait(300);
    QVERIFY(desktop::Click(FOrigin + QPoint(366, 56)));
    QTRY_VERIFY_WITH_TIMEOUT(Status(1).startsWith("1\tG\talice\t"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(PanelColour(0), QColor(0, 128, 0), 5000);

    // The byte counts keep changing while the call is up.
    const QRect counts(187, 121 + 9, 62, 28);
    const QImage before = Region(counts);
    QTRY_VERIFY_WITH_TIMEOUT(Region(counts) != before, 5000);

    // Hangup turns the panel red.
    QVERIFY(desktop::Click(FOrigin + QPoint(366, 96)));
    QTRY_VERIFY_WITH_TIMEOUT(Status(1).startsWith("1\tR\t"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(PanelColour(0), QColor(255, 0, 0), 5000);

    // Program, Exit: the menu bar's first entry, then its last item (the
    // open menu has the keyboard: up from the top wraps to the last).
    const int menuBar = FOrigin.y() - 10;
    QVERIFY(desktop::Click(QPoint(FOrigin.x() + 20, menuBar)));
    QTest::qWait(300);
    QVERIFY(desktop::Xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
    QVERIFY(FProgram.waitForFinished(10000));
    QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
    QCOMPARE(FProgram.exitCode(), 0);

    const QByteArray ini = testfiles::Read(FDir.filePath(QStringLiteral("KORVALRC.INI")));
    QVERIFY2(ini.contains("LastUser=alice"), ini.constData());
    QVERIFY(testfiles::Read(FSim.logPath()).contains("DISCONNECT alice"));
}

int main(int argc, char **argv)
{
    desktop::UseTestDisplay();
    QApplication app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
