/*
 * Checks each CRC-32 absorb routine against a slow bitwise model, then runs the public CRC-32
 * functions with each routine forced into their dispatch slot, and last checks the fold constants
 * and the choice of routine for a processor. An absorb routine turns a register and some bytes
 * into a new register without complementing, so ref_absorb compares with it directly, while the
 * public functions add a complement at both ends.
 */
#include "crypto/runtime/crc.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace tarn_test;

namespace {

const variant<crc32_absorb_fn> crc32_variants[] = {
    {"crc32_absorb_generic", crc32_absorb_generic, {}},
    {"crc32_absorb_pclmul", crc32_absorb_pclmul, {CPU_PCLMUL, CPU_SSE41}},
    {"crc32_absorb_vpclmul", crc32_absorb_vpclmul, {CPU_VPCLMUL, CPU_AVX512F, CPU_PCLMUL, CPU_SSE41}},
};

// Bit at a time, straight from the definition; no complements.
uint32_t ref_absorb(uint32_t reg, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // The CRC is bit-reflected: a byte enters at the low end and bits leave through bit 0.
        reg ^= p[i];
        for (int b = 0; b < 8; b++)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

}  // namespace

TARN_TEST_EACH_TIER(Crc32Fold, EveryVariantMatchesTheDefinition, crc32_variants, v)
{
    // Lengths across every fold stage (64-byte, 256-byte strides and the
    // 16-byte and byte tails), at each alignment within a 64-byte line.
    const std::vector<uint8_t> data = random_bytes(1200, 5);
    std::mt19937 rng(9);
    SCOPED_TRACE(v.name);
    // Lengths step by 1 up to 600, then by 37, ending at 1081. With its offset of 57 that run
    // stops at byte 1138, inside the 1200 available.
    for (size_t n = 0; n <= 1100; n += n < 600 ? 1 : 37) {
        size_t off = n % 64;
        uint32_t reg = uint32_t(rng());
        ASSERT_EQ(v.fn(reg, data.data() + off, n), ref_absorb(reg, data.data() + off, n)) << n;
    }
    for (uint32_t reg : {0u, 0xFFFFFFFFu})
        EXPECT_EQ(v.fn(reg, data.data(), data.size()), ref_absorb(reg, data.data(), data.size()));
}

TARN_TEST_EACH_TIER(Crc32Fold, PublicEntryAtEachForcedTier, crc32_variants, v)
{
    const std::vector<uint8_t> data = random_bytes(70000, 6);
    // ref_absorb does no complements, so the all-ones start and the final inversion are supplied
    // here.
    const uint32_t want = ~ref_absorb(0xFFFFFFFFu, data.data(), data.size());
    SCOPED_TRACE(v.name);
    // Must stand before the public calls below, which would otherwise run whatever routine the
    // slot already held.
    slot_override<crc32_absorb_fn> forced(crc32_absorb_slot, v.fn);
    EXPECT_EQ(crc32_value("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_value(data.data(), uint32_t(data.size())), want);
    // Split at a point inside a 256-byte block and unaligned.
    uint32_t reg = crc32_value_update(crc32_value_init(), data.data(), 1001);
    // The first piece is 3 * 256 + 233 bytes; the other 68999 continue from its register, which is
    // not finalized in between.
    reg = crc32_value_update(reg, data.data() + 1001, uint32_t(data.size() - 1001));
    EXPECT_EQ(crc32_value_final(reg), want);
}

TEST(Crc32Fold, FoldConstantsArePowersOfX)
{
    // Published multipliers of the 16-byte fold and of the 64-bit step.
    EXPECT_EQ(crc32_fold_constant(128 + 32), 0x1751997d0u);
    EXPECT_EQ(crc32_fold_constant(128 - 32), 0x0ccaa009eu);
    EXPECT_EQ(crc32_fold_constant(64), 0x163cd6124u);
}

TEST(Crc32Fold, ResolverChoices)
{
    cpu_info avx512_no_zmm_state = fake_cpu({CPU_SSE2, CPU_SSE41, CPU_PCLMUL, CPU_AVX512F, CPU_VPCLMUL});
    // XCR0 bits 0 to 2 cover x87, SSE and AVX state. The AVX-512 bits, 5 to 7, stay clear, so the
    // feature flags alone must not select the ZMM routine.
    avx512_no_zmm_state.xcr0 = 0x7;
    struct row {
        const char* what;
        cpu_info ci;
        crc32_absorb_fn* want;
    } rows[] = {
        {"nothing", cpu_info{}, crc32_absorb_generic},
        {"SSE2", fake_cpu({CPU_SSE2}), crc32_absorb_generic},
        {"PCLMULQDQ without SSE4.1", fake_cpu({CPU_SSE2, CPU_PCLMUL}), crc32_absorb_generic},
        {"PCLMULQDQ and SSE4.1", fake_cpu({CPU_SSE2, CPU_SSE41, CPU_PCLMUL}), crc32_absorb_pclmul},
        {"VPCLMULQDQ without AVX-512", fake_cpu({CPU_SSE2, CPU_SSE41, CPU_PCLMUL, CPU_AVX2, CPU_VPCLMUL}),
         crc32_absorb_pclmul},
        {"VPCLMULQDQ and AVX-512F", fake_cpu({CPU_SSE2, CPU_SSE41, CPU_PCLMUL, CPU_AVX512F, CPU_VPCLMUL}),
         crc32_absorb_vpclmul},
        {"AVX-512 without ZMM state", avx512_no_zmm_state, crc32_absorb_pclmul},
        {"Ice Lake (6/0x6A): no zmm register where 512-bit work costs clock", tarn_test::ice_lake_sp_cpu(),
         crc32_absorb_pclmul},
        {"Skylake-SP (6/0x55), no VPCLMULQDQ", tarn_test::skylake_sp_cpu(), crc32_absorb_pclmul},
        {"Zen 5", tarn_test::zen5_cpu(), crc32_absorb_vpclmul},
    };
    // Only the returned pointer is compared and the routine is not run, so every row works on any
    // host.
    for (const row& r : rows)
        EXPECT_EQ(crc32_absorb_choose(r.ci), r.want) << r.what;
}
