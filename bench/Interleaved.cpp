/*
 * Times several operations in rotation and compares them by their medians. Add registers an
 * operation, Run calls each one once per round and appends its duration to that operation's
 * samples, and the print methods read those samples afterwards. Within a run, a sample's index
 * stands for its round, which is what lets PrintRatio pair two operations.
 */
#include "Interleaved.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Takes a copy because sorting the stored samples would destroy their round order. It picks an
// existing sample without interpolating: for 10 samples and p = 0.5, index 5, the sixth smallest.
// The min keeps p = 1 inside the vector.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

} // namespace

void TInterleaved::Add(std::string name, std::function<bool()> operation)
{
    FOperations.push_back({std::move(name), std::move(operation), {}});
}

bool TInterleaved::Run(int rounds, double seconds)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is checked only between rounds, so a round once begun is finished and the
    // operations keep equal sample counts.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (TOperation &operation : FOperations)
        operation.Ns.reserve(std::size_t(rounds));
    for (int round = 0; round < rounds && Clock::now() < end; ++round) {
        // Each round starts with another operation, so none always follows
        // the same one.
        for (std::size_t i = 0; i < FOperations.size(); ++i) {
            TOperation &operation = FOperations[(std::size_t(round) + i) % FOperations.size()];
            const auto start = Clock::now();
            const bool done = operation.Call();
            const auto stop = Clock::now();
            // The failed call leaves no sample, but operations called earlier in this round have
            // theirs, so the lists can then differ in length by one.
            if (!done) {
                std::fprintf(stderr, "%s failed\n", operation.Name.c_str());
                return false;
            }
            operation.Ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
        }
    }
    return true;
}

const TInterleaved::TOperation *TInterleaved::Find(const std::string &name) const
{
    for (const TOperation &operation : FOperations)
        if (operation.Name == name)
            return &operation;
    return nullptr;
}

double TInterleaved::Median(const std::string &name) const
{
    const TOperation *operation = Find(name);
    return operation ? Percentile(operation->Ns, 0.5) : 0;
}

bool TInterleaved::PrintRatio(const char *label, const std::string &a, const std::string &b, double limit) const
{
    const TOperation *oa = Find(a), *ob = Find(b);
    // An empty list would give a median of 0, and so a meaningless ratio.
    if (!oa || !ob || oa->Ns.empty() || ob->Ns.empty()) {
        std::printf("%s: not measured\n", label);
        return false;
    }
    const double ratio = Median(a) / Median(b);
    std::vector<double> paired;
    for (std::size_t i = 0; i < std::min(oa->Ns.size(), ob->Ns.size()); ++i)
        paired.push_back(oa->Ns[i] / ob->Ns[i]);
    // Only the ratio of the medians decides; the paired ratios are printed to show the spread.
    const bool met = ratio <= limit;
    std::printf("%s\n  %s / %s = %.0f / %.0f ns = %.2f (same-round ratios: median %.2f, middle half %.2f..%.2f;"
                " target <= %.2f): %s\n",
                label, a.c_str(), b.c_str(), Median(a), Median(b), ratio, Percentile(paired, 0.5),
                Percentile(paired, 0.25), Percentile(paired, 0.75), limit, met ? "met" : "MISSED");
    return met;
}

void TInterleaved::PrintTimes() const
{
    for (const TOperation &operation : FOperations)
        std::printf("  %-28s %6zu calls: median %8.0f ns, 10%% %8.0f ns, 90%% %8.0f ns\n", operation.Name.c_str(),
                    operation.Ns.size(), Percentile(operation.Ns, 0.5), Percentile(operation.Ns, 0.1),
                    Percentile(operation.Ns, 0.9));
}
