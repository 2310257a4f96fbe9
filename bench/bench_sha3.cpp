// SHA3-256, SHA3-512, SHAKE256 (64-byte output), Tiger and Whirlpool over
// 16 KiB against OpenSSL (Whirlpool through its legacy provider; each digest
// fetched once, one context reused, every call checked); each tier of the
// Keccak permutation (SHA3-256), Tiger and Whirlpool block functions.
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

// Built once by the lambda on the first call and shared by our digests and OpenSSL's, so both
// sides hash the same 16 KiB.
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

// Shared loop for our digests: fn writes one complete digest per iteration. fn is a template
// parameter, so the lambda can be inlined and adds no indirect call to the timing.
template <class Fn>
void run(benchmark::State& state, Fn fn)
{
    // 64 bytes hold the longest outputs used here: SHA3-512, Whirlpool and the 64 bytes asked of
    // SHAKE256.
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
    // Tiers are told apart by the address of their table entry, and each test names every feature
    // that tier needs. A tier matched by none of the tests, such as the generic one, counts as
    // runnable, so a new tier with requirements needs its own test here.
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
    // A tier supplies both a permutation and an absorb function, and both slots are saved, set and
    // restored together. Changing just one would measure a mixture of two tiers.
    auto* permute = keccak_permute_slot.get();
    auto* absorb = keccak_absorb_slot.get();
    keccak_permute_slot.set(t->permute);
    keccak_absorb_slot.set(t->absorb);
    tarn_sha3_256(s);
    keccak_permute_slot.set(permute);
    keccak_absorb_slot.set(absorb);
}

// tarn_tiger has no parameter for the block function, so the slot carries it and is restored
// before the next benchmark.
void tarn_tiger_tier(benchmark::State& s, tiger_compress_fn* fn)
{
    auto* saved = tiger_compress_slot.get();
    tiger_compress_slot.set(fn);
    tarn_tiger(s);
    tiger_compress_slot.set(saved);
}

// All four features are required; a processor with AVX-512F but without GFNI, for instance, gets a
// skipped row.
bool has_whirlpool_avx512()
{
    const cpu_info& ci = tarn_bench::bench_cpu();
    return cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_has(ci, CPU_AVX512VBMI) &&
           cpu_has(ci, CPU_GFNI);
}

// runs defaults to true for the tiers registered without a check. The AVX-512 one passes
// has_whirlpool_avx512(), which the capture macro places inside a lambda, so it is evaluated when
// the benchmark runs and not at registration.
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

// Loading any provider by hand stops OpenSSL 3.0 from loading the default
// one by itself, so the default provider is loaded here before the legacy
// one (which holds Whirlpool), both at the first peer run, whichever it is.
struct providers {
    // Members are initialised in the order they are declared, so base has to stay above legacy for
    // the default provider to be loaded first.
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
};

// OpenSSL's digest `name` (from the legacy provider if `legacy`), fetched
// once per run with one context reused; xof_len: the output length of an
// extendable-output function, 0 for a fixed-length digest.
void openssl_digest(benchmark::State& state, const char* name, bool legacy, size_t xof_len = 0)
{
    using tarn_bench::peer_ok;
    // A function-local static: the providers are loaded on the first call and stay loaded for the
    // rest of the process, since nothing here unloads them.
    static const providers loaded;
    // A missing legacy provider stops just the digests that ask for it; the SHA-3 rows still run.
    if (!peer_ok(state, loaded.base != nullptr, "OSSL_PROVIDER_load(default)") ||
        (legacy && !peer_ok(state, loaded.legacy != nullptr, "OSSL_PROVIDER_load(legacy)")))
        return;
    // The property query limits the fetch to the legacy provider; null sets no such limit.
    // Fetching here keeps the algorithm lookup out of the timed loop.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, legacy ? "provider=legacy" : nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Both objects are created before either is checked, and both free functions accept null, so
    // one cleanup at the end serves every outcome.
    if (peer_ok(state, md != nullptr, "EVP_MD_fetch") && peer_ok(state, ctx != nullptr, "EVP_MD_CTX_new")) {
        uint8_t out[64];
        for (auto _ : state) {
            unsigned int len = 0;
            // Initialising again resets the reused context, so each iteration hashes the input
            // from the start. The || chain stops at the first call that fails.
            if (!peer_ok(state, EVP_DigestInit_ex2(ctx, md, nullptr) == 1, "EVP_DigestInit_ex2") ||
                !peer_ok(state, EVP_DigestUpdate(ctx, input().data(), kLen) == 1, "EVP_DigestUpdate") ||
                !(xof_len ? peer_ok(state, EVP_DigestFinalXOF(ctx, out, xof_len) == 1, "EVP_DigestFinalXOF")
                          : peer_ok(state, EVP_DigestFinal_ex(ctx, out, &len) == 1, "EVP_DigestFinal_ex")))
                break;
            benchmark::DoNotOptimize(out);
        }
        finish(state);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void openssl_sha3_256(benchmark::State& s) { openssl_digest(s, "SHA3-256", false); }
void openssl_sha3_512(benchmark::State& s) { openssl_digest(s, "SHA3-512", false); }
// The 64 matches the output length in tarn_shake256, so both sides squeeze the same number of
// bytes.
void openssl_shake256(benchmark::State& s) { openssl_digest(s, "SHAKE256", false, 64); }
void openssl_whirlpool(benchmark::State& s) { openssl_digest(s, "WHIRLPOOL", true); }

// The function name, plus the capture label where there is one, becomes the benchmark's name. The
// strings in main have to match these, for example "tarn_sha3_tier/bmi2".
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
// Tiger has no OpenSSL row, so main reports it by tier and prints no ratio against a peer.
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
    // The report runs after the benchmarks and works purely from row names: first the ratios to
    // OpenSSL, then for each primitive the resolver's choice beside all its tiers.
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_sha3_256", "openssl_sha3_256", "at 16 KiB");
        r.print_ratio("tarn_sha3_512", "openssl_sha3_512", "at 16 KiB");
        r.print_ratio("tarn_shake256", "openssl_shake256", "at 16 KiB");
        r.print_ratio("tarn_whirlpool", "openssl_whirlpool", "at 16 KiB");
        const cpu_info& ci = tarn_bench::bench_cpu();
        // The chosen tier's own name field completes the row name, so it must equal the label
        // given to BENCHMARK_CAPTURE.
        r.print_tier("SHA-3", std::string("tarn_sha3_tier/") + keccak_choose(ci)->name,
                     {"tarn_sha3_tier/generic", "tarn_sha3_tier/bmi2", "tarn_sha3_tier/avx512",
                      "tarn_sha3_tier/avx512vl", "tarn_sha3_tier/avx512_long"});
        r.print_tier("Tiger",
                     tiger_compress_choose(ci) == tiger_compress_sse2 ? "tarn_tiger_tier/sse2"
                                                                      : "tarn_tiger_tier/generic",
                     {"tarn_tiger_tier/generic", "tarn_tiger_tier/sse2"});
        // The resolver returns a function pointer with no name, so it is matched against the known
        // kernels; one that is neither avx512 nor sse is reported as generic.
        whirlpool_compress_fn* wp = whirlpool_compress_choose(ci);
        r.print_tier("Whirlpool",
                     wp == whirlpool_compress_avx512 ? "tarn_whirlpool_tier/avx512"
                     : wp == whirlpool_compress_sse  ? "tarn_whirlpool_tier/sse"
                                                     : "tarn_whirlpool_tier/generic",
                     {"tarn_whirlpool_tier/generic", "tarn_whirlpool_tier/sse", "tarn_whirlpool_tier/avx512"});
    });
}
