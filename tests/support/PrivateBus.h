#pragma once

// A session bus of the test's own. Its configuration names no folders of
// services to start, so nothing installed on the machine (a notification
// daemon, a tray) can answer in a test double's place.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

class TPrivateBus
{
public:
    bool Start()
    {
        if (!FDir.isValid())
            return false;
        QFile config(FDir.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=" + QFile::encodeName(FDir.path()) + "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        // Goes with the test, however the test ends.
        FDaemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!FDaemon.waitForStarted(5000))
            return false;
        while (!FDaemon.canReadLine())
            if (!FDaemon.waitForReadyRead(10000)) {
                std::fprintf(stderr, "%s\n", FDaemon.readAllStandardError().constData());
                return false;
            }
        FAddress = FDaemon.readLine().trimmed();
        return !FAddress.isEmpty();
    }

    // Started, and made the session bus of everything in this process
    // from now on: call before anything in Qt can reach for the bus.
    bool StartAsSessionBus()
    {
        if (!Start()) {
            std::fprintf(stderr, "dbus-daemon did not start\n");
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress);
        return true;
    }

    void Stop()
    {
        if (FDaemon.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(FDaemon.processId()), SIGTERM);
        FDaemon.waitForFinished(5000);
    }

    ~TPrivateBus() { Stop(); }

    const QByteArray &Address() const { return FAddress; }
    QString Folder() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QByteArray FAddress;
};
