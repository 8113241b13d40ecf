#pragma once

// For the tests that run on the X display the test script starts (Xvfb with
// a tray host): choosing it, driving the mouse with xdotool, looking at
// the screen.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>

namespace desktop {

// Call first in main(): the test display when there is one, else offscreen.
inline bool UseTestDisplay()
{
    const QByteArray display = qgetenv("KORVAL_TEST_DISPLAY");
    if (display.isEmpty()) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", display);
    return true;
}

// In initTestCase: skips without a display, but CI always has one.
#define DESKTOP_REQUIRED()                                                                                           \
    do {                                                                                                             \
        if (qEnvironmentVariableIsEmpty("KORVAL_TEST_DISPLAY")) {                                                    \
            if (qgetenv("CI") == "true")                                                                             \
                QFAIL("CI provides a desktop, but KORVAL_TEST_DISPLAY is not set");                                  \
            QSKIP("needs an X server with a tray: set KORVAL_TEST_DISPLAY (scripts/test does)");                    \
        }                                                                                                            \
    } while (false)

// In initTestCase: skips without the display with a window manager, but CI
// always has one.
#define WM_DISPLAY_REQUIRED()                                                                                        \
    do {                                                                                                             \
        if (qEnvironmentVariableIsEmpty("KORVAL_TEST_WM_DISPLAY")) {                                                 \
            if (qgetenv("CI") == "true")                                                                             \
                QFAIL("CI provides a desktop, but KORVAL_TEST_WM_DISPLAY is not set");                               \
            QSKIP("needs an X server with a window manager: set KORVAL_TEST_WM_DISPLAY (scripts/test does)");       \
        }                                                                                                            \
    } while (false)

// A tool's standard output, run against an X display; empty when it fails or
// takes over 10 s.
inline QByteArray RunOn(const QString &display, const QString &program, const QStringList &args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 ? tool.readAllStandardOutput()
                                                                              : QByteArray();
}

inline bool Xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool Click(const QPoint &at, int button = 1, int times = 1)
{
    return Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                    QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"), QStringLiteral("80"),
                    QString::number(button)});
}

inline QImage Grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Where the tray icon is once the tray host has stopped moving it; empty if
// it never docks.
inline QRect SettledGeometry(const QSystemTrayIcon *tray)
{
    QRect last;
    int steady = 0;
    for (int i = 0; i < 200 && steady < 5; ++i) {
        QTest::qWait(50);
        const QRect geometry = tray->geometry();
        steady = !geometry.isEmpty() && geometry == last ? steady + 1 : 0;
        last = geometry;
    }
    return steady == 5 ? last : QRect();
}

} // namespace desktop
