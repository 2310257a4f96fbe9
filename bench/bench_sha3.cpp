// SHA3-256, SHA3-512, SHAKE256 (64-byte output), Tiger and Whirlpool over
// 16 KiB against OpenSSL (Whirlpool through its legacy provider); each tier
// of the Keccak permutation (SHA3-256), Tiger and Whirlpool block functions.
#include "crypto/hash/sha3_internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kLen = 16 * 1024;

const std::vector<uint8_t>& input()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kLen);
        for (size_t i = 0; i < kLen; i++)
            d[i] = uint8_t(i * 131 + 7);
        return d;
    }();
    return data;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

template <class Fn>
void run(benchmark::State& state, Fn fn)
{
    uint8_t out[64];
    for (auto _ : state) {
        fn(out);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

void tarn_sha3_256(benchmark::State& s) { run(s, [](uint8_t* o) { sha3_256_digest(o, input().data(), kLen); }); }
void tarn_sha3_512(benchmark::State& s) { run(s, [](uint8_t* o) { sha3_512_digest(o, input().data(), kLen); }); }
void tarn_shake256(benchmark::State& s) { run(s, [](uint8_t* o) { shake256_digest(o, 64, input().data(), kLen); }); }
void tarn_tiger(benchmark::State& s) { run(s, [](uint8_t* o) { tiger_digest(o, input().data(), kLen); }); }
void tarn_whirlpool(benchmark::State& s) { run(s, [](uint8_t* o) { whirlpool_digest(o, input().data(), kLen); }); }

// Whether this processor runs a Keccak tier.
bool runnable(const keccak_tier* t)
{
    const cpu_info& ci = tarn_bench::bench_cpu();
    if (t == &keccak_tier_avx512)
        return cpu_has(ci, CPU_AVX512F);
    if (t == &keccak_tier_avx512vl)
        return cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL);
    if (t == &keccak_tier_avx512_long)
        return cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_BMI1) && cpu_has(ci, CPU_BMI2);
    if (t == &keccak_tier_bmi2)
        return cpu_has(ci, CPU_BMI1) && cpu_has(ci, CPU_BMI2);
    return true;
}

void tarn_sha3_tier(benchmark::State& s, const keccak_tier* t)
{
    if (!runnable(t)) {
        s.SkipWithError("tier not supported by this processor");
        return;
    }
    auto* permute = keccak_permute_slot.get();
    auto* absorb = keccak_absorb_slot.get();
    keccak_permute_slot.set(t->permute);
    keccak_absorb_slot.set(t->absorb);
    tarn_sha3_256(s);
    keccak_permute_slot.set(permute);
    keccak_absorb_slot.set(absorb);
}

void tarn_tiger_tier(benchmark::State& s, tiger_compress_fn* fn)
{
    auto* saved = tiger_compress_slot.get();
    tiger_compress_slot.set(fn);
    tarn_tiger(s);
    tiger_compress_slot.set(saved);
}

bool has_whirlpool_avx512()
{
    const cpu_info& ci = tarn_bench::bench_cpu();
    return cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_has(ci, CPU_AVX512VBMI) &&
           cpu_has(ci, CPU_GFNI);
}

void tarn_whirlpool_tier(benchmark::State& s, whirlpool_compress_fn* fn, bool runs = true)
{
    if (!runs) {
        s.SkipWithError("the processor lacks the tier's instructions");
        return;
    }
    auto* saved = whirlpool_compress_slot.get();
    whirlpool_compress_slot.set(fn);
    tarn_whirlpool(s);
    whirlpool_compress_slot.set(saved);
}

void openssl_digest(benchmark::State& state, const EVP_MD* md)
{
    if (!md) {
        state.SkipWithError("digest not available in this OpenSSL");
        return;
    }
    unsigned int outlen = 0;
    run(state, [&](uint8_t* o) { EVP_Digest(input().data(), kLen, o, &outlen, md, nullptr); });
}

void openssl_sha3_256(benchmark::State& s) { openssl_digest(s, EVP_sha3_256()); }
void openssl_sha3_512(benchmark::State& s) { openssl_digest(s, EVP_sha3_512()); }

void openssl_shake256(benchmark::State& state)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    run(state, [&](uint8_t* o) {
        EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr);
        EVP_DigestUpdate(ctx, input().data(), kLen);
        EVP_DigestFinalXOF(ctx, o, 64);
    });
    EVP_MD_CTX_free(ctx);
}

void openssl_whirlpool(benchmark::State& state)
{
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static EVP_MD* md = legacy ? EVP_MD_fetch(nullptr, "WHIRLPOOL", "provider=legacy") : nullptr;
    openssl_digest(state, md);
}

BENCHMARK(tarn_sha3_256);
BENCHMARK_CAPTURE(tarn_sha3_tier, generic, &keccak_tier_generic);
BENCHMARK_CAPTURE(tarn_sha3_tier, bmi2, &keccak_tier_bmi2);
BENCHMARK_CAPTURE(tarn_sha3_tier, avx512, &keccak_tier_avx512);
BENCHMARK_CAPTURE(tarn_sha3_tier, avx512vl, &keccak_tier_avx512vl);
BENCHMARK_CAPTURE(tarn_sha3_tier, avx512_long, &keccak_tier_avx512_long);
BENCHMARK(openssl_sha3_256);
BENCHMARK(tarn_sha3_512);
BENCHMARK(openssl_sha3_512);
BENCHMARK(tarn_shake256);
BENCHMARK(openssl_shake256);
BENCHMARK(tarn_tiger);
BENCHMARK_CAPTURE(tarn_tiger_tier, generic, tiger_compress_generic);
BENCHMARK_CAPTURE(tarn_tiger_tier, sse2, tiger_compress_sse2);
BENCHMARK(tarn_whirlpool);
BENCHMARK_CAPTURE(tarn_whirlpool_tier, generic, whirlpool_compress_generic);
BENCHMARK_CAPTURE(tarn_whirlpool_tier, sse, whirlpool_compress_sse);
BENCHMARK_CAPTURE(tarn_whirlpool_tier, avx512, whirlpool_compress_avx512, has_whirlpool_avx512());
BENCHMARK(openssl_whirlpool);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_sha3_256", "openssl_sha3_256", "at 16 KiB");
        r.print_ratio("tarn_sha3_512", "openssl_sha3_512", "at 16 KiB");
        r.print_ratio("tarn_shake256", "openssl_shake256", "at 16 KiB");
        r.print_ratio("tarn_whirlpool", "openssl_whirlpool", "at 16 KiB");
        const cpu_info& ci = tarn_bench::bench_cpu();
        r.print_tier("SHA-3", std::string("tarn_sha3_tier/") + keccak_choose(ci)->name,
                     {"tarn_sha3_tier/generic", "tarn_sha3_tier/bmi2", "tarn_sha3_tier/avx512",
                      "tarn_sha3_tier/avx512vl", "tarn_sha3_tier/avx512_long"});
        r.print_tier("Tiger",
                     tiger_compress_choose(ci) == tiger_compress_sse2 ? "tarn_tiger_tier/sse2"
                                                                      : "tarn_tiger_tier/generic",
                     {"tarn_tiger_tier/generic", "tarn_tiger_tier/sse2"});
        whirlpool_compress_fn* wp = whirlpool_compress_choose(ci);
        r.print_tier("Whirlpool",
                     wp == whirlpool_compress_avx512 ? "tarn_whirlpool_tier/avx512"
                     : wp == whirlpool_compress_sse  ? "tarn_whirlpool_tier/sse"
                                                     : "tarn_whirlpool_tier/generic",
                     {"tarn_whirlpool_tier/generic", "tarn_whirlpool_tier/sse", "tarn_whirlpool_tier/avx512"});
    });
}
