// Shared by the benchmarks: repeated runs, each benchmark's fastest and
// median time, our time over a peer's as ratios of both, and the tier that
// ran. Peers are set up once (algorithms fetched, contexts reused) so the
// comparison is with their best form.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarn_bench {

// Writes a buffer larger than the last-level cache, so the next call starts
// cold. A virtual machine may report the whole socket's L3; one core sees
// at most its own slice (96 MiB on current EPYC parts), so 128 MiB bounds it.
inline void evict_caches()
{
    static std::vector<uint8_t> buffer = [] {
        long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE), l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
        size_t n = l3 > 0 ? 2 * (size_t)l3 : l2 > 0 ? 16 * (size_t)l2 : (size_t)64 << 20;
        return std::vector<uint8_t>(n < ((size_t)128 << 20) ? n : (size_t)128 << 20);
    }();
    static uint8_t round = 0;
    round++;
    for (size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = round;
    benchmark::ClobberMemory();
}

// Runs before each timed call of a cold benchmark, outside the timing.
inline void cold_start(benchmark::State& state, bool cold)
{
    if (!cold)
        return;
    state.PauseTiming();
    evict_caches();
    state.ResumeTiming();
}

// The message sizes every hash, MAC and AEAD is measured at.
constexpr size_t sizes[] = {64, 1024, 16384};

inline std::string size_name(size_t n)
{
    return n >= 1024 ? std::to_string(n / 1024) + "KiB" : std::to_string(n) + "B";
}

// A fixed pattern of n bytes (the same for every benchmark of a run).
inline const uint8_t* pattern(size_t n)
{
    static std::vector<uint8_t> data;
    if (data.size() < n) {
        data.resize(n);
        for (size_t i = 0; i < n; i++)
            data[i] = uint8_t(i * 131 + 7);
    }
    return data.data();
}

// Per benchmark (by run name, without the aggregate suffix): the fastest of
// its repetitions and their median. Only the aggregates are shown, so a
// loaded machine's outliers do not fill the screen.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    struct timing {
        double median = 0;
        double fastest = 0;
    };
    std::map<std::string, timing> times;
    std::set<std::string> failed;  // shown once, not per repetition

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.error_occurred) {
                if (failed.insert(r.run_name.str()).second)
                    shown.push_back(r);
                continue;
            }
            timing& t = times[r.run_name.str()];
            double v = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Iteration) {
                if (t.fastest == 0 || v < t.fastest)
                    t.fastest = v;
                if (r.repetitions <= 1) {
                    t.median = v;
                    shown.push_back(r);
                }
            } else if (r.aggregate_name == "median") {
                t.median = v;
                shown.push_back(r);
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    const timing* find(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() || it->second.fastest == 0 ? nullptr : &it->second;
    }

    // Prints "ratio ours/peer label: min x.xx median y.yy" when both ran;
    // with a target, appends it and "MISSED" when the fastest runs miss it.
    void print_ratio(const std::string& ours, const std::string& peer, const char* label,
                     double target = 0) const
    {
        const timing *a = find(ours), *b = find(peer);
        if (!a || !b)
            return;
        double lo = a->fastest / b->fastest, mid = a->median / b->median;
        std::printf("ratio %s/%s%s%s: min %.2f median %.2f", ours.c_str(), peer.c_str(), *label ? " " : "",
                    label, lo, mid);
        if (target > 0)
            std::printf(" (target <= %.2f%s)", target, lo > target ? ", MISSED" : "");
        std::printf("\n");
    }

    // Prints the tier the dispatcher chose and flags it when another tier
    // measured in this run was more than 3% faster. Tiers are benchmark
    // names; those that did not run (processor lacks them) are passed over.
    void print_tier(const char* what, const std::string& chosen, const std::vector<std::string>& tiers) const
    {
        std::printf("tier %s: %s", what, chosen.c_str());
        const timing* c = find(chosen);
        for (const std::string& t : tiers) {
            const timing* o = find(t);
            if (c && o && t != chosen && o->fastest < c->fastest * 0.97)
                std::printf("  SLOWER than %s (%.2fx)", t.c_str(), c->fastest / o->fastest);
        }
        std::printf("\n");
    }
};

// Runs the registered benchmarks (nine repetitions of at least 0.05 s each
// unless the command line says otherwise), then summary(reporter); the
// reporter may be a ratio_reporter extended by the program.
template <class Reporter = ratio_reporter, class Summary>
int run_benchmarks(int argc, char** argv, Summary summary)
{
    std::vector<char*> args(argv, argv + argc);
    bool reps = false, min_time = false;
    for (int i = 1; i < argc; i++) {
        reps |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        min_time |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    }
    char reps_flag[] = "--benchmark_repetitions=9";
    char min_time_flag[] = "--benchmark_min_time=0.05";
    if (!reps)
        args.push_back(reps_flag);
    if (!min_time)
        args.push_back(min_time_flag);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tarn_bench
