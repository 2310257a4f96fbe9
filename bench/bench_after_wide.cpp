// The cost a wide kernel leaves behind: each call runs a kernel (ChaCha20,
// Poly1305, SHA3-256 at 64 B to 16 KiB) in its 512-bit form or its 256-bit
// form and then scalar work, an Ed25519 signature, and only that pair is
// timed, once, after a settle of 3 ms of scalar work (long enough for a core
// that lowered its clock for 512-bit work to raise it again: the reporter's
// Skylake-SP measured 4 ms, of which the settle and the signature cover
// most). The two forms' repetitions interleave (run_benchmarks), so both see
// the same machine. The tier lines name the form the resolver takes at each
// size on this processor (or on TARN_BENCH_AS's class) and flag it SLOWER
// when the other form's median beats it.
#include "crypto/cipher/chacha20.h"
#include "crypto/cipher/internal.h"
#include "crypto/cipher/poly1305.h"
#include "crypto/ecx/ecx.h"
#include "crypto/hash/sha3.h"
#include "crypto/hash/sha3_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/tiers.h"

#include "bench/bench_support.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using tarn_bench::size_name;

const size_t after_sizes[] = {64, 1024, 4096, 9216, 16384};

enum form_id { WIDE, NARROW };
const char* const form_names[] = {"512", "256"};

// The ChaCha20 table without its 16-block (zmm) row: the 8-block and
// smaller kernels of the same file, in ymm and xmm registers.
const chacha20_kernel_row* chacha20_narrow() { return chacha20_avx512_table + 1; }

struct kernel {
    const char* name;
    bool (*runnable)();
    void (*run)(form_id f, size_t n);
    // The form the resolver's choice for ci runs at n bytes.
    form_id (*chosen)(const cpu_info& ci, size_t n);
};

bool has(cpu_feature f) { return cpu_has(tarn_bench::bench_cpu(), f); }

void run_chacha(form_id f, size_t n)
{
    static uint8_t key[32] = {7}, nonce[12] = {9}, out[16384];
    tarn_test::slot_override force(chacha20_table_slot, f == WIDE ? chacha20_avx512_table : chacha20_narrow());
    chacha20_context ctx;
    chacha20_256_96_set_key(&ctx, key, nonce);
    chacha20_xor(&ctx, tarn_bench::pattern(n), out, uint32_t(n));
    benchmark::DoNotOptimize(out);
}

form_id chosen_chacha(const cpu_info& ci, size_t n)
{
    const chacha20_kernel_row* t = chacha20_choose(ci);
    return t == chacha20_avx512_table || (t == chacha20_avx512_long_table && n / 64 >= CHACHA20_WIDE_MIN_BLOCKS)
               ? WIDE
               : NARROW;
}

// The 512-bit form: the IFMA kernel where the processor has IFMA, as its
// resolver takes, else the AVX-512 one.
const poly1305_kernel_row* wide_poly()
{
    return has(CPU_AVX512IFMA) ? poly1305_ifma_table : poly1305_avx512_table;
}

void run_poly(form_id f, size_t n)
{
    static uint8_t key[32] = {3}, tag[16];
    tarn_test::slot_override force(poly1305_table_slot, f == WIDE ? wide_poly() : poly1305_avx2_table);
    poly1305_state st;
    poly1305_init(&st, key);
    poly1305_update(&st, tarn_bench::pattern(n), uint32_t(n));
    poly1305_final(&st, tag);
    benchmark::DoNotOptimize(tag);
}

form_id chosen_poly(const cpu_info& ci, size_t n)
{
    const poly1305_kernel_row* t = poly1305_choose(ci);
    const bool long_wide = (t == poly1305_avx512_long_table || t == poly1305_ifma_long_table) &&
                           n / 128 >= POLY1305_WIDE_MIN_GROUPS;
    return t == poly1305_avx512_table || t == poly1305_ifma_table || t == poly1305_ifma_two_table || long_wide
               ? WIDE
               : NARROW;
}

void run_sha3(form_id f, size_t n)
{
    static uint8_t out[32];
    tarn_test::force_keccak force(f == WIDE ? &keccak_tier_avx512 : &keccak_tier_bmi2);
    sha3_256_digest(out, tarn_bench::pattern(n), uint32_t(n));
    benchmark::DoNotOptimize(out);
}

form_id chosen_sha3(const cpu_info& ci, size_t n)
{
    const keccak_tier* t = keccak_choose(ci);
    return t == &keccak_tier_avx512 || (t == &keccak_tier_avx512_long && n / 136 >= KECCAK_WIDE_MIN_BLOCKS)
               ? WIDE
               : NARROW;
}

const kernel kernels[] = {
    {"ChaCha20", [] { return has(CPU_AVX512F) && has(CPU_AVX512VL) && has(CPU_AVX2); }, run_chacha, chosen_chacha},
    {"Poly1305", [] { return has(CPU_AVX512F) && has(CPU_AVX2); }, run_poly, chosen_poly},
    {"SHA3-256", [] { return has(CPU_AVX512F) && has(CPU_BMI1) && has(CPU_BMI2); }, run_sha3, chosen_sha3},
};

const uint8_t seed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                          0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                          0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

void sign_once()
{
    static uint8_t pub[32], sig[64];
    static const bool ready = (ed25519_public_from_private(pub, seed), true);
    (void)ready;
    ed25519_sign(sig, seed, pub, sig, 32);
    benchmark::DoNotOptimize(sig);
}

// Scalar additions for `ms` milliseconds: no vector instruction, so a core
// that lowered its clock for 512-bit work returns to its own.
void settle(double ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    uint64_t x = 1;
    while (std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 1000; i++)
            __asm__ volatile("add $1, %0" : "+r"(x));
    benchmark::DoNotOptimize(x);
}

void after_run(benchmark::State& st, const kernel* k, form_id f, size_t n)
{
    if (!k->runnable()) {
        st.SkipWithError("the processor lacks the 512-bit form");
        return;
    }
    for (auto _ : st) {
        settle(3);
        const auto t0 = std::chrono::steady_clock::now();
        k->run(f, n);
        sign_once();
        const auto t1 = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

void sign_run(benchmark::State& st)
{
    for (auto _ : st) {
        settle(3);
        const auto t0 = std::chrono::steady_clock::now();
        sign_once();
        const auto t1 = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

std::string bench_name(const kernel& k, size_t n, form_id f)
{
    return std::string("after/") + k.name + "/" + size_name(n) + "/" + form_names[f];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("after/none/Ed25519", sign_run)->UseManualTime()->Iterations(15);
    for (const kernel& k : kernels)
        for (size_t n : after_sizes)
            for (form_id f : {WIDE, NARROW})
                benchmark::RegisterBenchmark(bench_name(k, n, f).c_str(), after_run, &k, f, n)
                    ->UseManualTime()
                    ->Iterations(15);
    return tarn_bench::run_benchmarks(argc, argv, [](const tarn_bench::ratio_reporter& r) {
        const cpu_info& ci = tarn_bench::bench_cpu();
        for (const kernel& k : kernels)
            for (size_t n : after_sizes) {
                const std::string what = std::string(k.name) + " then Ed25519 at " + size_name(n);
                const form_id c = k.chosen(ci, n);
                r.print_tier(what.c_str(), bench_name(k, n, c), {bench_name(k, n, WIDE), bench_name(k, n, NARROW)});
            }
        for (const kernel& k : kernels)
            for (size_t n : after_sizes)
                r.print_ratio(bench_name(k, n, WIDE), bench_name(k, n, NARROW),
                              (std::string(k.name) + " then Ed25519, 512-bit over 256-bit").c_str());
    });
}
