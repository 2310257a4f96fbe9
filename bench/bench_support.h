// Shared by the benchmarks: keeps each run's time so that main can print our
// time over a peer's as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarn_bench {

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "ratio ours/peer label: x.xx" when both runs were made.
    void print_ratio(const std::string& ours, const std::string& peer, const char* label) const
    {
        auto a = times.find(ours), b = times.find(peer);
        if (a != times.end() && b != times.end() && b->second > 0)
            std::printf("ratio %s/%s %s: %.2f\n", ours.c_str(), peer.c_str(), label, a->second / b->second);
    }
};

}  // namespace tarn_bench
