#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Console output as usual, plus each repetition's time per iteration kept by
// name, so a benchmark can print the ratio of two runs measured in the same
// process, with the spread the machine gave.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Real time per iteration in nanoseconds, the median of the repetitions;
    // 0 when the run is unknown.
    double Nanoseconds(const std::string &name) const;
    // Prints "label: a / b = ratio (target <= limit)" from the medians of the
    // real time, with the lowest and highest ratio of repetitions taken side
    // by side, and the same for the CPU time of the benchmark's own thread
    // (what the machine's load disturbs least); returns whether the real-time
    // ratio holds.
    bool PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const;

private:
    struct TTimes
    {
        std::vector<double> Real, Cpu;
    };
    std::map<std::string, TTimes> FTimes;
};

// Flags the benchmark runs with unless the command line says otherwise; call
// before benchmark::Initialize (and before QCoreApplication, which keeps
// argv).
void DefaultFlags(int &argc, char **&argv, std::initializer_list<const char *> flags);

// Repetitions in turn rather than one benchmark's all at once, so that a busy
// spell of the shared machine hits every side alike, many short ones rather
// than a few long ones, and the median of them.
inline void InterleaveRepetitions(int &argc, char **&argv)
{
    DefaultFlags(argc, argv,
                 {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=25",
                  "--benchmark_min_time=0.05"});
}

// KORVAL_BENCH_ITERATIONS=N runs each benchmark given this N times exactly:
// for counting system calls or instructions per iteration (strace -c,
// valgrind --tool=callgrind). BENCHMARK(...)->Apply(FixedIterations).
void FixedIterations(benchmark::internal::Benchmark *benchmark);
