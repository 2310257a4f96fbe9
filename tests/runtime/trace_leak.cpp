// Kernels in AVX-512 code with a leak planted on purpose: each test must fail
// with "traces differ" (tests/runtime/CMakeLists.txt registers them so), which
// shows that the single-step check sees a branch, a table read, a gather lane
// and a loop count that depend on a secret.
#include "crypto/runtime/cpu.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_trace.h"

#include <gtest/gtest.h>
#include <immintrin.h>

using tarn_test::expect_same_trace;

// Exported (not static), so the failure report names the planted kernel.
alignas(64) uint8_t leak_secret[64];
alignas(64) uint32_t leak_table[64][16];
alignas(64) uint32_t leak_out[16];

[[gnu::noinline]] TARN_TARGET("avx512f,avx512bw") void leak_branch_on_secret()
{
    const __m512i s = _mm512_load_si512(leak_secret);
    __m512i acc = _mm512_setzero_si512();
    // The lowest bit of the secret decides whether the second round runs.
    if (_mm512_test_epi8_mask(s, _mm512_set1_epi8(1)) & 1)
        acc = _mm512_ternarylogic_epi32(acc, s, s, 0x96);
    asm volatile("" : "+v"(acc));
    _mm512_store_si512(leak_out, _mm512_add_epi32(acc, s));
}

[[gnu::noinline]] TARN_TARGET("avx512f") void leak_table_read()
{
    // One 64-byte entry read at a secret index instead of a scan of all 64.
    const unsigned i = leak_secret[0] & 63;
    _mm512_store_si512(leak_out, _mm512_load_si512(leak_table[i]));
}

[[gnu::noinline]] TARN_TARGET("avx512f") void leak_gather()
{
    // Sixteen lanes, each reading the table at a secret word.
    const __m512i idx = _mm512_and_si512(_mm512_load_si512(leak_secret), _mm512_set1_epi32(1023));
    _mm512_store_si512(leak_out, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, &leak_table[0][0], 4));
}

[[gnu::noinline]] TARN_TARGET("avx512f") void leak_loop_count()
{
    __m512i acc = _mm512_load_si512(leak_secret);
    // The secret's low bits set the number of rounds.
    for (unsigned n = leak_secret[0] & 7; n != 0; n--) {
        acc = _mm512_add_epi32(acc, _mm512_xor_si512(acc, _mm512_set1_epi32(0x5A5A5A5A)));
        asm volatile("" : "+v"(acc));
    }
    _mm512_store_si512(leak_out, acc);
}

namespace {

struct leak_case {
    const char* name;
    void (*kernel)();
};

void secret_of(unsigned v)
{
    // Variants whose low bits differ, so every planted leak shows.
    tarn_test::trace_fill(leak_secret, sizeof leak_secret, v);
    leak_secret[0] = uint8_t(v * 0x25 + 1);
}

void run_leak(void (*kernel)())
{
    if (!tarn_test::machine_has(CPU_AVX512F) || !tarn_test::machine_has(CPU_AVX512BW))
        GTEST_SKIP() << "AVX-512F and BW: not supported by this processor";
    expect_same_trace(secret_of, kernel, "AVX512");
}

}  // namespace

TEST(TraceLeak, BranchOnSecret) { run_leak(leak_branch_on_secret); }
TEST(TraceLeak, TableReadAtSecretIndex) { run_leak(leak_table_read); }
TEST(TraceLeak, GatherAtSecretLanes) { run_leak(leak_gather); }
TEST(TraceLeak, LoopCountFromSecret) { run_leak(leak_loop_count); }
