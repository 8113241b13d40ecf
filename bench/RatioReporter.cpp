#include "RatioReporter.h"

#include <cstdio>

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs)
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
            // The fastest repetition: the one least disturbed by a busy machine.
            const double ns = run.real_accumulated_time * 1e9 / double(run.iterations);
            auto [it, fresh] = FTimes.try_emplace(run.run_name.function_name, ns);
            if (!fresh && ns < it->second)
                it->second = ns;
        }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::Nanoseconds(const std::string &name) const
{
    const auto it = FTimes.find(name);
    return it == FTimes.end() ? 0.0 : it->second;
}

bool RatioReporter::PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const
{
    const double ta = Nanoseconds(a), tb = Nanoseconds(b);
    if (ta <= 0 || tb <= 0) {
        std::printf("%s: not measured\n", label);
        return false;
    }
    const double ratio = ta / tb;
    std::printf("%s: %s / %s = %.2f (target <= %.2f): %s\n", label, a.c_str(), b.c_str(), ratio, limit,
                ratio <= limit ? "met" : "MISSED");
    return ratio <= limit;
}
