// BLAKE2b-512 and BLAKE2s-256 over 16 KiB, each tier of ours against
// libsodium's crypto_generichash (BLAKE2b) and OpenSSL's BLAKE2b512/BLAKE2s256.
#include "crypto/hash/blake2.h"
#include "crypto/hash/internal_blake2.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Hashes one shared 16 KiB buffer in each iteration of every benchmark, so that times compare
// directly between libraries and tiers. A tier variant puts that tier's update and compress
// functions into the dispatch slots, runs the plain benchmark through the public digest call, and
// puts the previous functions back. The ratios main prints use the plain benchmarks, so they show
// whatever the slots held when those ran.
constexpr size_t kLen = 16 * 1024;

const std::vector<uint8_t>& input()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kLen);
        // Byte i is (i * 131 + 7) modulo 256, so the buffer starts 7, 138, 13, 144.
        for (size_t i = 0; i < kLen; i++)
            d[i] = uint8_t(i * 131 + 7);
        return d;
    }();
    return data;
}

void finish(benchmark::State& state)
{
    // Called after the loop, when the iteration count is final; bytes processed give the reporter
    // a throughput.
    state.SetBytesProcessed(int64_t(state.iterations() * kLen));
}

void tarn_blake2b(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        blake2b512_digest(out, input().data(), kLen);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

// One tier of ours, both slots held at it.
void tarn_blake2b_tier(benchmark::State& state, const blake2b_tier* tier)
{
    // The slots are shared by the whole process, so both are saved first; left changed, every
    // later benchmark would run in this tier.
    auto* saved_u = blake2b_update_slot.get();
    auto* saved_c = blake2b_compress_slot.get();
    blake2b_update_slot.set(tier->update);
    blake2b_compress_slot.set(tier->compress);
    tarn_blake2b(state);
    blake2b_update_slot.set(saved_u);
    blake2b_compress_slot.set(saved_c);
}

void tarn_blake2s(benchmark::State& state)
{
    uint8_t out[32];
    for (auto _ : state) {
        blake2s256_digest(out, input().data(), kLen);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

void tarn_blake2s_tier(benchmark::State& state, const blake2s_tier* tier)
{
    auto* saved_u = blake2s_update_slot.get();
    auto* saved_c = blake2s_compress_slot.get();
    blake2s_update_slot.set(tier->update);
    blake2s_compress_slot.set(tier->compress);
    tarn_blake2s(state);
    blake2s_update_slot.set(saved_u);
    blake2s_compress_slot.set(saved_c);
}

void sodium_blake2b(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        // A null key of length 0 and a 64-byte output make this plain BLAKE2b-512, the same
        // function as blake2b512_digest.
        crypto_generichash(out, 64, input().data(), kLen, nullptr, 0);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

void openssl_digest(benchmark::State& state, const EVP_MD* md)
{
    // Sized for the longer digest: BLAKE2b-512 fills all 64 bytes, BLAKE2s-256 only the first 32.
    uint8_t out[64];
    unsigned int outlen = 0;
    for (auto _ : state) {
        EVP_Digest(input().data(), kLen, out, &outlen, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

void openssl_blake2b(benchmark::State& state) { openssl_digest(state, EVP_blake2b512()); }
void openssl_blake2s(benchmark::State& state) { openssl_digest(state, EVP_blake2s256()); }

BENCHMARK(tarn_blake2b);
BENCHMARK_CAPTURE(tarn_blake2b_tier, generic, &blake2b_tier_generic);
BENCHMARK_CAPTURE(tarn_blake2b_tier, sse2, &blake2b_tier_sse2);
BENCHMARK_CAPTURE(tarn_blake2b_tier, ssse3, &blake2b_tier_ssse3);
BENCHMARK_CAPTURE(tarn_blake2b_tier, avx2, &blake2b_tier_avx2);
BENCHMARK(sodium_blake2b);
BENCHMARK(openssl_blake2b);
BENCHMARK(tarn_blake2s);
BENCHMARK_CAPTURE(tarn_blake2s_tier, generic, &blake2s_tier_generic);
BENCHMARK_CAPTURE(tarn_blake2s_tier, sse2, &blake2s_tier_sse2);
BENCHMARK_CAPTURE(tarn_blake2s_tier, ssse3, &blake2s_tier_ssse3);
BENCHMARK(openssl_blake2s);

// Keeps each benchmark's time (the median when repeated) so main can print

}  // namespace

int main(int argc, char** argv)
{
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return 1;
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        r.print_ratio("tarn_blake2b", "sodium_blake2b", "at 16 KiB");
        r.print_ratio("tarn_blake2b", "openssl_blake2b", "at 16 KiB");
        r.print_ratio("tarn_blake2s", "openssl_blake2s", "at 16 KiB");
        // libsodium's generic hash is BLAKE2b, so this line compares two different functions over
        // the same input.
        r.print_ratio("tarn_blake2s", "sodium_blake2b", "at 16 KiB");
    });
}
