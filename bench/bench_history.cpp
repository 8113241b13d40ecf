// What the History window costs, in-process, with the window's own model
// and widgets (the main window stands in as an idle window shown beside it):
//  (a) CPU at the default interval: a line history fed by a 1 s timer, as the
//      main window feeds it, with the History window closed, open but
//      hidden, and shown; the sides take turns in blocks of a few seconds so
//      a busy spell of the shared machine hits all alike. Process CPU time
//      from getrusage.
//  (b) Resident memory (VmRSS): 24 hours of samples at 1 s on both channels
//      and over 10,000 calls fed through the history while the window is open,
//      then the window opened anew on the full history; against the start.
//   bench_history [SECONDS]   (each side of (a); default 30; offscreen unless DISPLAY is set)

#include "BenchLine.h"
#include "HistoryForm.h"
#include "HistoryService.h"
#include "settings.h"
#include "PaintCounter.h"
#include "TrafficGraph.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include <sys/resource.h>

using korval::THistoryForm;
using korval::TLineHistory;

namespace {

constexpr int IntervalMs = 1000;
constexpr int BlockSeconds = 5;
constexpr int SettleMs = 1000;
constexpr double CpuTargetPercent = 0.1;
constexpr double MemoryTargetMb = 10;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RunLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One refresh of both channels as the main window reports it: channel 1
// online with a varying rate, channel 2 online for a minute, then a tick
// connecting, so calls end now and then.
class TFeed
{
public:
    explicit TFeed(TLineHistory &line)
        : FLine(line)
    {
    }
    void Tick(const QDateTime &now)
    {
        ++FTick;
        const double wave = 40 + 35 * std::sin(double(FTick) / 40);
        TLineHistory::TObservation o;
        o.Channel = 0;
        o.State = korval::TChannelState::Online();
        o.User = "alice";
        o.Sent = FTick * 300;
        o.Received = FTick * 900;
        o.ReceivedRate = wave;
        o.SentRate = wave / 3;
        FLine.Observe(o, now);
        o.Channel = 1;
        o.State = korval::TChannelState(FTick % 60 == 0 ? 'Y' : 'G');
        o.User = "bob" + QByteArray::number(FTick / 60);
        o.ReceivedRate = FTick % 7;
        o.SentRate = FTick % 5;
        FLine.Observe(o, now);
    }

private:
    TLineHistory &FLine;
    qint64 FTick = 0;
};

// The calls of a busy day: channel 1 a call of 6 s every 8 s, under a new
// name each time; channel 2 hour-long calls.
void FeedDay(TLineHistory &line, const QDateTime &start, const std::function<void(int)> &every600)
{
    for (int i = 0; i < 86400; ++i) {
        const QDateTime now = start.addSecs(i);
        TLineHistory::TObservation o;
        o.Channel = 0;
        o.State = korval::TChannelState(i % 8 < 6 ? 'G' : 'R');
        o.User = "user" + QByteArray::number(i / 8);
        o.Sent = i % 8 * 1000;
        o.Received = i % 8 * 3000;
        o.ReceivedRate = i % 8 * 20;
        o.SentRate = i % 8 * 5;
        line.Observe(o, now);
        o.Channel = 1;
        o.State = korval::TChannelState(i % 3600 == 3599 ? 'R' : 'G');
        o.User = "caller" + QByteArray::number(i / 3600);
        o.ReceivedRate = i % 50;
        o.SentRate = i % 20;
        line.Observe(o, now);
        if (i % 600 == 599)
            every600(i);
    }
}

THistoryForm *OpenShown(korval::THistoryService &service)
{
    auto *form = new THistoryForm(service);
    form->show();
    RunLoop(200); // exposed and painted
    return form;
}

int Rows(THistoryForm *form)
{
    return form->findChild<QTableView *>(QStringLiteral("tblCalls"))->model()->rowCount();
}


} // namespace

int main(int argc, char *argv[])
{
    PreferOffscreen();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int seconds = argc > 1 ? std::max(BlockSeconds, atoi(argv[1])) : 30;
    const int blocks = (seconds + BlockSeconds - 1) / BlockSeconds;

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KORVALRC.INI"));
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly) || file.write("[Settings]\nSound=0\n") < 0)
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(ini)), 1;
    }

    // The main window's stand-in: a shown window, so fonts and style are
    // loaded before the start is measured, as they are in the program.
    QWidget main;
    auto *layout = new QVBoxLayout(&main);
    for (const char *text : {"alice", "0:01:30", "12.34 cps", "bob"})
        layout->addWidget(new QLabel(QString::fromLatin1(text)));
    main.resize(434, 228);
    main.show();
    RunLoop(200);

    TSettings settings(ini);

    korval::THistoryService service(settings, nullptr);
    TLineHistory &line = service.Line();
    std::printf("platform: %s\n\n", qPrintable(QGuiApplication::platformName()));

    // (b) Memory.
    const long startKb = ResidentKb();
    QPointer<THistoryForm> form = OpenShown(service);
    const long openKb = ResidentKb();
    QElapsedTimer clock;
    clock.start();
    const QDateTime dayStart = QDateTime::currentDateTimeUtc().addSecs(-86400);
    // The window is watched: it paints every ten minutes of the feed.
    FeedDay(line, dayStart, [](int) { QCoreApplication::processEvents(); });
    QCoreApplication::processEvents();
    form->repaint();
    const double feedSeconds = clock.nsecsElapsed() / 1e9;
    const long fedKb = ResidentKb();
    const int rows = Rows(form);
    const std::size_t samples = line.Samples(0).size() + line.Samples(1).size();
    delete form;
    form = OpenShown(service);
    const long reopenedKb = ResidentKb();
    const auto mb = [](long kb) { return double(kb) / 1024; };
    std::printf("Memory: 86,400 ticks x 2 channels and %lld calls through the history in %.1f s; table %d rows, "
                "%zu samples kept\n"
                "  resident at start %.1f MB; window open %+.1f MB; after the day %+.1f MB; window opened anew %+.1f MB\n"
                "  growth over the start %.1f MB (target < %.0f MB): %s\n\n",
                86400LL / 8 + 86400 / 3600, feedSeconds, rows, samples, mb(startKb), mb(openKb - startKb),
                mb(fedKb - startKb), mb(reopenedKb - startKb), mb(std::max(fedKb, reopenedKb) - startKb),
                MemoryTargetMb, mb(std::max(fedKb, reopenedKb) - startKb) < MemoryTargetMb ? "met" : "MISSED");
    delete form;

    // (a) CPU. Ten minutes of samples first, so the graph draws its full width.
    TFeed feed(line);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 600; i > 0; --i)
        feed.Tick(now.addSecs(-i));
    QTimer timer;
    timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { feed.Tick(QDateTime::currentDateTimeUtc()); });
    timer.start(IntervalMs);

    enum TSide { Closed, Hidden, Shown, Sides };
    const char *const names[Sides] = {"window closed", "window open, hidden", "window shown"};
    double cpu[Sides] = {}, wall[Sides] = {};
    int paints[Sides] = {};
    PaintCounter counter;
    for (int block = 0; block < blocks; ++block) {
        for (int side = 0; side < Sides; ++side) {
            if (side == Closed) {
                delete form;
            } else {
                if (!form) {
                    form = new THistoryForm(service);
                    form->findChild<korval::TTrafficGraph *>()->installEventFilter(&counter);
                }
                form->setVisible(side == Shown);
            }
            RunLoop(SettleMs); // past opening and the first paint
            counter.Count = 0;
            const double before = ProcessCpuSeconds();
            clock.restart();
            RunLoop(BlockSeconds * 1000);
            wall[side] += clock.nsecsElapsed() / 1e9;
            cpu[side] += ProcessCpuSeconds() - before;
            paints[side] += counter.Count;
        }
    }
    timer.stop();

    std::printf("CPU at the default interval (%d ms), %d blocks of %d s per side, taking turns:\n", IntervalMs, blocks,
                BlockSeconds);
    double percent[Sides];
    for (int side = 0; side < Sides; ++side) {
        percent[side] = 100 * cpu[side] / wall[side];
        std::printf("  %-20s %.3f s CPU over %.1f s = %.4f %% of one core; graph painted %d times\n", names[side],
                    cpu[side], wall[side], percent[side], paints[side]);
    }
    const double added = percent[Shown] - percent[Closed];
    const double perPaint = paints[Shown] > 0 ? (cpu[Shown] - cpu[Closed] * wall[Shown] / wall[Closed]) / paints[Shown] : 0;
    std::printf("  shown - closed = %+.4f %% of one core (target <= %.1f %%): %s; about %.0f us per sample shown\n"
                "  hidden - closed = %+.4f %% of one core\n"
                "  shown / closed = %.2f, hidden / closed = %.2f (the closed side is the feed and an idle loop only)\n",
                added, CpuTargetPercent, added <= CpuTargetPercent ? "met" : "MISSED", perPaint * 1e6,
                percent[Hidden] - percent[Closed],
                percent[Closed] > 0 ? percent[Shown] / percent[Closed] : 0.0,
                percent[Closed] > 0 ? percent[Hidden] / percent[Closed] : 0.0);

    // One repaint of the graph at full width, by itself.
    if (!form)
        form = new THistoryForm(service);
    form->show();
    RunLoop(200);
    auto *graph = form->findChild<korval::TTrafficGraph *>();
    constexpr int Repaints = 200;
    const double before = ProcessCpuSeconds();
    clock.restart();
    for (int i = 0; i < Repaints; ++i)
        graph->repaint();
    std::printf("  one repaint of the graph (%dx%d, %zu samples per channel): %.0f us wall, %.0f us CPU\n",
                graph->width(), graph->height(), line.Samples(0).size(), clock.nsecsElapsed() / 1e3 / Repaints,
                (ProcessCpuSeconds() - before) * 1e6 / Repaints);
    delete form;
    return 0;
}
