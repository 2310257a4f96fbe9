// links: tarn_rng
// rng_bytes against OpenSSL's RAND_bytes and the kernel's getrandom, for
// 16-byte and 4 KiB requests. Prints our time over each peer's.
#include "crypto/rng/rng.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <map>
#include <stdio.h>
#include <string>

namespace {

void bm_tarn(benchmark::State& st)
{
    uint8_t buf[4096];
    uint32_t n = uint32_t(st.range(0));
    for (auto _ : st) {
        if (!rng_bytes(buf, n))
            st.SkipWithError("rng_bytes failed");
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * n);
}

void bm_openssl(benchmark::State& st)
{
    uint8_t buf[4096];
    int n = int(st.range(0));
    for (auto _ : st) {
        if (RAND_bytes(buf, n) != 1)
            st.SkipWithError("RAND_bytes failed");
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * n);
}

void bm_getrandom(benchmark::State& st)
{
    uint8_t buf[4096];
    size_t n = size_t(st.range(0));
    for (auto _ : st) {
        if (getrandom(buf, n, 0) != ssize_t(n))
            st.SkipWithError("getrandom failed");
        benchmark::DoNotOptimize(buf);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(n));
}

BENCHMARK(bm_tarn)->Arg(16)->Arg(4096);
BENCHMARK(bm_openssl)->Arg(16)->Arg(4096);
BENCHMARK(bm_getrandom)->Arg(16)->Arg(4096);

// Keeps each run's time per iteration for the summary.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ratio_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (const char* size : {"16", "4096"}) {
        std::string ours = std::string("bm_tarn/") + size;
        for (const char* peer : {"openssl", "getrandom"}) {
            std::string theirs = "bm_" + std::string(peer) + "/" + size;
            if (rep.ns.count(ours) && rep.ns.count(theirs))
                printf("rng_bytes %s B: ours / %s = %.2f\n", size, peer,
                       rep.ns[ours] / rep.ns[theirs]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
