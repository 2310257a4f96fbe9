// The single-step tracer itself: what it must see (a different address, a
// different path, a gather lane, a masked access, a division's operands)
// and what it must not report (secret data moved through the same
// instructions and addresses).
#include "crypto/runtime/cpu.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <immintrin.h>

namespace {

alignas(64) uint8_t secret[64];
alignas(64) uint32_t table[64][16];
alignas(64) uint32_t out[16];
volatile uint64_t sink;

void set_secret(unsigned v)
{
    tarn_test::trace_fill(secret, sizeof secret, v);
    secret[0] = uint8_t(v * 0x25 + 1);
}

[[gnu::noinline]] void scalar_read_at_secret() { sink = table[secret[0] & 63][0]; }
[[gnu::noinline]] void scalar_write_at_secret() { table[secret[1] & 63][1] = 1; }
[[gnu::noinline]] void division_by_secret() { sink = 1000000007u / (uint64_t(secret[0]) | 1); }
// A padding NOP whose memory operand holds a secret register: no access.
[[gnu::noinline]] void nop_on_secret_register()
{
    uint64_t s;
    std::memcpy(&s, secret, 8);
    asm volatile("nopw 0(%0,%0,1)" : : "r"(s));
}
// A full scan with masks: the same addresses whatever the secret.
[[gnu::noinline]] void scalar_full_scan()
{
    uint32_t r = 0;
    const uint32_t i = secret[0] & 63;
    for (uint32_t k = 0; k < 64; k++) {
        uint32_t m = uint32_t(0) - uint32_t(((k ^ i) - 1) >> 31);
        asm volatile("" : "+r"(m));
        r |= table[k][0] & m;
    }
    sink = r;
}

TARN_TARGET("avx512f") void gather_public_index()
{
    const __m512i idx = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i data = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, secret, 4);
    _mm512_store_si512(out, _mm512_xor_si512(data, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, &table[0][0], 4)));
}

TARN_TARGET("avx512f") void gather_secret_index()
{
    const __m512i idx = _mm512_and_si512(_mm512_load_si512(secret), _mm512_set1_epi32(1023));
    _mm512_store_si512(out, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, &table[0][0], 4));
}

TARN_TARGET("avx2") void avx2_gather_secret_index()
{
    const __m256i idx = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(secret)),
                                         _mm256_set1_epi32(1023));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_i32gather_epi32(reinterpret_cast<const int*>(&table[0][0]), idx, 4));
}

// A store under a mask made from the secret: the mask is recorded.
TARN_TARGET("avx512f") void masked_store_secret_mask()
{
    const __mmask16 m = _mm512_test_epi32_mask(_mm512_load_si512(secret), _mm512_set1_epi32(1));
    _mm512_mask_storeu_epi32(out, m, _mm512_set1_epi32(7));
}

// The same store under a public mask, of secret data.
TARN_TARGET("avx512f") void masked_store_public_mask()
{
    _mm512_mask_storeu_epi32(out, __mmask16(0x0F0F), _mm512_load_si512(secret));
}

struct tracer_case {
    const char* name;
    void (*kernel)();
    cpu_feature needs;
    bool same;
};

const tracer_case cases[] = {
    {"scalar read at a secret index", scalar_read_at_secret, CPU_SSE2, false},
    {"scalar write at a secret index", scalar_write_at_secret, CPU_SSE2, false},
    {"division by a secret", division_by_secret, CPU_SSE2, false},
    {"full scan with masks", scalar_full_scan, CPU_SSE2, true},
    {"padding NOP over a secret register", nop_on_secret_register, CPU_SSE2, true},
    {"AVX-512 gather at public lanes of secret data", gather_public_index, CPU_AVX512F, true},
    {"AVX-512 gather at secret lanes", gather_secret_index, CPU_AVX512F, false},
    {"AVX2 gather at secret lanes", avx2_gather_secret_index, CPU_AVX2, false},
    {"AVX-512 store under a secret mask", masked_store_secret_mask, CPU_AVX512F, false},
    {"AVX-512 store of secret data under a public mask", masked_store_public_mask, CPU_AVX512F, true},
};

TARN_TEST_EACH_TIER(Tracer, SeesAddressesPathsAndOperands, cases, c)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, c.kernel);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.same, c.same) << r.difference;
    EXPECT_GT(r.steps, 3u);
    if (!c.same) {
        EXPECT_NE(r.difference.find("traces differ at step"), std::string::npos) << r.difference;
    }
}

// Many steps through loops and calls: the whole path is followed to the end.
TEST(Tracer, FollowsLongRuns)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, [] {
        for (int i = 0; i < 200; i++)
            scalar_full_scan();
    });
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.same) << r.difference;
    EXPECT_GT(r.steps, 200u * 64u);
}

// The values recorded for one instruction: the step whose values hold want.
bool has_step_with(const std::vector<std::vector<uint64_t>>& steps, const std::vector<uint64_t>& want)
{
    for (const auto& st : steps)
        if (st.size() == want.size() + 1 && std::equal(want.begin(), want.end(), st.begin() + 1))
            return true;
    return false;
}

alignas(64) const int32_t lane_index[16] = {3, -2, 700, 0, 15, 64, 1, 1023, 8, 9, 10, 511, 12, 13, 14, 5};
volatile uint64_t divisor = 97;

TARN_TARGET("avx512f") void gather_known_lanes()
{
    const __m512i idx = _mm512_load_si512(lane_index);
    _mm512_store_si512(out, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0x8F0F, idx, &table[2][0], 4));
}

TARN_TARGET("avx512f") void masked_load_known()
{
    const __m512i v = _mm512_maskz_loadu_epi32(__mmask16(0x00F3), &table[1][3]);
    _mm512_store_si512(out, v);
}

// The recorded values are the addresses the instructions touch: a scalar
// load, every enabled lane of a gather (and its mask), a masked load with its
// mask, and a division's dividend and divisor.
TEST(Tracer, RecordsTheAddressesTouched)
{
    const auto scalar = tarn_test::trace_steps([] { sink = table[5][7]; });
    EXPECT_TRUE(has_step_with(scalar, {uint64_t(uintptr_t(&table[5][7]))}));
    const auto division = tarn_test::trace_steps([] { sink = 1000003u / divisor; });
    EXPECT_TRUE(has_step_with(division, {1000003u, 0, 97}));
    if (!tarn_test::machine_has(CPU_AVX512F))
        GTEST_SKIP() << "AVX-512F: not supported by this processor";
    std::vector<uint64_t> lanes = {0x8F0F};
    for (int i = 0; i < 16; i++)
        if ((0x8F0F >> i) & 1)
            lanes.push_back(uintptr_t(&table[2][0]) + 4 * int64_t(lane_index[i]));
    EXPECT_TRUE(has_step_with(tarn_test::trace_steps(gather_known_lanes), lanes));
    EXPECT_TRUE(has_step_with(tarn_test::trace_steps(masked_load_known), {uintptr_t(&table[1][3]), 0x00F3}));
}

TEST(Tracer, ReportsACrashingKernel)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, [] { __builtin_trap(); });
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(r.same);
}

}  // namespace
