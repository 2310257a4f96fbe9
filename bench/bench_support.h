// Shared by the benchmarks: repeated runs, each benchmark's fastest and
// median time, our time over a peer's as ratios of both, and the tier that
// ran. Peers are set up once (algorithms fetched, contexts reused) so the
// comparison is with their best form.
#pragma once

#include "bench/bench_as.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace tarn_bench {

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

// Bytes written to evict the caches: twice the last-level cache that sysfs
// reports (the largest level of CPU 0), or 64 MiB where it reports none.
inline size_t evict_bytes()
{
    static const size_t bytes = [] {
        size_t best = 0;
        for (int i = 0; i < 8; i++) {
            std::ifstream f("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/size");
            size_t v = 0;
            char unit = 0;
            if (!(f >> v))
                continue;
            f >> unit;
            v *= unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : 1;
            best = v > best ? v : best;
        }
        return best ? 2 * best : size_t(64) << 20;
    }();
    return bytes;
}

// Evicts our and the peer's code and data alike: writes and reads back a
// buffer larger than the last-level cache, a new value every call so no
// store can be skipped.
inline void evict_caches()
{
    static std::vector<uint64_t> buf(evict_bytes() / sizeof(uint64_t));
    static uint64_t round = 0;
    round++;
    for (size_t i = 0; i < buf.size(); i += 8)
        buf[i] = round + i;
    uint64_t sum = 0;
    for (size_t i = 0; i < buf.size(); i += 8)
        sum += buf[i];
    benchmark::DoNotOptimize(sum);
}

// A peer's call checked: returns ok; on a failure, ends the benchmark with
// an error naming the call (the first failure only: the benchmark keeps one
// message), so the reporter prints no time or ratio from it. A timed loop
// leaves at once when it returns false.
inline bool peer_ok(benchmark::State& state, bool ok, const char* call)
{
    if (!ok && !state.error_occurred())
        state.SkipWithError((std::string(call) + " failed").c_str());
    return ok;
}

// The timed loop of a benchmark, warm or cold. Warm: call() back to back.
// Cold: the caches are evicted before each call and only the call is timed
// (the benchmark must be registered through cold()). A call that returns
// bool ends the loop when it returns false (a failed peer call, see
// peer_ok).
template <class F>
inline void timed_loop(benchmark::State& state, bool cold, F&& call)
{
    const auto step = [&call] {
        if constexpr (std::is_same_v<std::invoke_result_t<F&>, bool>)
            return call();
        else {
            call();
            return true;
        }
    };
    if (!cold) {
        for (auto _ : state)
            if (!step())
                break;
        return;
    }
    for (auto _ : state) {
        evict_caches();
        const auto t0 = std::chrono::steady_clock::now();
        if (!step())
            break;
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

// Registers b as a cold benchmark: manual time (the call alone) over a
// fixed number of calls per repetition, as each eviction costs milliseconds.
inline benchmark::internal::Benchmark* cold(benchmark::internal::Benchmark* b, int calls = 40)
{
    return b->UseManualTime()->Iterations(calls);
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
    // Benchmarks with an errored repetition, shown once; find() passes them
    // over, so no ratio comes from the repetitions that ran before or after.
    std::set<std::string> failed;

    // The run's name without the fixed call count and manual-time marks of
    // a cold benchmark, so "x/cold" is found as registered. Other runs keep
    // their whole name: the process benchmark registers one name twice, as
    // "real_time" and "manual_time", and one-call runs are named with their
    // "iterations:1".
    static std::string key(const Run& r)
    {
        benchmark::BenchmarkName n = r.run_name;
        if (!n.iterations.empty() && n.time_type == "manual_time") {
            n.iterations.clear();
            n.time_type.clear();
        }
        return n.str();
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.error_occurred) {
                if (failed.insert(key(r)).second)
                    shown.push_back(r);
                continue;
            }
            timing& t = times[key(r)];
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

    // The timing of a benchmark whose every repetition ran; null for one
    // that did not run or had an error.
    const timing* find(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() || it->second.fastest == 0 || failed.count(name) ? nullptr
                                                                                  : &it->second;
    }

    // Prints "ratio ours/peer label: min x.xx median y.yy" when both ran;
    // with a target, appends it and "MISSED" when the fastest runs miss it.
    // Where either had an error, "no ratio ..." says which.
    void print_ratio(const std::string& ours, const std::string& peer, const char* label,
                     double target = 0) const
    {
        const timing *a = find(ours), *b = find(peer);
        if (!a || !b) {
            for (const std::string& n : {ours, peer})
                if (failed.count(n)) {
                    std::printf("no ratio %s/%s%s%s: %s reported an error\n", ours.c_str(), peer.c_str(),
                                *label ? " " : "", label, n.c_str());
                    break;
                }
            return;
        }
        double lo = a->fastest / b->fastest, mid = a->median / b->median;
        std::printf("ratio %s/%s%s%s: min %.2f median %.2f", ours.c_str(), peer.c_str(), *label ? " " : "",
                    label, lo, mid);
        if (target > 0)
            std::printf(" (target <= %.2f%s)", target, lo > target ? ", MISSED" : "");
        std::printf("\n");
    }

    // Prints the tier the dispatcher chose and flags it when another tier
    // measured in this run was more than 3% faster by the median of its
    // repetitions, which run_benchmarks interleaves with the other
    // benchmarks' (the fastest of a few runs flags a tier that was lucky
    // once). Tiers are benchmark names; those that did not run (processor
    // lacks them) are passed over.
    void print_tier(const char* what, const std::string& chosen, const std::vector<std::string>& tiers) const
    {
        std::printf("tier %s: %s", what, chosen.c_str());
        const timing* c = find(chosen);
        for (const std::string& t : tiers) {
            const timing* o = find(t);
            if (c && o && t != chosen && o->median < c->median * 0.97)
                std::printf("  SLOWER than %s (%.2fx)", t.c_str(), c->median / o->median);
        }
        std::printf("\n");
    }
};

// Runs the registered benchmarks (nine repetitions of at least 0.05 s each,
// the repetitions of all benchmarks interleaved in random order, unless the
// command line says otherwise), then summary(reporter); the reporter may be
// a ratio_reporter extended by the program.
template <class Reporter = ratio_reporter, class Summary>
int run_benchmarks(int argc, char** argv, Summary summary)
{
    std::vector<char*> args(argv, argv + argc);
    bool reps = false, min_time = false, interleave = false;
    for (int i = 1; i < argc; i++) {
        reps |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        min_time |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        interleave |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    char reps_flag[] = "--benchmark_repetitions=9";
    char min_time_flag[] = "--benchmark_min_time=0.05";
    char interleave_flag[] = "--benchmark_enable_random_interleaving=true";
    if (!reps)
        args.push_back(reps_flag);
    if (!min_time)
        args.push_back(min_time_flag);
    if (!interleave)
        args.push_back(interleave_flag);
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
