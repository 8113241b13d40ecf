// Reading the call log back at start-up: the last 10,000 calls of a 100 MB
// log against those of a 1 MB one (which holds a few more than that). The
// reader goes back from the end only as far as the calls kept need, so the
// two should cost about the same. Twice: plain names, and names with commas,
// quotes and line breaks, where finding where records start takes more work.
// The files sit in the page cache, as a file just written does; the calls
// read are checked, so a fast wrong answer does not count.
//   bench_calllog [google benchmark flags]

#include "CallLog.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

using korval::TCall;

namespace {

constexpr qsizetype Kept = 10000; // as the window keeps them
constexpr qint64 MB = 1024 * 1024;

QByteArray Name(int i, bool awkward)
{
    if (!awkward)
        return "user" + QByteArray::number(i % 50);
    static const QByteArray names[] = {"ann, lee", "say \"hi\"", "two\r\nlines", "lf\nonly", "plain", "M\xfcller"};
    return names[i % 6] + QByteArray::number(i % 50);
}

// The calls of a block that a log repeats, so a 100 MB file takes a moment
// to make.
QList<TCall> Block(bool awkward)
{
    QList<TCall> calls;
    const QDateTime start(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < 2500; ++i) {
        TCall call;
        call.Channel = i % 2;
        call.User = Name(i, awkward);
        call.Start = start.addSecs(i * 60);
        call.End = call.Start.addSecs(i % 3000);
        call.Sent = i * 1000;
        call.Received = i * 3000;
        call.Ended = korval::TCallEnd(i % 3);
        calls.append(call);
    }
    return calls;
}

struct TLog
{
    QString Path;
    qsizetype Calls = 0;
    TCall Last;
};

// A log of at least the given size, made once.
const TLog &LogOf(qint64 megabytes, bool awkward)
{
    static QTemporaryDir dir;
    static std::map<std::pair<qint64, bool>, TLog> logs;
    TLog &log = logs[{megabytes, awkward}];
    if (!log.Path.isEmpty() || !dir.isValid())
        return log;
    const QList<TCall> calls = Block(awkward);
    QByteArray block;
    for (const TCall &call : calls)
        block += korval::CallCsvLine(call);
    const QString path = dir.filePath(QStringLiteral("%1%2.csv").arg(megabytes).arg(awkward ? "a" : "p"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(korval::CallCsvHeader()) < 0)
        return log;
    qsizetype count = 0;
    for (qint64 written = 0; written < megabytes * MB; written += block.size(), count += calls.size())
        if (file.write(block) != block.size())
            return log;
    log = {path, count, calls.back()};
    return log;
}

void Load(benchmark::State &state, qint64 megabytes, bool awkward)
{
    const TLog &log = LogOf(megabytes, awkward);
    if (log.Path.isEmpty()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    const korval::TCallLogFile file(log.Path);
    for (auto _ : state) {
        const QList<TCall> calls = file.Load(Kept);
        if (calls.size() != std::min(Kept, log.Calls) || !(calls.back() == log.Last)) {
            state.SkipWithError("wrong calls read");
            break;
        }
    }
    state.counters["calls in file"] = double(log.Calls);
}

void BM_Plain1MB(benchmark::State &state)
{
    Load(state, 1, false);
}
void BM_Plain100MB(benchmark::State &state)
{
    Load(state, 100, false);
}
void BM_Awkward1MB(benchmark::State &state)
{
    Load(state, 1, true);
}
void BM_Awkward100MB(benchmark::State &state)
{
    Load(state, 100, true);
}
BENCHMARK(BM_Plain1MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(FixedIterations);
BENCHMARK(BM_Plain100MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(FixedIterations);
BENCHMARK(BM_Awkward1MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(FixedIterations);
BENCHMARK(BM_Awkward100MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(FixedIterations);

} // namespace

int main(int argc, char **argv)
{
    InterleaveRepetitions(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nGoogle Benchmark, medians of the repetitions; in brackets, the ratio of each repetition to its "
                "counterpart\n");
    const bool plain = reporter.PrintRatio("last 10,000 calls of 100 MB vs of 1 MB, plain names", "BM_Plain100MB",
                                           "BM_Plain1MB", 1.25);
    const bool awkward = reporter.PrintRatio("last 10,000 calls of 100 MB vs of 1 MB, names with commas, quotes "
                                             "and line breaks",
                                             "BM_Awkward100MB", "BM_Awkward1MB", 1.25);
    benchmark::Shutdown();
    return plain && awkward ? 0 : 1;
}
