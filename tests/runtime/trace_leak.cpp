// Kernels with a leak planted on purpose: each test must fail with "traces
// differ" (tests/runtime/CMakeLists.txt registers them so), which shows that
// the single-step check sees a branch, a table read, a gather lane and a loop
// count that depend on a secret in AVX-512 code; a conditional jump to its
// own fall-through (what GCC emits for an empty `if` body), the mask of a
// VEX masked load and store, the byte a bit test reads, and an access right
// after a syscall, each on a secret. An instruction the decoder cannot decode
// must stop the check with a failure naming it.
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
volatile uint64_t leak_sink;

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

// The branch is written out so no compiler drops it: taken or not, it goes
// to the next instruction.
[[gnu::noinline]] void leak_jump_to_own_fall_through()
{
    asm volatile("testb $1, %0\n\tjnz 1f\n1:" : : "m"(leak_secret[0]) : "cc");
}

[[gnu::noinline]] TARN_TARGET("avx2") void leak_masked_load()
{
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(leak_secret));
    const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(leak_table), mask);
    _mm256_store_si256(reinterpret_cast<__m256i*>(leak_out), v);
}

[[gnu::noinline]] TARN_TARGET("avx2") void leak_masked_store()
{
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(leak_secret));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(leak_out), mask, _mm256_set1_epi32(7));
}

// The bit offset, a secret in a register, chooses the byte read.
[[gnu::noinline]] void leak_bit_test()
{
    const uint64_t offset = leak_secret[0];
    uint8_t bit;
    asm volatile("btq %2, %1\n\tsetc %0" : "=r"(bit) : "m"(leak_table), "r"(offset) : "cc");
    leak_sink = bit;
}

// getpid, then a read at a secret index as the very next instruction.
[[gnu::noinline]] void leak_after_syscall()
{
    const uint64_t at = uint64_t(leak_secret[0] & 63) * 64;
    long r;
    asm volatile("syscall\n\tmovl (%2,%3), %%ecx"
                 : "=a"(r)
                 : "a"(39L), "r"(leak_table), "r"(at)
                 : "rcx", "r11", "memory");
    leak_sink = uint64_t(r);
}

// A byte read through XLAT at a secret index (AL).
[[gnu::noinline]] void leak_xlat()
{
    uint64_t al = leak_secret[0];
    asm volatile("xlatb" : "+a"(al) : "b"(leak_table), "m"(leak_table));
    leak_sink = al & 0xFF;
}

// lseek(-1, secret, SEEK_SET): the kernel gets a secret argument (and
// answers EBADF); the instructions and addresses are the same.
[[gnu::noinline]] void leak_syscall_argument()
{
    long r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(8L), "D"(-1L), "S"(uint64_t(leak_secret[0])), "d"(0L)
                 : "rcx", "r11", "memory");
    leak_sink = uint64_t(r);
}

// 0x06 (push es) is no instruction in 64-bit mode; the tracer must stop
// before it runs.
[[gnu::noinline]] void leak_undecodable()
{
    asm volatile(".byte 0x06");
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
        GTEST_SKIP() << "needs AVX-512F and AVX-512BW, which this processor lacks";
    expect_same_trace(secret_of, kernel, "AVX512");
}

void run_avx2_leak(void (*kernel)())
{
    if (!tarn_test::machine_has(CPU_AVX2))
        GTEST_SKIP() << "needs AVX2, which this processor lacks";
    expect_same_trace(secret_of, kernel, "AVX2");
}

}  // namespace

TEST(TraceLeak, BranchOnSecret) { run_leak(leak_branch_on_secret); }
TEST(TraceLeak, TableReadAtSecretIndex) { run_leak(leak_table_read); }
TEST(TraceLeak, GatherAtSecretLanes) { run_leak(leak_gather); }
TEST(TraceLeak, LoopCountFromSecret) { run_leak(leak_loop_count); }
TEST(TraceLeak, JumpToItsOwnFallThrough) { expect_same_trace(secret_of, leak_jump_to_own_fall_through); }
TEST(TraceLeak, MaskedLoadSecretMask) { run_avx2_leak(leak_masked_load); }
TEST(TraceLeak, MaskedStoreSecretMask) { run_avx2_leak(leak_masked_store); }
TEST(TraceLeak, BitTestAtSecretOffset) { expect_same_trace(secret_of, leak_bit_test); }
TEST(TraceLeak, SecretAfterSyscall) { expect_same_trace(secret_of, leak_after_syscall); }
TEST(TraceLeak, XlatAtSecretIndex) { expect_same_trace(secret_of, leak_xlat); }
TEST(TraceLeak, SecretSyscallArgument) { expect_same_trace(secret_of, leak_syscall_argument); }
// Not through expect_same_trace, whose untraced first run would execute it.
TEST(TraceLeak, UndecodableInstruction)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(secret_of, leak_undecodable);
    EXPECT_TRUE(r.error.empty()) << r.error;
}
