// RSA key generation against OpenSSL's EVP_PKEY_keygen (context made once):
// 2048 bits with two primes on both sides, and each side's default form
// (three primes here, two in OpenSSL). The time of one generation varies
// widely with the prime search, so every repetition is one key and the
// summary gives the fastest, the median and the slowest run of each.
#include "crypto/mp/internal.h"
#include "crypto/pkey/internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void bm_tarn_rsa2048(benchmark::State& st)
{
    const uint32_t primes = uint32_t(st.range(0));
    for (auto _ : st) {
        rsa_key* key = rsa_generate(2048, 65537, primes, nullptr, 0, 0);
        if (!key) {
            st.SkipWithError("rsa_generate failed");
            return;
        }
        rsa_key_free(key, 0, true);
    }
}

void bm_openssl_rsa2048(benchmark::State& st)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx, int(st.range(0))) <= 0) {
        st.SkipWithError("OpenSSL key generation context");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    for (auto _ : st) {
        EVP_PKEY* key = nullptr;
        if (EVP_PKEY_keygen(ctx, &key) <= 0) {
            st.SkipWithError("EVP_PKEY_keygen failed");
            break;
        }
        EVP_PKEY_free(key);
    }
    EVP_PKEY_CTX_free(ctx);
}

BENCHMARK(bm_tarn_rsa2048)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_openssl_rsa2048)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time so the spread can be shown.
class spread_reporter : public tarn_bench::ratio_reporter {
public:
    std::map<std::string, std::vector<double>> all;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                all[r.run_name.str()].push_back(r.GetAdjustedRealTime());
        ratio_reporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    mp_mont_exp_resolve_now();
    std::printf("exponentiation tier: %s\n", mp_mont_exp_slot.get() == &mp_mont_exp_generic
                                                    ? "portable kernels"
                                                    : "28-bit SIMD kernels");
    std::vector<char*> args(argv, argv + argc);
    bool reps = false;
    for (int i = 1; i < argc; i++)
        reps |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    char reps_flag[] = "--benchmark_repetitions=41";
    if (!reps)
        args.push_back(reps_flag);
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    spread_reporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    for (auto& [name, v] : r.all) {
        std::sort(v.begin(), v.end());
        std::printf("spread %s: %zu keys, min %.1f ms, median %.1f ms, max %.1f ms\n",
                    name.c_str(), v.size(), v.front(), v[v.size() / 2], v.back());
    }
    r.print_ratio("bm_tarn_rsa2048/2/iterations:1", "bm_openssl_rsa2048/2/iterations:1",
                  "RSA-2048 key generation, two primes", 2.0);
    r.print_ratio("bm_tarn_rsa2048/3/iterations:1", "bm_openssl_rsa2048/3/iterations:1",
                  "RSA-2048 key generation, three primes", 2.0);
    r.print_ratio("bm_tarn_rsa2048/3/iterations:1", "bm_openssl_rsa2048/2/iterations:1",
                  "RSA-2048 key generation, each side's default");
    benchmark::Shutdown();
    return 0;
}
