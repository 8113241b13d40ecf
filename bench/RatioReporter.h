#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Console output as usual, plus each run's time per iteration kept by name,
// so a benchmark can print the ratio of two runs measured in the same process.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Real time per iteration in nanoseconds, the best of the repetitions;
    // 0 when the run is unknown.
    double Nanoseconds(const std::string &name) const;
    // Prints "label: a / b = ratio (target <= limit)" and returns whether it holds.
    bool PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const;

private:
    std::map<std::string, double> FTimes;
};
