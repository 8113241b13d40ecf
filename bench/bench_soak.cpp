// Soak: the main window against the simulator at a 50 ms interval, channels
// changing state at random, the server restarted every 30 s. Reports, after
// the given minutes, the reconnects, the ticks that failed, whether every
// restart was followed by a successful reconnect, and the resident memory at
// start and end.
//   bench_soak [MINUTES]      (default 60; offscreen unless DISPLAY is set)

#include "BenchLine.h"
#include "ControlClient.h"
#include "Main.h"
#include "Timer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTimer>

#include <cstdio>

namespace {

bool Control(const QString &path, const QByteArray &line)
{
    return linesim::Control(QFile::encodeName(path).toStdString(), line.toStdString());
}

} // namespace

int main(int argc, char *argv[])
{
    PreferOffscreen();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const double minutes = argc > 1 ? std::max(0.1, atof(argv[1])) : 60.0;

    TBenchLine line;
    const QString control = line.FilePath(QStringLiteral("control.sock"));
    if (!line.Start({QStringLiteral("--control"), control, QStringLiteral("--chaos"), QStringLiteral("7")})
        || !line.WriteSettings("Intervall=50\n"))
        return 1;

    auto form = std::make_unique<TMainForm>(line.Folder());
    form->show();

    // What the window does shows in its list: each connection attempt adds a
    // progress line, a failed connection its error line, a good one the users.
    int attempts = 0, reconnects = 0, failedConnections = 0, ticks = 0;
    bool awaitingRecovery = false;
    int restarts = 0, recovered = 0;
    auto *list = form->findChild<QListWidget *>(QStringLiteral("lstUsers"));
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QString text = list->model()->index(row, 0).data().toString();
            if (text == QLatin1String("Trying to connect...(0)"))
                ++reconnects;
            if (text.startsWith(QLatin1String("Trying to connect")))
                ++attempts;
            else if (text == QLatin1String("Error while connecting to KORVAL-Pipe"))
                ++failedConnections;
            else if (awaitingRecovery && text == QLatin1String("alice")) {
                awaitingRecovery = false;
                ++recovered;
            }
        }
    });
    QObject::connect(form->timerRefresh, &korval::TTimer::Timer, [&] { ++ticks; });

    long startKb = -1;
    QTimer::singleShot(10000, [&] { startKb = ResidentKb(); });
    QTimer restart;
    QObject::connect(&restart, &QTimer::timeout, [&] {
        if (awaitingRecovery)
            std::fprintf(stderr, "restart %d was not followed by a reconnect\n", restarts);
        ++restarts;
        awaitingRecovery = Control(control, "restart");
    });
    restart.start(30000);

    QElapsedTimer clock;
    clock.start();
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("%5.1f min: ticks %d, reconnects %d, restarts %d (recovered %d), RSS %ld kB\n",
                    clock.elapsed() / 60000.0, ticks, reconnects, restarts, recovered, ResidentKb());
        std::fflush(stdout);
    });
    report.start(60000);
    QTimer::singleShot(int(minutes * 60000), &app, [] { QCoreApplication::exit(0); });
    app.exec();

    const long endKb = ResidentKb();
    // The last restart may still be recovering when the clock ran out.
    const int expected = restarts - (awaitingRecovery ? 1 : 0);
    std::printf("after %.1f minutes at a 50 ms interval, server restarted every 30 s:\n", clock.elapsed() / 60000.0);
    std::printf("  ticks %d, ticks that reconnected (failed status) %d, connection attempts %d, failed connections %d\n",
                ticks, reconnects, attempts, failedConnections);
    std::printf("  restarts %d, followed by a successful reconnect %d: %s\n", restarts, recovered,
                recovered >= expected ? "every one" : "MISSED");
    std::printf("  resident memory: start %ld kB, end %ld kB, growth %ld kB (target < 1024 kB): %s\n", startKb, endKb,
                endKb - startKb, endKb - startKb < 1024 ? "met" : "MISSED");
    form.reset();
    return 0;
}
