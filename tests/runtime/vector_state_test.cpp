#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

using tarn_test::fake_cpu;

namespace {

// Sets the upper half of ymm0 to ones and leaves it set (no vzeroupper).
[[gnu::noinline]] TARN_TARGET("avx") void set_upper_ymm0() noexcept
{
    __asm__ volatile("vpcmpeqd %%xmm1, %%xmm1, %%xmm1\n\t"
                     "vinsertf128 $1, %%xmm1, %%ymm0, %%ymm0"
                     :
                     :
                     : "xmm0", "xmm1");
}

// The low 64 bits of ymm0's upper half.
[[gnu::noinline]] TARN_TARGET("avx") uint64_t upper_ymm0() noexcept
{
    uint64_t r;
    __asm__ volatile("vextractf128 $1, %%ymm0, %%xmm1\n\t"
                     "vmovq %%xmm1, %0"
                     : "=r"(r)
                     :
                     : "xmm1");
    return r;
}

// ymm0's upper half after set_upper_ymm0 and then fn.
uint64_t upper_after(vector_state_clear_fn* fn)
{
    set_upper_ymm0();
    fn();
    return upper_ymm0();
}

}  // namespace

TEST(VectorState, ResolverChoosesByAvx)
{
    EXPECT_EQ(vector_state_clear_choose(fake_cpu({CPU_SSE2, CPU_AVX})), vector_state_clear_avx);
    EXPECT_EQ(vector_state_clear_choose(fake_cpu({CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F})),
              vector_state_clear_avx);
    EXPECT_EQ(vector_state_clear_choose(fake_cpu({CPU_SSE2, CPU_SSE41})), vector_state_clear_none);
    EXPECT_EQ(vector_state_clear_choose(fake_cpu({})), vector_state_clear_none);
}

// The probe sees the upper half it set when nothing clears it, and the AVX
// form (and the dispatched entry on this machine) clears it.
TEST(VectorState, AvxFormZeroesUpperHalves)
{
    if (!tarn_test::machine_has(CPU_AVX))
        GTEST_SKIP() << "the processor lacks AVX";
    EXPECT_EQ(upper_after(vector_state_clear_none), ~uint64_t(0));
    EXPECT_EQ(upper_after(vector_state_clear_avx), 0u);
    EXPECT_EQ(upper_after(vector_state_clear), 0u);
}
