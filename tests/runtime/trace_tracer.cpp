// The single-step tracer itself: what it must see (a different address, a
// different path, a gather lane, a masked access, a division's operands,
// whether a jump is taken, a VEX mask, the byte a bit test reads, what
// follows a syscall), what it must not report (secret data moved through
// the same instructions and addresses), that its breakpoints give the trap
// flag's steps, and how it counts coverage.
#include "crypto/hash/internal.h"
#include "crypto/runtime/cpu.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_trace.h"
#include "tests/support/each_tier.h"
#include "tests/support/trace_coverage.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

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

// The constant-time forms of the blind spots trace_leak.cpp plants: a jump
// to its own fall-through on public flags, a VEX masked load and store of
// secret data under a public mask, a bit test of secret memory at a public
// offset, a public read right after a syscall, an XLAT at a public index
// into secret bytes and a syscall with public arguments.
void jump_on_public_flag()
{
    asm volatile("cmpq $3, %0\n\tjnz 1f\n1:" : : "r"(uint64_t(3)) : "cc");
}

TARN_TARGET("avx2") void vex_masked_public_mask()
{
    const __m256i mask = _mm256_setr_epi32(-1, 0, -1, 0, 0, 0, 0, -1);
    const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(secret), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), mask, v);
}

void bit_test_public_offset()
{
    uint8_t bit;
    asm volatile("btq %2, %1\n\tsetc %0" : "=r"(bit) : "m"(secret), "r"(uint64_t(77)) : "cc");
    sink = bit;
}

void public_read_after_syscall()
{
    long r;
    asm volatile("syscall\n\tmovl (%2), %%ecx" : "=a"(r) : "a"(39L), "r"(&table[9][0]) : "rcx", "r11", "memory");
    sink = uint64_t(r);
}

void xlat_public_index()
{
    uint64_t al = 5;
    asm volatile("xlatb" : "+a"(al) : "b"(secret), "m"(secret));
    sink = al & 0xFF;
}

// lseek(-1, 77, SEEK_SET), which the kernel answers EBADF.
void syscall_public_arguments()
{
    long r;
    asm volatile("syscall" : "=a"(r) : "a"(8L), "D"(-1L), "S"(77L), "d"(0L) : "rcx", "r11", "memory");
    sink = uint64_t(r);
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
    {"jump to its fall-through on public flags", jump_on_public_flag, CPU_SSE2, true},
    {"VEX masked load and store of secret data under a public mask", vex_masked_public_mask, CPU_AVX2, true},
    {"bit test of secret memory at a public offset", bit_test_public_offset, CPU_SSE2, true},
    {"public read after a syscall", public_read_after_syscall, CPU_SSE2, true},
    {"XLAT at a public index into secret bytes", xlat_public_index, CPU_SSE2, true},
    {"syscall with public arguments", syscall_public_arguments, CPU_SSE2, true},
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
// load, and a division's dividend and divisor.
TEST(Tracer, RecordsTheAddressesTouched)
{
    const auto scalar = tarn_test::trace_steps([] { sink = table[5][7]; });
    EXPECT_TRUE(has_step_with(scalar, {uint64_t(uintptr_t(&table[5][7]))}));
    const auto division = tarn_test::trace_steps([] { sink = 1000003u / divisor; });
    EXPECT_TRUE(has_step_with(division, {1000003u, 0, 97}));
}

// Every enabled lane of a gather (and its mask), and a masked load with its
// mask.
TEST(Tracer, RecordsTheLanesOfAGatherAndAMaskedLoad)
{
    if (!tarn_test::machine_has(CPU_AVX512F))
        GTEST_SKIP() << "needs AVX-512F, which this processor lacks";
    std::vector<uint64_t> lanes = {0x8F0F};
    for (int i = 0; i < 16; i++)
        if ((0x8F0F >> i) & 1)
            lanes.push_back(uintptr_t(&table[2][0]) + 4 * int64_t(lane_index[i]));
    EXPECT_TRUE(has_step_with(tarn_test::trace_steps(gather_known_lanes), lanes));
    EXPECT_TRUE(has_step_with(tarn_test::trace_steps(masked_load_known), {uintptr_t(&table[1][3]), 0x00F3}));
}

// A differing step is named by its function from the executable's own
// symbol table, internal linkage included.
TEST(Tracer, NamesAStaticFunction)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, scalar_read_at_secret);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(r.difference.find("(scalar_read_at_secret@trace_tracer.cpp+0x"), std::string::npos) << r.difference;
}

// An instruction the decoder rejects stops the trace before it runs, and the
// failure names it: address, function and bytes.
void undecodable()
{
    asm volatile(".byte 0x06, 0x90");
}

TEST(Tracer, FailsOnAnUndecodableInstruction)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, undecodable);
    EXPECT_FALSE(r.same);
    EXPECT_NE(r.error.find("the decoder cannot decode the instruction at 0x"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("(undecodable@trace_tracer.cpp+0x"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(", bytes 06 90"), std::string::npos) << r.error;
}

TEST(Tracer, ReportsACrashingKernel)
{
    const tarn_test::trace_report r = tarn_test::trace_compare(set_secret, [] { __builtin_trap(); });
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(r.same);
}

// Probes with labels at the instructions whose recorded values are checked.
// probe_jumps(x): a JZ and a JNZ, each to its own fall-through, after x == 5.
// probe_syscall(p): getpid, then a read of *p, then a read of p[1].
// probe_cover(x): six instructions and a padding NOP; the two additions run
// only when x is not zero.
asm(R"(
    .text
    .p2align 4
    .globl probe_jumps, probe_jz, probe_jnz, probe_syscall, probe_after_syscall, probe_cover
    .hidden probe_jumps, probe_jz, probe_jnz, probe_syscall, probe_after_syscall, probe_cover
    .type probe_jumps, @function
probe_jumps:
    cmpq $5, %rdi
probe_jz:
    jz 1f
1:
probe_jnz:
    jnz 2f
2:
    ret
    .size probe_jumps, . - probe_jumps
    .type probe_syscall, @function
probe_syscall:
    movq %rdi, %rsi
    movl $39, %eax
    syscall
probe_after_syscall:
    movl (%rsi), %ecx
    movl 4(%rsi), %ecx
    ret
    .size probe_syscall, . - probe_syscall
    .type probe_cover, @function
probe_cover:
    testq %rdi, %rdi
    jz 3f
    addq $1, %rdi
    addq $2, %rdi
3:
    movq %rdi, %rax
    nopl 0(%rax)
    ret
    .size probe_cover, . - probe_cover
    .globl probe_tier_caller, probe_tier_callee
    .hidden probe_tier_caller, probe_tier_callee
    .type probe_tier_caller, @function
probe_tier_caller:
    vpxor %xmm0, %xmm0, %xmm0
    testq %rdi, %rdi
    jz 4f
    call probe_tier_callee
4:
    ret
    .size probe_tier_caller, . - probe_tier_caller
    .type probe_tier_callee, @function
probe_tier_callee:
    vpxor %xmm1, %xmm1, %xmm1
    ret
    .size probe_tier_callee, . - probe_tier_callee
)");
extern "C" void probe_jumps(uint64_t);
extern "C" void probe_syscall(const uint32_t*);
extern "C" uint64_t probe_cover(uint64_t);
extern "C" void probe_tier_caller(uint64_t);
extern "C" const char probe_jz[], probe_jnz[], probe_after_syscall[];

// The values recorded for the instruction at `at` (its first execution).
std::vector<uint64_t> values_at(const std::vector<std::vector<uint64_t>>& steps, const void* at)
{
    for (const auto& st : steps)
        if (st[0] == uint64_t(uintptr_t(at)))
            return {st.begin() + 1, st.end()};
    return {99, 99, 99};
}

// A conditional jump records whether it is taken, even to its fall-through.
TEST(Tracer, RecordsWhetherAJumpIsTaken)
{
    const auto equal = tarn_test::trace_steps([] { probe_jumps(5); });
    EXPECT_EQ(values_at(equal, probe_jz), std::vector<uint64_t>{1});
    EXPECT_EQ(values_at(equal, probe_jnz), std::vector<uint64_t>{0});
    const auto apart = tarn_test::trace_steps([] { probe_jumps(6); });
    EXPECT_EQ(values_at(apart, probe_jz), std::vector<uint64_t>{0});
    EXPECT_EQ(values_at(apart, probe_jnz), std::vector<uint64_t>{1});
}

// The instruction after a syscall is recorded, with the registers the
// syscall left.
TEST(Tracer, RecordsTheInstructionAfterASyscall)
{
    const auto steps = tarn_test::trace_steps([] { probe_syscall(&table[3][3]); });
    EXPECT_EQ(values_at(steps, probe_after_syscall), std::vector<uint64_t>{uintptr_t(&table[3][3])});
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(&table[3][4])}));
}

// A bit test of memory at a register offset records the operand's address
// and the byte holding the bit: signed offsets, below and above.
TEST(Tracer, RecordsTheByteABitTestReads)
{
    const auto steps = tarn_test::trace_steps([] {
        uint8_t a, b;
        asm volatile("btq %2, %1\n\tsetc %0" : "=r"(a) : "m"(table[4][0]), "r"(int64_t(-9)) : "cc");
        asm volatile("btsl %2, %1\n\tsetc %0" : "=r"(b), "+m"(table[5][0]) : "r"(int32_t(100)) : "cc");
        sink = a + b;
    });
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(&table[4][0]), uintptr_t(&table[4][0]) - 2}));
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(&table[5][0]), uintptr_t(&table[5][0]) + 12}));
}

alignas(32) uint32_t vex_buf[8];

TARN_TARGET("avx2") void vex_masked_known()
{
    const __m256i mask = _mm256_setr_epi32(-1, 0, -1, 0, 0, 0, 0, int(0x80000000u));
    const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(&table[6][0]), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(vex_buf), mask, v);
    const __m128i m64 = _mm_set_epi64x(-1, 1);
    _mm_maskstore_epi64(reinterpret_cast<long long*>(&table[7][0]), m64, _mm_set1_epi64x(3));
}

// A VEX masked load or store records its address and the lanes its mask
// enables (the sign bit of each).
TEST(Tracer, RecordsTheMaskOfAVexMaskedMove)
{
    if (!tarn_test::machine_has(CPU_AVX2))
        GTEST_SKIP() << "needs AVX2, which this processor lacks";
    const auto steps = tarn_test::trace_steps(vex_masked_known);
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(&table[6][0]), 0x85}));
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(vex_buf), 0x85}));
    EXPECT_TRUE(has_step_with(steps, {uintptr_t(&table[7][0]), 0x2}));
}

// Probes for stepping by breakpoints. probe_loops: a LOOP to itself taken
// three times and then not (the trap flag steps a jump to itself), a LOOP
// over a NOP the same, JRCXZ taken and not taken. probe_indirect(f): calls *f
// through memory and through a register, then a jump through a register, a
// RET with an immediate, a jump through memory and a REP RET.
// probe_fault: a load from address 0, then probe_fault_next.
asm(R"(
    .text
    .p2align 4
    .globl probe_loops, probe_indirect, probe_fault, probe_fault_next, probe_resume
    .hidden probe_loops, probe_indirect, probe_fault, probe_fault_next, probe_resume
    .type probe_loops, @function
probe_loops:
    movl $4, %ecx
1:
    loop 1b
    movl $4, %ecx
8:
    nop
    loop 8b
    jrcxz 2f
    nop
2:
    movl $3, %ecx
    jrcxz 3f
    nop
3:
    ret
    .size probe_loops, . - probe_loops
    .type probe_indirect, @function
probe_indirect:
    pushq %rbx
    movq %rdi, %rbx
    call *(%rbx)
    movq (%rbx), %rax
    call *%rax
    leaq 5f(%rip), %rax
    jmp *%rax
    ud2
5:
    leaq 6f(%rip), %rax
    pushq $0
    pushq %rax
    ret $8
6:
    leaq 7f(%rip), %rax
    pushq %rax
    jmp *(%rsp)
    ud2
7:
    addq $8, %rsp
    popq %rbx
    .byte 0xf3, 0xc3
    .size probe_indirect, . - probe_indirect
    .type probe_fault, @function
probe_fault:
    movl 0, %eax
probe_fault_next:
    ret
    .size probe_fault, . - probe_fault
    .type probe_resume, @function
probe_resume:
    ret
    .size probe_resume, . - probe_resume
)");
extern "C" void probe_loops();
extern "C" void probe_indirect(void (*const*)());
extern "C" void probe_fault();
extern "C" const char probe_fault_next[], probe_resume[];

void (*volatile kernel_pointer)() = scalar_full_scan;
alignas(64) uint8_t copy_from[6000], copy_to[6000];
volatile size_t copy_size;

void indirect_calls()
{
    kernel_pointer();
    void (*const f)() = kernel_pointer;
    probe_indirect(&f);
}

// memcpy and memset through the PLT into the C library (which may pick REP
// MOVSB for the large sizes).
void library_calls()
{
    for (size_t n : {7, 100, 5000}) {
        copy_size = n;
        std::memcpy(copy_to, copy_from, copy_size);
        std::memset(copy_to + 1, int(n), copy_size);
    }
    sink = std::strlen(reinterpret_cast<const char*>(copy_to));
}

// REP string instructions, which the trap flag steps once per iteration:
// counts 37 and 0, a REPE compare that stops at a difference.
void rep_strings()
{
    void* d = copy_to;
    const void* s = copy_from;
    size_t n = 37;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    n = 0;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    d = copy_to;
    n = 21;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(7) : "memory");
    n = 5;
    asm volatile("rep stosq" : "+D"(d), "+c"(n) : "a"(9) : "memory");
    std::memcpy(copy_from, copy_to, 20);
    copy_to[9] ^= 1;
    d = copy_to;
    s = copy_from;
    n = 20;
    asm volatile("repe cmpsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory", "cc");
    sink = n;
}

void library_syscall() { sink = uint64_t(getpid()); }

void syscall_and_read() { probe_syscall(&table[3][3]); }

alignas(64) uint32_t sha_state[8];
alignas(64) uint8_t sha_blocks[128];

template <sha256_compress_fn* f>
void sha256_two_blocks()
{
    tarn_test::trace_fill(sha_state, sizeof sha_state, 1);
    tarn_test::trace_fill(sha_blocks, sizeof sha_blocks, 2);
    f(sha_state, sha_blocks, 2);
}

struct stepping_case {
    const char* name;
    void (*kernel)();
    std::initializer_list<cpu_feature> needs;
    // The stops the trap flag makes among the breakpoints: the first, where
    // tracing starts, and one per jump to itself; -1 where REP string
    // instructions or syscalls add theirs.
    int trap_flag_stops;
};

const stepping_case stepping_cases[] = {
    {"jumps taken", [] { probe_jumps(5); }, {}, 1},
    {"jumps not taken", [] { probe_jumps(6); }, {}, 1},
    {"loop and jrcxz", probe_loops, {}, 4},
    {"full scan", scalar_full_scan, {}, 1},
    {"read at a secret index", scalar_read_at_secret, {}, 1},
    {"division", division_by_secret, {}, 1},
    {"padding NOP", nop_on_secret_register, {}, 1},
    {"bit test", bit_test_public_offset, {}, 1},
    {"indirect calls and jumps", indirect_calls, {}, 1},
    {"C library calls", library_calls, {}, -1},
    {"REP string instructions", rep_strings, {}, -1},
    {"syscall through the C library", library_syscall, {}, -1},
    {"syscall then a read", syscall_and_read, {}, -1},
    {"AVX-512 gathers", gather_known_lanes, {CPU_AVX512F}, 1},
    {"AVX-512 masked load", masked_load_known, {CPU_AVX512F}, 1},
    {"AVX-512 masked store", masked_store_secret_mask, {CPU_AVX512F}, 1},
    {"AVX2 gather", avx2_gather_secret_index, {CPU_AVX2}, 1},
    {"VEX masked moves", vex_masked_known, {CPU_AVX2}, 1},
    {"SHA-256 portable", sha256_two_blocks<sha256_compress_generic>, {}, 1},
    {"SHA-256 SHA extensions", sha256_two_blocks<sha256_compress_shani>, {CPU_SHA, CPU_SSSE3, CPU_SSE41}, 1},
    // Its entry clears the kernel's frame through the C library, whose
    // zeroing at that size takes a stop breakpoints cannot make.
    {"SHA-256 AVX2", sha256_two_blocks<sha256_compress_avx2>, {CPU_AVX2, CPU_BMI1, CPU_BMI2}, -1},
};

std::string describe(const std::vector<uint64_t>& step)
{
    std::string s;
    char text[24];
    for (uint64_t v : step) {
        std::snprintf(text, sizeof text, " %#llx", static_cast<unsigned long long>(v));
        s += text;
    }
    return s;
}

// Stepping by breakpoints records the very steps the trap flag does, every
// value of every step, through jumps both ways, loops, indirect calls and
// returns, the C library, REP string instructions, syscalls, gathers,
// masked moves and a hash kernel; and the trap flag makes only the stops
// breakpoints cannot.
TARN_TEST_EACH_TIER(Tracer, BreakpointsStepAsTheTrapFlag, stepping_cases, c)
{
    set_secret(0);
    const tarn_test::stepped_run flag = tarn_test::trace_steps_by(c.kernel, tarn_test::stepping::trap_flag);
    const tarn_test::stepped_run bp = tarn_test::trace_steps_by(c.kernel, tarn_test::stepping::breakpoints);
    ASSERT_TRUE(flag.error.empty()) << flag.error;
    ASSERT_TRUE(bp.error.empty()) << bp.error;
    ASSERT_GT(flag.steps.size(), 3u);
    size_t i = 0;
    while (i < flag.steps.size() && i < bp.steps.size() && flag.steps[i] == bp.steps[i])
        i++;
    EXPECT_EQ(bp.steps.size(), flag.steps.size());
    if (i < flag.steps.size() || i < bp.steps.size()) {
        ADD_FAILURE() << "step " << i << " differs: trap flag"
                      << (i < flag.steps.size() ? describe(flag.steps[i]) : " (ended)") << ", breakpoints"
                      << (i < bp.steps.size() ? describe(bp.steps[i]) : " (ended)");
    }
    // Every stop, the end's included.
    EXPECT_EQ(flag.trap_flag_stops, flag.steps.size() + 1);
    EXPECT_EQ(flag.stops, flag.trap_flag_stops);
    EXPECT_LE(bp.stops, flag.stops);
    if (c.trap_flag_stops >= 0) {
        EXPECT_EQ(bp.trap_flag_stops, size_t(c.trap_flag_stops));
    } else {
        EXPECT_LT(bp.trap_flag_stops, flag.trap_flag_stops);
    }
}

// One stop records the straight run after it: the portable SHA-256's
// rounds (register arithmetic between loads through unchanged pointers)
// take a stop per several instructions, and the records are the trap
// flag's (above).
TEST(Tracer, StraightRunsShareAStop)
{
    const tarn_test::stepped_run bp =
        tarn_test::trace_steps_by(sha256_two_blocks<sha256_compress_generic>, tarn_test::stepping::breakpoints);
    ASSERT_TRUE(bp.error.empty()) << bp.error;
    EXPECT_LT(bp.stops * 8, bp.steps.size()) << bp.stops << " stops for " << bp.steps.size() << " steps";
}

void resume_elsewhere(int, siginfo_t*, void* context)
{
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP] = greg_t(reinterpret_cast<uintptr_t>(probe_resume));
}

// A fault whose handler resumes somewhere else than after the faulting
// instruction: the breakpoint set there is never reached, and the trace
// fails naming it rather than leave out what ran.
TEST(Tracer, FailsWhenABreakpointIsNeverReached)
{
    const tarn_test::stepped_run r = tarn_test::trace_steps_by(
        [] {
            struct sigaction sa {};
            sa.sa_sigaction = resume_elsewhere;
            sa.sa_flags = SA_SIGINFO;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGSEGV, &sa, nullptr);
            probe_fault();
        },
        tarn_test::stepping::breakpoints);
    char at[32];
    std::snprintf(at, sizeof at, "%#llx", static_cast<unsigned long long>(uintptr_t(probe_fault_next)));
    EXPECT_NE(r.error.find(std::string("the traced run never reached the breakpoint at ") + at), std::string::npos)
        << r.error;
    EXPECT_TRUE(r.steps.empty());
}

// The coverage count of a function: its instructions (the padding NOP
// aside) and those any trace executed; the branch not taken shows as its
// two additions, at +5 and +9, and a second input that takes it completes it.
TEST(Tracer, CountsCoverage)
{
    tarn_test::trace_steps([] { sink = probe_cover(0); });
    const tarn_test::trace_coverage_count zero = tarn_test::trace_coverage_of(reinterpret_cast<const void*>(probe_cover));
    EXPECT_EQ(zero.function, "probe_cover");
    EXPECT_EQ(zero.total, 6u);
    EXPECT_EQ(zero.executed, 4u);
    EXPECT_EQ(zero.unexecuted, (std::vector<uint64_t>{5, 9}));
    tarn_test::trace_steps([] { sink = probe_cover(1); });
    const tarn_test::trace_coverage_count both = tarn_test::trace_coverage_of(reinterpret_cast<const void*>(probe_cover));
    EXPECT_EQ(both.executed, 6u);
    EXPECT_TRUE(both.unexecuted.empty());
}

// A kernel function is one holding a tier's instructions (AVX here) that a
// trace entered, or one such a function calls directly though no trace
// entered it (a size class no input reaches): counted at zero. Baseline
// code the trace ran (the lambda, trace_begin's caller) is not a kernel.
TEST(Tracer, KernelFunctionsIncludeTheirDirectCallees)
{
    if (!tarn_test::machine_has(CPU_AVX))
        GTEST_SKIP() << "needs AVX, which this processor lacks";
    tarn_test::trace_steps([] { probe_tier_caller(0); });
    std::map<std::string, std::pair<size_t, size_t>> seen;
    for (const auto& c : tarn_test::trace_kernel_coverage())
        seen[c.function] = {c.executed, c.total};
    EXPECT_EQ(seen["probe_tier_caller"], (std::pair<size_t, size_t>{4, 5}));
    EXPECT_EQ(seen["probe_tier_callee"], (std::pair<size_t, size_t>{0, 2}));
    EXPECT_EQ(seen.count("probe_cover"), 0u);
}

// Only the rows owning a kernel count toward it: an AVX-512 row that ran
// all of the AVX kernel probe_tier_caller neither judges nor covers it, a
// BMI2 row (its own tier: one valgrind runs) that ran one instruction
// judges it at that one, and its callee, which no row entered, at none.
TEST(Tracer, CountsOnlyTheOwningRowsTowardAKernel)
{
    const auto bit = [](cpu_feature f) { return tarn_test::feature_mask(1) << f; };
    const tarn_test::elf_functions& elf = tarn_test::self_functions();
    const uint64_t caller_at = reinterpret_cast<uint64_t>(probe_tier_caller) - tarn_test::self_load_bias();
    const tarn_test::elf_function* caller = elf.starting_at(caller_at);
    ASSERT_NE(caller, nullptr);
    const std::vector<tarn_test::function_coverage> found = tarn_test::kernel_coverage(elf, {caller_at});
    ASSERT_EQ(found.size(), 2u);
    const size_t c = found[0].function == caller ? 0 : 1;
    const std::vector<uint64_t>& instructions = found[c].instructions;
    const std::vector<tarn_test::feature_mask> tiers(2, 0);
    tarn_test::executed_record record;
    record.all.insert(instructions.begin(), instructions.end());
    record.by_owner[bit(CPU_AVX512F)].insert(instructions.begin(), instructions.end());
    tarn_test::kernel_view v = tarn_test::own_row_coverage(elf, found, tiers, record);
    EXPECT_EQ(v.judged, (std::vector<bool>{false, false}));
    EXPECT_TRUE(v.executed[c].empty());
    record.by_owner[bit(CPU_BMI2)].insert(instructions[0]);
    v = tarn_test::own_row_coverage(elf, found, tiers, record);
    EXPECT_EQ(v.judged, (std::vector<bool>{true, true}));
    EXPECT_EQ(v.executed[c], (std::set<uint64_t>{0}));
    EXPECT_TRUE(v.executed[1 - c].empty());
}

// A judged kernel's verdict: an allow-list count is exact, so one granting
// more than is left unexecuted fails as loose, and one granting less as short.
TEST(Tracer, JudgesCoverageAgainstExactAllowances)
{
    using tarn_test::coverage_verdict;
    const tarn_test::coverage_allowance three{"f", 3, "why"}, none{"f", 0, "why"};
    const struct {
        size_t unexecuted;
        const tarn_test::coverage_allowance* entry;
        coverage_verdict verdict;
    } verdicts[] = {
        {0, nullptr, coverage_verdict::complete},     {1, nullptr, coverage_verdict::short_of_it},
        {3, &three, coverage_verdict::allowed},       {2, &three, coverage_verdict::loose},
        {0, &three, coverage_verdict::loose},         {4, &three, coverage_verdict::short_of_it},
        {0, &none, coverage_verdict::allowed},        {1, &none, coverage_verdict::short_of_it},
    };
    for (const auto& k : verdicts)
        EXPECT_EQ(tarn_test::judge_coverage(k.unexecuted, k.entry), k.verdict)
            << k.unexecuted << " unexecuted, " << (k.entry ? k.entry->unexecuted : 0) << " granted";
}

// The allow-list's lines: "function | count | reason", comments and blank
// lines aside; a malformed line names its number.
TEST(Tracer, ReadsTheCoverageAllowList)
{
    const std::string path = testing::TempDir() + "trace_coverage_allow_test.txt";
    std::ofstream(path) << "# a comment\n\n  f<1, 2>@a.cpp | 3 | the reason | with a bar\ng |0| why\n";
    std::vector<tarn_test::coverage_allowance> entries;
    std::string error;
    ASSERT_TRUE(tarn_test::read_allowances(path, entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].function, "f<1, 2>@a.cpp");
    EXPECT_EQ(entries[0].unexecuted, 3u);
    EXPECT_EQ(entries[0].reason, "the reason | with a bar");
    EXPECT_EQ(entries[1].function, "g");
    EXPECT_EQ(entries[1].unexecuted, 0u);
    for (const char* bad : {"f | 3\n", "f | x | why\n", " | 3 | why\n", "f | 3 |\n", "f 3 why\n"}) {
        std::ofstream(path) << "# fine\n" << bad;
        entries.clear();
        EXPECT_FALSE(tarn_test::read_allowances(path, entries, error)) << bad;
        EXPECT_EQ(error, path + ":2: want \"function | count | reason\"") << bad;
    }
    std::remove(path.c_str());
}

// A row's owner mask: the features every executed class its isa names
// needs. It owns the kernels whose tier needs one of its features valgrind
// cannot execute, or, needing none, those whose tier needs none: a wide
// tier's row does not own the narrower kernel it hands a tail to, nor a
// narrower row a wider kernel.
TEST(Tracer, OwnsTheKernelsOfItsTier)
{
    using classes = std::vector<std::pair<std::string, std::string>>;
    const auto bit = [](cpu_feature f) { return tarn_test::feature_mask(1) << f; };
    const classes avx512_row = {{"AVX512F_512", "AVX512EVEX"}, {"AVX512F_256", "AVX512EVEX"},
                                {"AVX512BW_512", "AVX512EVEX"}, {"BMI2", "BMI2"}, {"AVX2", "AVX2"}};
    const struct {
        classes executed;
        const char* isa;
        bool found;
        tarn_test::feature_mask mask;
    } rows[] = {
        {avx512_row, "AVX512", true, bit(CPU_AVX512F)},
        {avx512_row, "AVX512F_256", true, bit(CPU_AVX512F) | bit(CPU_AVX512VL)},
        {avx512_row, "AVX2", true, bit(CPU_AVX2)},
        {avx512_row, "SHA", false, 0},
        {{{"SHA", "SHA"}, {"SSE2", "SSE"}}, "SHA", true, bit(CPU_SHA)},
        {{{"AVX512_IFMA_512", "AVX512EVEX"}}, "AVX512_IFMA", true, bit(CPU_AVX512F) | bit(CPU_AVX512IFMA)},
        {{{"ADOX_ADCX", "ADOX_ADCX"}, {"BMI2", "BMI2"}}, "ADOX_ADCX", true, bit(CPU_ADX)},
        // Named, the class owns though none of it ran.
        {{{"AVX", "AVX"}}, "=VPCLMULQDQ", true, bit(CPU_VPCLMUL) | bit(CPU_AVX)},
        {{}, "=NOSUCHCLASS", false, 0},
    };
    for (const auto& r : rows) {
        tarn_test::feature_mask m = 1;
        EXPECT_EQ(tarn_test::owner_mask(r.executed, r.isa, m), r.found) << r.isa;
        EXPECT_EQ(m, r.mask) << r.isa;
    }
    // Tier features (those valgrind cannot execute) of the kernels.
    const tarn_test::feature_mask valgrind_tier = 0, avx512_tier = bit(CPU_AVX512F) | bit(CPU_AVX512VL);
    const tarn_test::feature_mask vaes_tier = bit(CPU_VAES) | bit(CPU_VPCLMUL);
    EXPECT_FALSE(tarn_test::owns(bit(CPU_AVX512F), valgrind_tier));
    EXPECT_TRUE(tarn_test::owns(bit(CPU_BMI2), valgrind_tier));
    EXPECT_TRUE(tarn_test::owns(bit(CPU_ADX), valgrind_tier));
    EXPECT_TRUE(tarn_test::owns(bit(CPU_AVX512F), avx512_tier));
    EXPECT_TRUE(tarn_test::owns(bit(CPU_AVX512F) | bit(CPU_AVX512IFMA), avx512_tier));
    EXPECT_FALSE(tarn_test::owns(bit(CPU_SHA), avx512_tier));
    EXPECT_FALSE(tarn_test::owns(bit(CPU_AVX2), avx512_tier));
    EXPECT_FALSE(tarn_test::owns(bit(CPU_SHA), valgrind_tier));
    EXPECT_FALSE(tarn_test::owns(bit(CPU_VAES) | bit(CPU_AVX), valgrind_tier));
    EXPECT_TRUE(tarn_test::owns(bit(CPU_VAES) | bit(CPU_AVX), vaes_tier));
}

// An allow-list name's '*' stands for any run of characters, none included;
// everything else must match as written.
TEST(Tracer, MatchesCoverageAllowanceNames)
{
    using tarn_test::allowance_names;
    EXPECT_TRUE(allowance_names("g", "g"));
    EXPECT_FALSE(allowance_names("g", "gh"));
    EXPECT_FALSE(allowance_names("gh", "g"));
    EXPECT_TRUE(allowance_names("bulk<*, true>@a.cpp", "bulk<10, true>@a.cpp"));
    EXPECT_FALSE(allowance_names("bulk<*, true>@a.cpp", "bulk<10, false>@a.cpp"));
    EXPECT_TRUE(allowance_names("f*", "f"));
    EXPECT_TRUE(allowance_names("*@a.cpp", "x@b.cpp@a.cpp"));
    EXPECT_FALSE(allowance_names("*@a.cpp", "x@a.cpp@b.cpp"));
    EXPECT_TRUE(allowance_names("sha*_compress_*", "sha256_compress_avx"));
    EXPECT_FALSE(allowance_names("sha*_compress_*", "sha256_update"));
    EXPECT_TRUE(allowance_names("*", ""));
    EXPECT_FALSE(allowance_names("", "g"));
}

}  // namespace
