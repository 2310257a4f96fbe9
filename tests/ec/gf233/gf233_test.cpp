// The shared GF(2^233) tables recomputed from their rule by a plain bit-loop
// model, and the tier choice over made-up processor records.
#include "crypto/ec/gf233/gf233.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <stdint.h>

namespace {

using elem = std::array<uint32_t, 8>;

// Words run from the least significant up, so the coefficient of z^i is bit i % 32 of word i / 32;
// z^74 is bit 10 of word 2.
bool bit(const elem& a, uint32_t i) { return (a[i / 32] >> (i % 32)) & 1; }
void flip(elem& a, uint32_t i) { a[i / 32] ^= 1u << (i % 32); }

// Square by spreading bits to 2i and folding z^k (k >= 233) as z^(k-233)
// (z^74 + 1), top down.
elem sqr(const elem& a)
{
    // The highest term of a square is z^(2 * 232) = z^464, so sixteen words (512 bits) hold it
    // before reduction.
    uint32_t wide[16] = {};
    for (uint32_t i = 0; i < 233; i++)
        if (bit(a, i))
            wide[(2 * i) / 32] |= 1u << ((2 * i) % 32);
    // A folded term lands below k but may still be at 233 or above, and the same pass meets it
    // later: z^464 becomes z^231 + z^305, and z^305 then becomes z^72 + z^146. Going upwards would
    // leave such terms unreduced.
    for (uint32_t k = 511; k >= 233; k--) {
        if ((wide[k / 32] >> (k % 32)) & 1) {
            wide[k / 32] ^= 1u << (k % 32);
            uint32_t lo = k - 233, hi = k - 233 + 74;
            wide[lo / 32] ^= 1u << (lo % 32);
            wide[hi / 32] ^= 1u << (hi % 32);
        }
    }
    elem r{};
    for (int i = 0; i < 8; i++)
        r[i] = wide[i];
    return r;
}

elem monomial(uint32_t i)
{
    elem e{};
    flip(e, i);
    return e;
}

// The tables are flat, eight words to an entry, and entry i is the image of z^i.
elem entry(const uint32_t* table, uint32_t i)
{
    elem e;
    for (int w = 0; w < 8; w++)
        e[w] = table[8 * i + w];
    return e;
}

TEST(Gf233Tables, SampleEntriesFollowTheirRule)
{
    for (uint32_t i : {0u, 1u, 2u, 31u, 73u, 74u, 128u, 159u, 200u, 232u}) {
        elem s = monomial(i);
        // s is carried on, not restarted: 58 squarings give z^(i * 2^58) for the first table and
        // 58 more give z^(i * 2^116) for the second, so the two checks must stay in this order.
        for (int k = 0; k < 58; k++)
            s = sqr(s);
        EXPECT_EQ(entry(gf233_sqr58_table, i), s) << "sqr58 entry " << i;
        for (int k = 0; k < 58; k++)
            s = sqr(s);
        EXPECT_EQ(entry(gf233_sqr116_table, i), s) << "sqr116 entry " << i;

        const elem c = monomial(i);
        elem h = c;
        // Horner form of the half-trace: each step makes h^4 + c, and 116 steps from h = c leave
        // the sum of c^(4^j) for j = 0 to 116, where 116 = (233 - 1) / 2.
        for (int k = 0; k < 116; k++) {
            h = sqr(sqr(h));
            for (int w = 0; w < 8; w++)
                h[w] ^= c[w];
        }
        EXPECT_EQ(entry(gf233_halftrace_table, i), h) << "half-trace entry " << i;
    }
}

TEST(Gf233Tables, EveryEntryIsCanonicalAndAligned)
{
    for (const uint32_t* t : {gf233_sqr58_table, gf233_sqr116_table, gf233_halftrace_table}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 32, 0u);
        for (uint32_t i = 0; i < 233; i++)
            EXPECT_EQ(t[8 * i + 7] >> 9, 0u) << i;
        // Entry 0 is the image of 1. Squaring keeps it, and its half-trace adds 117 ones, an odd
        // number, so it is 1 in all three tables.
        EXPECT_EQ(entry(t, 0), monomial(0));
    }
    // z maps to z^(2^58) under the first table.
    elem z = monomial(1);
    for (int k = 0; k < 58; k++)
        z = sqr(z);
    EXPECT_EQ(entry(gf233_sqr58_table, 1), z);
}

TEST(Gf233Tables, SpreadAndMask)
{
    for (uint32_t v = 0; v < 16; v++) {
        // Bit j moves to bit 2j: v = 13 (1101) gives bits 0, 4 and 6, which is 0x51.
        uint32_t s = 0;
        for (uint32_t j = 0; j < 4; j++)
            s |= ((v >> j) & 1) << (2 * j);
        EXPECT_EQ(gf233_sqr_spread[v], s);
    }
    // Three full words and nine bits make 105, the number of bits a reduced element has from bit
    // 128 up (128 + 105 = 233).
    EXPECT_EQ(gf233_high_mask[3], 0x1ffu);
    EXPECT_EQ(gf233_high_mask[0] & gf233_high_mask[1] & gf233_high_mask[2], 0xffffffffu);
}

TEST(Gf233Tier, ChoiceFollowsFeaturesAndRegisterState)
{
    using tarn_test::fake_cpu;
    struct row {
        const char* what;
        cpu_info ci;
        gf233_tier want;
    };
    cpu_info no_vl = fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F});
    cpu_info no_zmm = fake_cpu(
        {CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512VL});
    // Bit 7 of XCR0 stands for the state of zmm16 to zmm31. Losing it must cost the AVX-512 tier
    // alone, since the YMM bit is left as it was.
    no_zmm.xcr0 &= ~uint64_t{0x80};
    cpu_info no_ymm = fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2});
    no_ymm.xcr0 &= ~uint64_t{0x4};
    cpu_info no_ymm_no_sse41 = fake_cpu({CPU_PCLMUL, CPU_AVX, CPU_AVX2});
    // Here the XMM bit (0x2) is cleared and SSE4.1 is absent too, so no tier above the generic one
    // has what it needs.
    no_ymm_no_sse41.xcr0 &= ~uint64_t{0x2};
    const row rows[] = {
        {"everything but PCLMULQDQ",
         fake_cpu({CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512VL}),
         GF233_TIER_GENERIC},
        {"the full AVX-512 set",
         fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F,
                   CPU_AVX512VL}),
         GF233_TIER_AVX512},
        {"AVX-512F without VL", no_vl, GF233_TIER_AVX2},
        {"AVX-512 without ZMM state", no_zmm, GF233_TIER_AVX2},
        {"AVX2 without VPCLMULQDQ", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2}),
         GF233_TIER_AVX},
        {"AVX2 without YMM state", no_ymm, GF233_TIER_SSE41},
        {"AVX2 without XMM state or SSE4.1", no_ymm_no_sse41, GF233_TIER_GENERIC},
        {"AVX without AVX2", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX}), GF233_TIER_AVX},
        {"SSE4.1 without AVX", fake_cpu({CPU_SSE41, CPU_PCLMUL}), GF233_TIER_SSE41},
        {"PCLMULQDQ alone", fake_cpu({CPU_PCLMUL}), GF233_TIER_GENERIC},
        {"Ice Lake (6/0x6A): no zmm register where 512-bit work costs clock", tarn_test::ice_lake_sp_cpu(),
         GF233_TIER_AVX2},
        {"Skylake-SP (6/0x55), no VPCLMULQDQ", tarn_test::skylake_sp_cpu(), GF233_TIER_AVX},
        {"Zen 5", tarn_test::zen5_cpu(), GF233_TIER_AVX512},
    };
    for (const row& r : rows)
        EXPECT_EQ(gf233_tier_choose(r.ci), r.want) << r.what;
}

}  // namespace
