// Probable-prime tests and prime generation against OpenSSL on the same
// 1024-bit prime: Baillie-PSW (constant and variable time) and 64 random-base
// Miller-Rabin rounds against BN_check_prime (OpenSSL's own round count, BN_CTX
// made once), and 1024-bit prime generation against BN_generate_prime_ex.
// Generation time varies widely: run with --benchmark_repetitions=N and read
// the median and the fastest run.
#include "crypto/mp/internal.h"
#include "crypto/mp/prime.h"

#include "bench/bench_support.h"
#include <openssl/bn.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace {

struct prime1024 {
    BIGNUM* bn = BN_new();
    BN_CTX* bctx = BN_CTX_new();
    std::vector<mp_limb> m = std::vector<mp_limb>(32), r2 = std::vector<mp_limb>(32), scratch;
    mp_mont_ctx ctx{};
    prime1024()
    {
        BN_generate_prime_ex(bn, 1024, 0, nullptr, nullptr, nullptr);
        unsigned char be[128];
        BN_bn2binpad(bn, be, 128);
        mp_from_bytes_be(m.data(), 32, be, 128);
        if (!mp_mont_init_vartime(&ctx, m.data(), r2.data(), 32))
            abort();
        scratch.resize(mp_prime_test_scratch_words(&ctx));
    }
};

prime1024& shared()
{
    static prime1024 p;
    return p;
}

void bm_tarn_bpsw(benchmark::State& st)
{
    auto& p = shared();
    for (auto _ : st)
        benchmark::DoNotOptimize(mp_prime_bpsw(&p.ctx, p.scratch.data()));
}
void bm_tarn_bpsw_vartime(benchmark::State& st)
{
    auto& p = shared();
    for (auto _ : st)
        benchmark::DoNotOptimize(mp_prime_bpsw_vartime(&p.ctx, p.scratch.data()));
}
void bm_tarn_mr64(benchmark::State& st)
{
    auto& p = shared();
    for (auto _ : st)
        benchmark::DoNotOptimize(mp_prime_test_mr(&p.ctx, 64, nullptr, 0, p.scratch.data()));
}
void bm_tarn_mr64_vartime(benchmark::State& st)
{
    auto& p = shared();
    for (auto _ : st)
        benchmark::DoNotOptimize(
            mp_prime_test_mr_vartime(&p.ctx, 64, nullptr, 0, p.scratch.data()));
}
void bm_openssl_check_prime(benchmark::State& st)
{
    auto& p = shared();
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_check_prime(p.bn, p.bctx, nullptr));
}
void bm_tarn_generate(benchmark::State& st)
{
    std::vector<mp_limb> r(32);
    for (auto _ : st)
        benchmark::DoNotOptimize(mp_prime_generate(r.data(), 1024, 3, 65537, 5, nullptr, 0));
}
void bm_openssl_generate(benchmark::State& st)
{
    BIGNUM* r = BN_new();
    for (auto _ : st)
        benchmark::DoNotOptimize(BN_generate_prime_ex(r, 1024, 0, nullptr, nullptr, nullptr));
    BN_free(r);
}

BENCHMARK(bm_tarn_bpsw)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_bpsw_vartime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_mr64)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_mr64_vartime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_openssl_check_prime)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_tarn_generate)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_openssl_generate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    mp_mont_exp_resolve_now();
    std::printf("exponentiation tier: %s\n", mp_mont_exp_slot.get() == &mp_mont_exp_generic
                                                    ? "portable kernels"
                                                    : "28-bit SIMD kernels");
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        auto both = [&r](const std::string& ours, const std::string& peer, const char* label) {
            auto a = r.times.find(ours), b = r.times.find(peer);
            if (a == r.times.end() || b == r.times.end() || b->second.median == 0)
                return;
            std::printf("ratio %s/%s %s: median %.2f, fastest %.2f\n", ours.c_str(), peer.c_str(),
                        label, a->second.median / b->second.median,
                        a->second.fastest / b->second.fastest);
        };
        const char* peer = "bm_openssl_check_prime";
        both("bm_tarn_bpsw", peer, "1024-bit prime test (Baillie-PSW)");
        both("bm_tarn_bpsw_vartime", peer, "1024-bit prime test (Baillie-PSW, variable time)");
        both("bm_tarn_mr64", peer, "1024-bit prime test (64 Miller-Rabin rounds)");
        both("bm_tarn_mr64_vartime", peer, "1024-bit prime test (64 rounds, variable time)");
        both("bm_tarn_generate", "bm_openssl_generate", "1024-bit prime generation");
    });
}
