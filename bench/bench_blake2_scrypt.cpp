// scrypt with N = 2^14, r = 8, p = 1 (16 MiB of V, the same work on both
// sides): ours over PBKDF2-HMAC-BLAKE2b-512 against OpenSSL's scrypt over
// PBKDF2-HMAC-SHA-256. PBKDF2 runs one iteration twice; ROMix is the cost.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/blake2_internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Derives 64 bytes from one password and salt with the same cost parameters in all three
// benchmarks, so only the hash under PBKDF2 and the implementation differ. After the runs, main
// prints each of our two forms against OpenSSL and then names the tiers chosen for the processor
// record in use.
constexpr uint32_t kN = 1u << 14, kR = 8, kP = 1;
const char kPassword[] = "pleaseletmein";
const char kSalt[] = "SodiumChloride";

void tarn_blake2b512_scrypt(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        // The lengths 13 and 14 leave out the terminating zero of each string; sizeof would give
        // 14 and 15 and so derive a different key.
        if (!blake2b512_scrypt(out, 64, kPassword, 13, kSalt, 14, kN, kR, kP))
            state.SkipWithError("scrypt failed");
        benchmark::DoNotOptimize(out);
    }
}

// Our SHA-256 form: the same computation as the peer's, for reference.
void tarn_sha256_scrypt(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        if (!sha256_scrypt(out, 64, kPassword, 13, kSalt, 14, kN, kR, kP))
            state.SkipWithError("scrypt failed");
        benchmark::DoNotOptimize(out);
    }
}

void openssl_sha256_scrypt(benchmark::State& state)
{
    uint8_t out[64];
    for (auto _ : state) {
        // The 0 after kP selects OpenSSL's default memory limit. It has to cover 128 * r * N
        // bytes, here 128 * 8 * 16384 = 16 MiB, or the call fails and the loop ends.
        if (!tarn_bench::peer_ok(state,
                                 EVP_PBE_scrypt(kPassword, 13, reinterpret_cast<const unsigned char*>(kSalt), 14,
                                                kN, kR, kP, 0, out, 64) == 1,
                                 "EVP_PBE_scrypt"))
            break;
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(tarn_blake2b512_scrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(tarn_sha256_scrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_sha256_scrypt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        for (const char* ours : {"tarn_blake2b512_scrypt", "tarn_sha256_scrypt"})
            r.print_ratio(ours, "openssl_sha256_scrypt", "(N 2^14, r 8, p 1)");
        // The tier names come from asking the choosers again with this record, not from reading
        // the dispatch slots.
        const cpu_info& ci = tarn_bench::bench_cpu();
        std::printf("tier Salsa20/8 (ROMix): portable (the only one)\n");
        std::printf("tier BLAKE2b: %s\n", blake2b_choose(ci)->name);
        sha256_compress_fn* sha = sha256_compress_choose(ci);
        // The chooser returns a bare function pointer, so its name is found by comparing
        // addresses. A variant missing from this chain would be printed as generic.
        std::printf("tier SHA-256: %s\n",
                    sha == sha256_compress_shani       ? "SHA extensions"
                    : sha == sha256_compress_shani_avx ? "SHA extensions, VEX"
                    : sha == sha256_compress_avx2      ? "AVX2 schedule"
                    : sha == sha256_compress_avx512vl  ? "AVX-512VL schedule"
                    : sha == sha256_compress_avx       ? "AVX schedule"
                    : sha == sha256_compress_ssse3     ? "SSSE3 schedule"
                                                       : "generic");
    });
}
