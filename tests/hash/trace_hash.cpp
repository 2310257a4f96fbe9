// The hash module's tiers that valgrind cannot execute (the SHA extensions,
// AVX-512), traced under single-step on this processor (tests/support/ct_trace.h):
// each runs a short keyed or secret input, one to three blocks, once per
// secret (all zero, all ones, one bit, random), and the traces must be
// equal. The isa argument proves the forced kernel ran. BLAKE2b has none: its
// widest tier is AVX2, which valgrind runs (ct_blake2.cpp). Lengths are
// public; keys and messages are the secrets.
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha3_internal.h"
#include "tests/hash/sha512_tiers.h"
#include "tests/support/ct_secrets.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"
#include "tests/support/tiers.h"
#include "tests/support/valgrind_cpu.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using tarn_test::secret_fill;
using tarn_test::secret_variants;

namespace {

alignas(64) uint8_t key[160];
alignas(64) uint8_t msg[3 * 128];
alignas(64) uint8_t out[256];

// Key and message of variant v; everything else is public.
void secret_of(unsigned v)
{
    secret_fill(key, sizeof key, v, 1);
    secret_fill(msg, sizeof msg, v, 2);
}

// expect_same_trace over the secrets of secret_of.
void expect_same_trace(const std::function<void()>& run, const char* isa)
{
    tarn_test::expect_same_trace(secret_of, run, isa, secret_variants);
}

// ---------------------------------------------------------------------------
// SHA-1 and SHA-256 with the SHA extensions (both encodings)
// ---------------------------------------------------------------------------

struct shani_row {
    const char* name;
    sha256_compress_fn* sha256;
    sha1_compress_fn* sha1;
    std::initializer_list<cpu_feature> needs;
};

const shani_row shani_rows[] = {
    {"shani", sha256_compress_shani, sha1_compress_shani, {CPU_SHA, CPU_SSSE3, CPU_SSE41}},
    {"shani_avx", sha256_compress_shani_avx, sha1_compress_shani_avx,
     {CPU_SHA, CPU_SSSE3, CPU_SSE41, CPU_AVX}},
};

}  // namespace

// The token signer's HMAC-SHA-256: init with a 32-byte key, updates of two
// blocks and a tail (150 bytes, split off a block boundary), final.
TARN_TEST_EACH_TIER(TraceShaNi, HmacSha256AsTheSignerDoes, shani_rows, t)
{
    tarn_test::slot_override<sha256_compress_fn> force(sha256_compress_slot, t.sha256);
    expect_same_trace([] {
        sha256_hmac_context ctx;
        sha256_hmac_init(&ctx, key, 32);
        sha256_hmac_update(&ctx, msg, 70);
        sha256_hmac_update(&ctx, msg + 70, 80);
        sha256_hmac_final(out, &ctx);
    }, "SHA");
}

// A key longer than the 64-byte block, hashed first, then a one-block message.
TARN_TEST_EACH_TIER(TraceShaNi, HmacSha256LongKey, shani_rows, t)
{
    tarn_test::slot_override<sha256_compress_fn> force(sha256_compress_slot, t.sha256);
    expect_same_trace([] { sha256_hmac(out, key, 100, msg, 40); }, "SHA");
}

TARN_TEST_EACH_TIER(TraceShaNi, HmacSha1, shani_rows, t)
{
    tarn_test::slot_override<sha1_compress_fn> force(sha1_compress_slot, t.sha1);
    expect_same_trace([] {
        sha1_hmac_context ctx;
        sha1_hmac_init(&ctx, key, 32);
        sha1_hmac_update(&ctx, msg, 70);
        sha1_hmac_update(&ctx, msg + 70, 80);
        sha1_hmac_final(out, &ctx);
    }, "SHA");
}

// ---------------------------------------------------------------------------
// SHA-1 and SHA-256 with the vector schedule (valgrind runs them too:
// ct_sha32.cpp)
// ---------------------------------------------------------------------------

namespace {

struct sha32_row {
    const char* name;
    sha256_compress_fn* sha256;
    sha1_compress_fn* sha1;
    const char* isa;
    std::initializer_list<cpu_feature> needs;
};

const sha32_row sha32_rows[] = {
    {"avx2", sha256_compress_avx2, sha1_compress_avx2, "AVX2", {CPU_AVX2, CPU_BMI1, CPU_BMI2}},
    {"avx512vl", sha256_compress_avx512vl, sha1_compress_avx512vl, "AVX512F_256",
     {CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"ssse3", sha256_compress_ssse3, sha1_compress_ssse3, "SSSE3", {CPU_SSSE3}},
    {"avx", sha256_compress_avx, sha1_compress_avx, "AVX", {CPU_SSSE3, CPU_AVX}},
};

struct force_sha32 {
    tarn_test::slot_override<sha256_compress_fn> sha256;
    tarn_test::slot_override<sha1_compress_fn> sha1;
    explicit force_sha32(const sha32_row& t) : sha256(sha256_compress_slot, t.sha256), sha1(sha1_compress_slot, t.sha1) {}
};

}  // namespace

// HMAC-SHA-256 as the signer does: lone blocks only (the key block, a
// 150-byte message in pieces, the outer hash).
TARN_TEST_EACH_TIER(TraceSha32, HmacSha256AsTheSignerDoes, sha32_rows, t)
{
    force_sha32 force(t);
    expect_same_trace([] {
        sha256_hmac_context ctx;
        sha256_hmac_init(&ctx, key, 32);
        sha256_hmac_update(&ctx, msg, 70);
        sha256_hmac_update(&ctx, msg + 70, 80);
        sha256_hmac_final(out, &ctx);
    }, t.isa);
}

// A 300-byte message after a 131-byte key: the key hashed as a pair of
// blocks and a lone one, the message as two pairs, and 192 bytes as a pair
// and a lone block (the odd tail of a run).
TARN_TEST_EACH_TIER(TraceSha32, HmacSha256RunsOfBlocks, sha32_rows, t)
{
    force_sha32 force(t);
    expect_same_trace([] {
        sha256_hmac(out, key, 131, msg, 300);
        sha256_digest(out + 32, msg, 192);
    }, t.isa);
}

TARN_TEST_EACH_TIER(TraceSha32, HmacSha1RunsOfBlocks, sha32_rows, t)
{
    force_sha32 force(t);
    expect_same_trace([] {
        sha1_hmac(out, key, 32, msg, 40);
        sha1_hmac(out, key, 131, msg, 300);
        sha1_digest(out + 32, msg, 192);
    }, t.isa);
}

// ---------------------------------------------------------------------------
// SHA-512: the AVX-512 rows of sha512_tiers.h (the AVX-512 tier and the
// compact kernel of the short-input row)
// ---------------------------------------------------------------------------

namespace {

const std::vector<tarn_test::variant<sha512_compress_fn>>& sha512_wide_rows()
{
    static const auto rows = [] {
        std::vector<tarn_test::variant<sha512_compress_fn>> v;
        for (const auto& t : sha512_tiers)
            if (std::find(t.needs.begin(), t.needs.end(), CPU_AVX512F) != t.needs.end())
                v.push_back(t);
        return v;
    }();
    return rows;
}

// Both SHA-512 slots at one kernel: the tier's and the short-input row's.
struct force_sha512 {
    tarn_test::slot_override<sha512_compress_fn> tier;
    tarn_test::slot_override<sha512_compress_fn> lone;
    explicit force_sha512(sha512_compress_fn* fn) : tier(sha512_compress_slot, fn), lone(sha512_short_slot, fn) {}
};

}  // namespace

// HMAC-SHA-512 by init, updates, final: a 64-byte key, a block and a tail.
TARN_TEST_EACH_TIER(TraceSha512, HmacSha512, sha512_wide_rows(), t)
{
    force_sha512 force(t.fn);
    expect_same_trace([] {
        sha512_hmac_context ctx;
        sha512_hmac_init(&ctx, key, 64);
        sha512_hmac_update(&ctx, msg, 100);
        sha512_hmac_update(&ctx, msg + 100, 100);
        sha512_hmac_final(out, &ctx);
    }, "AVX512");
}

// The block functions called directly with one block (the AVX-512 tier
// pairs a lone block with itself), two (the second block's rounds from the
// stored schedule) and three (a pair, then a lone block).
TARN_TEST_EACH_TIER(TraceSha512, BlocksPerCall, sha512_wide_rows(), t)
{
    static sha512_compress_fn* fn;
    fn = t.fn;
    expect_same_trace([] {
        alignas(32) uint64_t state[8] = {0};
        fn(state, msg, 1);
        fn(state, msg, 2);
        fn(state, msg, 3);
        memcpy(out, state, sizeof state);
    }, "AVX512");
}

// HMAC-SHA-512 of a token as the signer makes it: a 300-byte message is two
// blocks in one call, then a tail.
TARN_TEST_EACH_TIER(TraceSha512, HmacSha512OfAToken, sha512_wide_rows(), t)
{
    force_sha512 force(t.fn);
    expect_same_trace([] { sha512_hmac(out, key, 64, msg, 300); }, "AVX512");
}

// HMAC-SHA-384 one-shot with a 48-byte key over a block and a tail.
TARN_TEST_EACH_TIER(TraceSha512, HmacSha384, sha512_wide_rows(), t)
{
    force_sha512 force(t.fn);
    expect_same_trace([] { sha384_hmac(out, key, 48, msg, 150); }, "AVX512");
}

// The short-input row as Ed25519 signing streams it (crypto/ecx/ed25519.cpp):
// the 32-byte seed hashed alone, then the secret prefix and a message, each
// one block, each through sha512_short_slot.
TARN_TEST_EACH_TIER(TraceSha512, ShortInputAsEd25519Signs, sha512_wide_rows(), t)
{
    force_sha512 force(t.fn);
    expect_same_trace([] {
        alignas(16) sha512_context ctx;
        const hash_ops& h = sha512_short_ops;
        h.init(&ctx);
        h.update(&ctx, key, 32);
        h.final(out, &ctx);
        h.init(&ctx);
        h.update(&ctx, key + 32, 32);
        h.update(&ctx, msg, 60);
        h.final(out + 64, &ctx);
    }, "AVX512");
}

// ---------------------------------------------------------------------------
// Keccak: the AVX-512 tiers (the tables of ct_sha3.cpp and sha3_test.cpp)
// ---------------------------------------------------------------------------

namespace {

// Each with the isa class of its registers: the five-line tier works on zmm
// registers (AVX512F_512), the one-lane-per-register tier on xmm registers
// (AVX512F_128, which the other tier does not run).
struct keccak_row {
    const char* name;
    const keccak_tier* tier;
    const char* isa;
    std::initializer_list<cpu_feature> needs;
};

const keccak_row keccak_wide_rows[] = {
    {"avx512", &keccak_tier_avx512, "AVX512F_512", {CPU_AVX512F}},
    {"avx512vl", &keccak_tier_avx512vl, "AVX512F_128", {CPU_AVX512F, CPU_AVX512VL}},
};

}  // namespace

// SHA3-256 of one block (rate 136) and a tail, streamed.
TARN_TEST_EACH_TIER(TraceKeccak, Sha3_256, keccak_wide_rows, t)
{
    tarn_test::force_keccak force(t.tier);
    expect_same_trace([] {
        keccak_context ctx;
        keccak_init(&ctx);
        sha3_256_update(&ctx, msg, 50);
        sha3_256_update(&ctx, msg + 50, 150);
        sha3_256_final(out, &ctx);
    }, t.isa);
}

// SHAKE256 of one block and a tail, squeezing two blocks of secret output.
TARN_TEST_EACH_TIER(TraceKeccak, Shake256, keccak_wide_rows, t)
{
    tarn_test::force_keccak force(t.tier);
    expect_same_trace([] { shake256_digest(out, 200, msg, 180); }, t.isa);
}

// The long-run tier (tuning class 8): SHA3-256 of a secret 24-block run
// (its AVX-512 absorb) and a short tail (its BMI2 absorb and permutation).
TEST(TraceKeccak, Sha3_256LongRuns)
{
    for (cpu_feature f : {CPU_AVX512F, CPU_BMI1, CPU_BMI2})
        if (!tarn_test::machine_has(f))
            GTEST_SKIP() << "needs " << tarn_test::feature_name(f) << ", which this processor lacks";
    tarn_test::force_keccak force(&keccak_tier_avx512_long);
    static uint8_t run[24 * 136 + 50];
    tarn_test::expect_same_trace([](unsigned v) { secret_fill(run, sizeof run, v, 7); }, [] {
        keccak_context ctx;
        keccak_init(&ctx);
        sha3_256_update(&ctx, run, 24 * 136);
        sha3_256_update(&ctx, run + 24 * 136, 50);
        sha3_256_final(out, &ctx);
    }, "AVX512F_512", secret_variants);
}

// The other rates, each one-shot over the whole secret message, so that
// the tier's absorb takes whole blocks at every rate: SHA3-224 (144 bytes, 2
// blocks), SHA3-384 (104, 3), SHA3-512 (72, 5) and SHAKE128 (168, 2), each
// with a tail.
TARN_TEST_EACH_TIER(TraceKeccak, EveryRate, keccak_wide_rows, t)
{
    tarn_test::force_keccak force(t.tier);
    expect_same_trace([] {
        sha3_224_digest(out, msg, sizeof msg);
        sha3_384_digest(out + 28, msg, sizeof msg);
        sha3_512_digest(out + 76, msg, sizeof msg);
        shake128_digest(out + 140, 32, msg, sizeof msg);
    }, t.isa);
}

// HMAC-SHA3-256 over a secret key: the key block, then one block of message.
TARN_TEST_EACH_TIER(TraceKeccak, HmacSha3_256, keccak_wide_rows, t)
{
    tarn_test::force_keccak force(t.tier);
    expect_same_trace([] { sha3_256_hmac(out, key, 32, msg, 100); }, t.isa);
}

// ---------------------------------------------------------------------------
// BLAKE2s: the AVX-512 tier
// ---------------------------------------------------------------------------

namespace {

const tarn_test::variant<const blake2s_tier> blake2s_wide_rows[] = {
    {"avx512", &blake2s_tier_avx512, {CPU_AVX512F, CPU_AVX512VL}},
};

}  // namespace

// Keyed BLAKE2s-256: the 32-byte key block, a block of message and a tail.
// The tier keeps a row of the working vector per xmm register (AVX512F_128).
TARN_TEST_EACH_TIER(TraceBlake2s, KeyedMac, blake2s_wide_rows, t)
{
    tarn_test::force_b2s force(t.fn);
    expect_same_trace([] {
        blake2s_context ctx;
        blake2s256_mac_init(&ctx, key, 32);
        blake2s_update(&ctx, msg, 30);
        blake2s_update(&ctx, msg + 30, 70);
        blake2s256_final(out, &ctx);
    }, "AVX512F_128");
}
