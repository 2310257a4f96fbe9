#include "crypto/runtime/buffer.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/vector_registers.h"

#include <gtest/gtest.h>

#include <string>

using tarn_test::fake_cpu;

namespace {

TEST(VectorRegistersWipe, ResolverFollowsTheRegisterFile)
{
    struct row {
        cpu_info ci;
        vector_registers_wipe_fn* expected;
    };
    const row rows[] = {
        {fake_cpu({}), vector_registers_wipe_sse2},
        {fake_cpu({CPU_SSE2, CPU_SSE41, CPU_SHA}), vector_registers_wipe_sse2},
        {fake_cpu({CPU_SSE2, CPU_AVX}), vector_registers_wipe_avx},
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2}), vector_registers_wipe_avx},
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F}), vector_registers_wipe_avx512f},
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL, CPU_AVX512BW}),
         vector_registers_wipe_avx512vl},
        // Tuning does not matter: the C library uses the registers on a core
        // that lowers its clock for 512-bit work too.
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL, CPU_AVX512BW}, "GenuineIntel", 6, 0x55),
         vector_registers_wipe_avx512vl},
        {fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}, "AuthenticAMD", 0x1a, 2),
         vector_registers_wipe_avx512vl},
    };
    for (const row& r : rows)
        EXPECT_EQ(vector_registers_wipe_choose(r.ci), r.expected) << r.ci.vendor << " family " << r.ci.family;
}

// Every register the reader sees set to ones, and every mask register.
[[gnu::noinline]] TARN_TARGET("avx512f,avx512bw") void plant_wide() noexcept
{
#define TARN_ONES(n) "vpternlogd $0xff, %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
    __asm__ __volatile__(TARN_ONES(0) TARN_ONES(1) TARN_ONES(2) TARN_ONES(3) TARN_ONES(4) TARN_ONES(5)
                             TARN_ONES(6) TARN_ONES(7) TARN_ONES(8) TARN_ONES(9) TARN_ONES(10) TARN_ONES(11)
                                 TARN_ONES(12) TARN_ONES(13) TARN_ONES(14) TARN_ONES(15) TARN_ONES(16)
                                     TARN_ONES(17) TARN_ONES(18) TARN_ONES(19) TARN_ONES(20) TARN_ONES(21)
                                         TARN_ONES(22) TARN_ONES(23) TARN_ONES(24) TARN_ONES(25) TARN_ONES(26)
                                             TARN_ONES(27) TARN_ONES(28) TARN_ONES(29) TARN_ONES(30)
                                                 TARN_ONES(31)
                         "kxnorq %%k0, %%k0, %%k0\n\tkxnorq %%k1, %%k1, %%k1\n\t"
                         "kxnorq %%k2, %%k2, %%k2\n\tkxnorq %%k3, %%k3, %%k3\n\t"
                         "kxnorq %%k4, %%k4, %%k4\n\tkxnorq %%k5, %%k5, %%k5\n\t"
                         "kxnorq %%k6, %%k6, %%k6\n\tkxnorq %%k7, %%k7, %%k7"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                           "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18",
                           "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
                           "xmm28", "xmm29", "xmm30", "xmm31", "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7");
#undef TARN_ONES
}

// The same for ymm0-15 (the true predicate of VCMPPS sets every lane).
[[gnu::noinline]] TARN_TARGET("avx") void plant_ymm() noexcept
{
#define TARN_ONES(n) "vcmpps $15, %%ymm" #n ", %%ymm" #n ", %%ymm" #n "\n\t"
    __asm__ __volatile__(TARN_ONES(0) TARN_ONES(1) TARN_ONES(2) TARN_ONES(3) TARN_ONES(4) TARN_ONES(5)
                             TARN_ONES(6) TARN_ONES(7) TARN_ONES(8) TARN_ONES(9) TARN_ONES(10) TARN_ONES(11)
                                 TARN_ONES(12) TARN_ONES(13) TARN_ONES(14) TARN_ONES(15)
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                           "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#undef TARN_ONES
}

void nothing() noexcept {}

vector_registers_wipe_fn* form_under_test;

void plant_then_form()
{
    if (tarn_test::vector_registers_wide())
        plant_wide();
    else
        plant_ymm();
    form_under_test();
}

// "register n byte i" for each nonzero byte the form should have cleared:
// the low 16 bytes of xmm0-15 (legacy SSE writes no more), the whole of
// every register for the others.
std::string left_set(const tarn_test::vector_registers& regs, bool sse_only)
{
    std::string out;
    const size_t width = regs.wide ? 64 : 32;
    for (size_t r = 0; r < (regs.wide ? 32u : 16u); r++)
        for (size_t i = 0; i < (sse_only ? (r < 16 ? 16 : 0) : width); i++)
            if (regs.bytes[r * 64 + i] != 0) {
                out += " register " + std::to_string(r) + " byte " + std::to_string(i);
                break;
            }
    if (!sse_only)
        for (size_t k = 0; k < 8; k++)
            if (regs.masks[k] != 0)
                out += " k" + std::to_string(k);
    return out;
}

// Each form the processor runs clears what it covers after every register
// was set; the planted ones are seen when nothing clears them; the
// dispatched entry clears everything the reader sees, on any host.
TEST(VectorRegistersWipe, EachFormZeroesItsRegisters)
{
    if (!tarn_test::machine_has(CPU_AVX))
        GTEST_SKIP() << "the registers are planted with AVX, which the processor lacks";
    struct form {
        const char* name;
        vector_registers_wipe_fn* fn;
        cpu_feature needs;
        bool sse_only;
    };
    const form forms[] = {
        {"sse2", vector_registers_wipe_sse2, CPU_SSE2, true},
        {"avx", vector_registers_wipe_avx, CPU_AVX, false},
        {"avx512f", vector_registers_wipe_avx512f, CPU_AVX512F, false},
        {"avx512vl", vector_registers_wipe_avx512vl, CPU_AVX512VL, false},
        {"dispatched", vector_registers_wipe, CPU_SSE2, false},
    };
    tarn_test::vector_registers regs;
    form_under_test = nothing;
    tarn_test::call_and_read_registers(plant_then_form, regs);
    EXPECT_NE(left_set(regs, true), "") << "the planted ones were not seen";
    std::string skipped;
    for (const form& f : forms) {
        if (!tarn_test::machine_has(f.needs)) {
            skipped += std::string(" ") + f.name;
            continue;
        }
        form_under_test = f.fn;
        tarn_test::call_and_read_registers(plant_then_form, regs);
        // The AVX form leaves zmm16-31 and the masks to the AVX-512 forms
        // (VZEROALL clears all 512 bits of zmm0-15).
        if (f.fn == vector_registers_wipe_avx && regs.wide) {
            memset(regs.bytes + 16 * 64, 0, 16 * 64);
            memset(regs.masks, 0, sizeof regs.masks);
        }
        EXPECT_EQ(left_set(regs, f.sse_only), "") << f.name;
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the processor lacks the features of" << skipped;
}

}  // namespace
