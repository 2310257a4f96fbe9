// Shared by the benchmarks: keeps each benchmark's time so that main can
// print our time over a peer's as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarn_bench {

// Per benchmark (by run name, without the aggregate suffix): the median of
// its repetitions when repeated, else its one run; and its fastest run.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    struct timing {
        double typical = 0;
        double fastest = 0;
    };
    std::map<std::string, timing> times;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            timing& t = times[r.run_name.str()];
            double v = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Iteration) {
                t.typical = v;
                if (t.fastest == 0 || v < t.fastest)
                    t.fastest = v;
            } else if (r.aggregate_name == "median") {
                t.typical = v;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // ours / peer (typical times), or 0 when either did not run.
    double ratio(const std::string& ours, const std::string& peer) const
    {
        auto a = times.find(ours), b = times.find(peer);
        if (a == times.end() || b == times.end() || b->second.typical == 0)
            return 0;
        return a->second.typical / b->second.typical;
    }

    // Prints "ratio ours/peer label: x.xx" when both ran.
    void print_ratio(const std::string& ours, const std::string& peer, const char* label) const
    {
        if (double x = ratio(ours, peer); x > 0)
            std::printf("ratio %s/%s %s: %.2f\n", ours.c_str(), peer.c_str(), label, x);
    }
};

// Runs the registered benchmarks, then summary(reporter).
template <class Summary>
int run_benchmarks(int argc, char** argv, Summary summary)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tarn_bench
