#include "StartupProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long MainNs = 0;

long long Now(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

} // namespace

TFirstPaintProbe::TFirstPaintProbe(QWidget *window)
    : QObject(window)
{
    window->installEventFilter(this);
}

void TFirstPaintProbe::MainBegins()
{
    MainNs = Now();
}

bool TFirstPaintProbe::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint && !FDone) {
        FDone = true;
        // The filter sees the paint event before the window draws anything:
        // the figure is taken once the whole window is drawn and flushed, text
        // and all (the fonts load on the way).
        QTimer::singleShot(0, [] {
            const long long painted = Now();
            QFile status(QStringLiteral("/proc/self/status"));
            QByteArray peak = "0";
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("VmHWM:"))
                        peak = line.mid(6).trimmed().split(' ').first();
            std::printf("painted %s %lld %lld %lld\n", peak.constData(), MainNs, painted,
                        Now(CLOCK_PROCESS_CPUTIME_ID));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return false;
}
