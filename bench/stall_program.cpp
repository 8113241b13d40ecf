// The program's own entry with a probe in its event loop: a 10 ms timer
// whose longest gap shows how long the loop was held. bench_stall drives it
// through stdin, one command a line, each answered with one line on stdout:
//   gap     "gap MS CPU_MS VOLUNTARY INVOLUNTARY TICKS": the longest gap between
//           two timer events since the last "gap", the CPU time the thread used
//           within that gap, its voluntary (it waited) and involuntary (the
//           machine took the processor) switches within it, and the count of
//           events; then starts afresh
//   paints  "paints NAME=N ...": paint events per widget since the last "paints",
//           and (update)=N: the passes that painted the window
//   exit    "exit NS": chooses Program > Exit (NS: the monotonic clock then)
// With --reference it runs the same timer without the program: what the
// machine alone does to a 10 ms timer in the same spell.

#include "Main.h"
#include "Program.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

long long Now(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

class TStallProbe : public QObject
{
public:
    // Goes with the window; without one, it is the reference.
    explicit TStallProbe(TMainForm *form)
        : QObject(form), FForm(form)
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        FTimer.start(10);
        // Commands come on stdin; the answers go out at once.
        FInput = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(FInput, &QSocketNotifier::activated, this, [this] { ReadCommands(); });
        if (FForm) {
            FForm->installEventFilter(this);
            for (QWidget *w : FForm->findChildren<QWidget *>())
                w->installEventFilter(this);
        }
        Reset();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == FForm)
            ++FPaints[QStringLiteral("(update)")];
        if (event->type() == QEvent::Paint)
            ++FPaints[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                      : watched->objectName()];
        return false;
    }

private:
    struct TSample
    {
        long long Wall, Cpu, Voluntary, Involuntary;
    };

    static TSample Sample()
    {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return {Now(CLOCK_MONOTONIC), Now(CLOCK_THREAD_CPUTIME_ID), usage.ru_nvcsw, usage.ru_nivcsw};
    }

    void Reset()
    {
        FLast = Sample();
        FLongest = {};
        FTicks = 0;
    }

    void Tick()
    {
        const TSample now = Sample();
        if (now.Wall - FLast.Wall > FLongest.Wall)
            FLongest = {now.Wall - FLast.Wall, now.Cpu - FLast.Cpu, now.Voluntary - FLast.Voluntary,
                        now.Involuntary - FLast.Involuntary};
        FLast = now;
        ++FTicks;
    }

    void ReadCommands()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            FInput->setEnabled(false); // the driver has gone
            return;
        }
        FPending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = FPending.find('\n')) != std::string::npos;) {
            const std::string command = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            Run(command);
        }
    }

    void Run(const std::string &command)
    {
        if (command == "gap") {
            // A gap still open counts too: the loop may be held right now.
            Tick();
            --FTicks;
            std::printf("gap %.1f %.1f %lld %lld %d\n", FLongest.Wall / 1e6, FLongest.Cpu / 1e6, FLongest.Voluntary,
                        FLongest.Involuntary, FTicks);
            Reset();
        } else if (command == "paints") {
            std::string line = "paints";
            for (auto it = FPaints.cbegin(); it != FPaints.cend(); ++it)
                line += ' ' + it.key().toStdString() + '=' + std::to_string(it.value());
            std::printf("%s\n", line.c_str());
            FPaints.clear();
        } else if (command == "exit" && FForm) {
            std::printf("exit %lld\n", Now(CLOCK_MONOTONIC));
            std::fflush(stdout);
            if (auto *exit = FForm->findChild<QAction *>(QStringLiteral("miExit")))
                exit->trigger();
            return;
        } else {
            std::printf("unknown %s\n", command.c_str());
        }
        std::fflush(stdout);
    }

    TMainForm *FForm;
    QTimer FTimer;
    QSocketNotifier *FInput = nullptr;
    std::string FPending;
    TSample FLast{}, FLongest{};
    int FTicks = 0;
    QHash<QString, int> FPaints;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        QCoreApplication app(argc, argv);
        TStallProbe probe(nullptr);
        return app.exec();
    }
    return RunProgram(argc, argv, [](TMainForm *form) { new TStallProbe(form); });
}
