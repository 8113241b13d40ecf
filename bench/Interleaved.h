#pragma once

#include <functional>
#include <string>
#include <vector>

// Operations timed in turn, one call of each per round, round after round:
// on a shared, busy machine they all meet the same spells at the same
// moments, which separate runs of a benchmark do not. Each call is timed on
// its own, so a call that a busy spell stretched is one slow sample among
// many, and medians are compared.
class TInterleaved
{
public:
    // An operation: true when it did its work.
    void Add(std::string name, std::function<bool()> operation);
    // Up to rounds rounds, or until seconds have passed; false when an
    // operation failed.
    bool Run(int rounds, double seconds);

    // Nanoseconds a call: the median of the calls; 0 when unknown.
    double Median(const std::string &name) const;
    // Prints the ratio of the medians of a and b against the limit, with the
    // median and the middle half of the ratios of calls made in the same
    // round; returns whether the ratio of the medians holds.
    bool PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const;
    // One line a operation: rounds, median, and the 10th and 90th percentile.
    void PrintTimes() const;

private:
    struct TOperation
    {
        std::string Name;
        std::function<bool()> Call;
        std::vector<double> Ns;
    };
    const TOperation *Find(const std::string &name) const;

    std::vector<TOperation> FOperations;
};
