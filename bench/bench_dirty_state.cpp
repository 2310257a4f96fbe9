// The kernels a token runs (P-256/P-384 fixed-base multiplication with the
// conversion to affine, Ed25519 and Ed448 signing, X25519/X448 public keys,
// SHA-256 at 64 B, 1 KiB and 16 KiB), each timed twice: with a clean vector
// state, and with an AVX-512 instruction leaving the upper halves of zmm0 and
// zmm16 non-zero before every call (as a caller's AVX-512 code that ends
// without clearing them does), and once more after OpenSSL's ChaCha20-Poly1305
// ran. On processors with AVX-512VL the clean runs execute the same
// instructions on ymm registers and then clear the upper halves, so the two
// differ only in the state left behind (and, on cores that lower their clock
// for 512-bit work, in that cost, which bench_after_wide measures). Prints dirty over clean per kernel (target 1.05), and the dirty time
// with the entry vzeroupper switched off for comparison.
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/ecx.h"
#include "crypto/hash/hash.h"
#include "crypto/hash/internal.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/internal.h"

#include "bench/bench_support.h"
#include <openssl/evp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// Writes all-ones into zmm0 and zmm16 and returns without vzeroupper: the
// upper halves stay dirty for whatever runs next.
[[gnu::noinline]] TARN_TARGET("avx512f") void dirty_upper_state() noexcept
{
    __asm__ volatile("vpternlogd $0xff, %%zmm0, %%zmm0, %%zmm0\n\t"
                     "vpternlogd $0xff, %%zmm16, %%zmm16, %%zmm16"
                     :
                     :
                     : "xmm0", "xmm16");
}

// The same dependency in 256-bit registers, then the upper halves cleared
// (vzeroupper for ymm0, a zeroing of ymm16, which vzeroupper leaves alone).
// Timing the clean state with them too matters: vpternlogd reads xmm0, so it
// waits for the previous call's last write of xmm0 and costs a 64-byte
// SHA-256 about 6 ns (7%) whether the state is then cleared or not (measured
// on the Xeon, family 6 model 0xA7, against an empty function). No zmm
// register: on cores that lower their clock for 512-bit work (Intel 6/0x55)
// one 512-bit instruction would slow the clean runs as much as the dirty ones.
[[gnu::noinline]] TARN_TARGET("avx512f,avx512vl") void cleared_upper_state() noexcept
{
    __asm__ volatile("vpternlogd $0xff, %%ymm0, %%ymm0, %%ymm0\n\t"
                     "vpternlogd $0xff, %%ymm16, %%ymm16, %%ymm16\n\t"
                     "vzeroupper\n\t"
                     "vpxord %%ymm16, %%ymm16, %%ymm16"
                     :
                     :
                     : "xmm0", "xmm16");
}

[[gnu::noinline]] void no_instruction() noexcept { __asm__ volatile(""); }

// OpenSSL's ChaCha20-Poly1305 over 16 KiB (its AVX-512 code where the
// processor has it), run once before the timed loop: the state it leaves is
// the one a real caller hands over. Returns the call that failed, or null.
const char* run_openssl_aead()
{
    static const uint8_t key[32] = {1}, iv[12] = {2};
    std::vector<uint8_t> out(16384 + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    const char* failed = !ctx ? "EVP_CIPHER_CTX_new"
                         : EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key, iv) != 1
                             ? "EVP_EncryptInit_ex"
                         : EVP_EncryptUpdate(ctx, out.data(), &len, tarn_bench::pattern(16384), 16384) != 1
                             ? "EVP_EncryptUpdate"
                         : EVP_EncryptFinal_ex(ctx, out.data() + len, &len) != 1 ? "EVP_EncryptFinal_ex"
                                                                                 : nullptr;
    EVP_CIPHER_CTX_free(ctx);
    return failed;
}

bool has_avx512() { return cpu_has(tarn_bench::bench_cpu(), CPU_AVX512F); }
bool has_avx512vl() { return has_avx512() && cpu_has(tarn_bench::bench_cpu(), CPU_AVX512VL); }

const uint8_t seed[57] = {0x6c, 0x82, 0xa5, 0x62, 0xcb, 0x80, 0x8d, 0x10, 0xd6, 0x32, 0xbe, 0x89,
                          0xc8, 0x51, 0x3e, 0xbf, 0x6c, 0x92, 0x9f, 0x34, 0xdd, 0xfa, 0x8c, 0x9f,
                          0x63, 0xc9, 0x96, 0x0e, 0xf6, 0xe3, 0x48, 0xa3, 0x52, 0x8c, 0x8a, 0x3f,
                          0xcc, 0x2f, 0x04, 0x4e, 0x39, 0xa3, 0xfc, 0x5b, 0x94, 0x49, 0x2f, 0x8f,
                          0x03, 0x2e, 0x75, 0x49, 0xa2, 0x00, 0x98, 0xf9, 0x5b};

// One kernel: set up once, then run once per call of step().
struct kernel {
    virtual ~kernel() = default;
    virtual void step() = 0;
};

template <uint32_t W, void (*MulFixed)(mp_limb*, const mp_limb*, mp_limb*) noexcept,
          bool (*ToAffine)(mp_limb*, const mp_limb*, mp_limb*) noexcept, uint32_t (*ScratchWords)() noexcept>
struct fixed_base : kernel {
    mp_limb k[W], out[3 * W], aff[2 * W];
    std::vector<mp_limb> scratch = std::vector<mp_limb>(ScratchWords());
    fixed_base()
    {
        for (uint32_t i = 0; i < W; i++)
            k[i] = 0x9e3779b9u * (i + 1);
        k[W - 1] = 0x1234567u;
    }
    void step() override
    {
        MulFixed(out, k, scratch.data());
        benchmark::DoNotOptimize(ToAffine(aff, out, scratch.data()));
    }
};

struct ed25519_sign_kernel : kernel {
    uint8_t pub[32], sig[64], msg[64] = {0x5c};
    ed25519_sign_kernel() { ed25519_public_from_private(pub, seed); }
    void step() override
    {
        ed25519_sign(sig, seed, pub, msg, sizeof msg);
        benchmark::DoNotOptimize(sig);
    }
};

struct ed448_sign_kernel : kernel {
    uint8_t pub[57], sig[114], msg[64] = {0x5c};
    ed448_sign_kernel() { ed448_public_from_private(pub, seed); }
    void step() override
    {
        ed448_sign(sig, seed, pub, msg, sizeof msg);
        benchmark::DoNotOptimize(sig);
    }
};

struct x25519_public_kernel : kernel {
    uint8_t pub[32];
    void step() override
    {
        x25519_public_from_private(pub, seed);
        benchmark::DoNotOptimize(pub);
    }
};

struct x448_public_kernel : kernel {
    uint8_t pub[56];
    void step() override
    {
        x448_public_from_private(pub, seed);
        benchmark::DoNotOptimize(pub);
    }
};

template <uint32_t N>
struct sha256_kernel : kernel {
    uint8_t out[32];
    void step() override
    {
        sha256_digest(out, tarn_bench::pattern(N), N);
        benchmark::DoNotOptimize(out);
    }
};

struct entry {
    const char* name;
    kernel* (*make)();
};

template <class K>
kernel* make() { return new K; }

const entry kernels[] = {
    {"p256_fixed_base", make<fixed_base<8, p256_mul_fixed, p256_point_to_affine, p256_scratch_words>>},
    {"p384_fixed_base", make<fixed_base<12, p384_mul_fixed, p384_point_to_affine, p384_scratch_words>>},
    {"ed25519_sign", make<ed25519_sign_kernel>},
    {"ed448_sign", make<ed448_sign_kernel>},
    {"x25519_public", make<x25519_public_kernel>},
    {"x448_public", make<x448_public_kernel>},
    {"sha256/64B", make<sha256_kernel<64>>},
    {"sha256/1KiB", make<sha256_kernel<1024>>},
    {"sha256/16KiB", make<sha256_kernel<16384>>},
};

enum mode { CLEAN, DIRTY, AFTER_OPENSSL, DIRTY_UNGUARDED };
const char* mode_names[] = {"clean/", "dirty/", "after_openssl/", "dirty_unguarded/"};

// Holds the forms without the entry vzeroupper (the vector-state clearing
// off, SHA-256's legacy-SSE kernel): the code as it ran before the guard.
struct unguarded {
    vector_state_clear_fn* clear = vector_state_clear_slot.get();
    sha256_compress_fn* sha = sha256_compress_slot.get();
    bool on;
    explicit unguarded(bool on_) : on(on_)
    {
        if (!on)
            return;
        vector_state_clear_slot.set(vector_state_clear_none);
        if (sha256_compress_choose(tarn_bench::bench_cpu()) == sha256_compress_shani_avx)
            sha256_compress_slot.set(sha256_compress_shani);
    }
    ~unguarded()
    {
        if (!on)
            return;
        vector_state_clear_slot.set(clear);
        sha256_compress_slot.set(sha);
    }
};

void bm_kernel(benchmark::State& st, const entry& e, mode m)
{
    const bool dirty = m == DIRTY || m == DIRTY_UNGUARDED;
    if (dirty && !has_avx512()) {
        st.SkipWithError("the processor lacks AVX-512: no upper state to dirty");
        return;
    }
    unguarded scope(m == DIRTY_UNGUARDED);
    kernel* k = e.make();
    void (*before)() noexcept = dirty             ? dirty_upper_state
                                : has_avx512vl() ? cleared_upper_state
                                                 : no_instruction;
    const char* failed = m == AFTER_OPENSSL ? run_openssl_aead() : nullptr;
    if (tarn_bench::peer_ok(st, !failed, failed))
        for (auto _ : st) {
            before();
            k->step();
        }
    delete k;
}

// Ratios from thread CPU time: the machine is shared, and the time other
// processes hold the core would swamp a difference of a few percent.
struct cpu_time_reporter : tarn_bench::ratio_reporter {
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> copy(runs);
        for (Run& r : copy)
            r.real_accumulated_time = r.cpu_accumulated_time;
        ratio_reporter::ReportRuns(copy);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    sha256_compress_fn* sha = sha256_compress_choose(tarn_bench::bench_cpu());
    printf("SHA-256 tier: %s; AVX-512: %s\n",
           sha == sha256_compress_shani_avx ? "shani_avx" : sha == sha256_compress_shani ? "shani" : "generic",
           has_avx512() ? "yes" : "no");
    // Clean and dirty of one kernel are registered next to each other so
    // both see the same machine load.
    for (const entry& e : kernels)
        for (mode m : {CLEAN, DIRTY, AFTER_OPENSSL, DIRTY_UNGUARDED})
            benchmark::RegisterBenchmark((std::string(mode_names[m]) + e.name).c_str(),
                                         [&e, m](benchmark::State& st) { bm_kernel(st, e, m); });
    return tarn_bench::run_benchmarks<cpu_time_reporter>(argc, argv, [](const cpu_time_reporter& r) {
        for (const entry& e : kernels) {
            r.print_ratio(std::string("dirty/") + e.name, std::string("clean/") + e.name, "", 1.05);
            r.print_ratio(std::string("after_openssl/") + e.name, std::string("clean/") + e.name, "", 1.05);
            r.print_ratio(std::string("dirty_unguarded/") + e.name, std::string("clean/") + e.name, "");
        }
    });
}
