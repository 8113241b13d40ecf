/*
 * Collects per-iteration times while the benchmarks run and compares them by name afterwards. The
 * library hands finished runs to ReportRuns, which stores each repetition in FTimes and passes a
 * reduced list on to the console. PrintRatio and Nanoseconds then work from the stored times, so
 * they are useful only after the benchmarks have run. The free functions shape the run beforehand,
 * through the command line or an iteration count.
 */
#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

double Median(std::vector<double> v)
{
    // Works on a copy, so callers keep their repetition order. An even count averages the middle
    // two: {1, 2, 3, 10} gives 2.5.
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Median ratio, and the lowest and highest of the k-th repetition of a over
// the k-th of b (near in time when the runs were interleaved).
struct TRatio
{
    double Median = 0, Low = 0, High = 0, Fastest = 0;
};

TRatio Ratio(const std::vector<double> &a, const std::vector<double> &b)
{
    TRatio r;
    const double ma = Median(a), mb = Median(b);
    // The all-zero result means "no ratio"; PrintRatio relies on it.
    if (ma <= 0 || mb <= 0)
        return r;
    // Low and High start at the ratio of the medians, so the range always contains it. With a =
    // {10, 30} and b = {10, 10} that is 2, and the pairs widen it to 1..3.
    r.Median = r.Low = r.High = ma / mb;
    r.Fastest = *std::min_element(a.begin(), a.end()) / *std::min_element(b.begin(), b.end());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        r.Low = std::min(r.Low, a[i] / b[i]);
        r.High = std::max(r.High, a[i] / b[i]);
    }
    return r;
}

} // namespace

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    // Each repetition kept; on the console only the aggregates of many.
    std::vector<Run> shown;
    for (const Run &run : runs) {
        // Aggregates are left out, as they would count as extra repetitions.
        if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
            // The bare function name is the key, without suffixes such as "/real_time", so lookups
            // use the name of the benchmark function.
            TTimes &times = FTimes[run.run_name.function_name];
            // Accumulated time is in seconds over all iterations: 0.05 s over 1000 iterations is
            // stored as 50000 ns.
            times.Real.push_back(run.real_accumulated_time * 1e9 / double(run.iterations));
            times.Cpu.push_back(run.cpu_accumulated_time * 1e9 / double(run.iterations));
        }
        if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1 || run.error_occurred)
            shown.push_back(run);
    }
    if (!shown.empty())
        ConsoleReporter::ReportRuns(shown);
}

double RatioReporter::Nanoseconds(const std::string &name) const
{
    const auto it = FTimes.find(name);
    return it == FTimes.end() ? 0.0 : Median(it->second.Real);
}

bool RatioReporter::PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const
{
    const auto ia = FTimes.find(a), ib = FTimes.find(b);
    if (ia == FTimes.end() || ib == FTimes.end()) {
        std::printf("%s: not measured\n", label);
        return false;
    }
    const TRatio real = Ratio(ia->second.Real, ib->second.Real);
    const TRatio cpu = Ratio(ia->second.Cpu, ib->second.Cpu);
    // Without the check for > 0, a missing ratio of 0 would pass as within the limit. CPU time is
    // printed but does not decide.
    const bool met = real.Median > 0 && real.Median <= limit;
    std::printf("%s\n  %s / %s = %.0f / %.0f ns = %.2f (paired repetitions %.2f..%.2f, fastest of each %.2f;"
                " target <= %.2f): %s\n"
                "  own thread's CPU %.0f / %.0f ns = %.2f (%.2f..%.2f, fastest %.2f)\n",
                label, a.c_str(), b.c_str(), Median(ia->second.Real), Median(ib->second.Real), real.Median, real.Low,
                real.High, real.Fastest, limit, met ? "met" : "MISSED", Median(ia->second.Cpu), Median(ib->second.Cpu),
                cpu.Median, cpu.Low, cpu.High, cpu.Fastest);
    return met;
}

void DefaultFlags(int &argc, char **&argv, std::initializer_list<const char *> flags)
{
    // Both are static because argv points into them after the return.
    static std::vector<char *> arguments;
    static std::vector<std::string> texts;
    texts.assign(flags.begin(), flags.end());
    arguments.assign(argv, argv + argc);
    // Flags are read in order: one given by hand, later, wins.
    for (std::size_t i = 0; i < texts.size(); ++i)
        arguments.insert(arguments.begin() + std::min(argc, 1) + std::ptrdiff_t(i), texts[i].data());
    // argv must end in a null pointer that argc does not count, hence the - 1 below.
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
}

void FixedIterations(benchmark::internal::Benchmark *benchmark)
{
    // Text that is not a number reads as 0 and is raised to 1 iteration.
    if (const char *n = std::getenv("KORVAL_BENCH_ITERATIONS"))
        benchmark->Iterations(std::max(1, std::atoi(n)));
}
