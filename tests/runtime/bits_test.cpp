/*
 * Checks the leading and trailing zero counts at 8, 16, 32 and 64 bits against plain bit loops.
 * The variants are first called directly, then through the dispatch slots with each tier forced,
 * and last the choice of tier and the filling of the slots are tested. Zero is kept apart
 * throughout, because the variants do not agree on its result.
 */
#include "crypto/runtime/bits.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using tarn_test::fake_cpu;
using tarn_test::slot_override;
using tarn_test::variant;

namespace {

uint32_t ref_clz(uint64_t v, int width)
{
    // Walks down from the top bit of the width and stops at the first set bit: 0x10 at width 8
    // passes bits 7, 6 and 5 and gives 3. Zero runs through the whole width and returns width.
    uint32_t n = 0;
    for (int bit = width - 1; bit >= 0 && !((v >> bit) & 1); bit--)
        n++;
    return n;
}

uint32_t ref_ctz(uint64_t v, int width)
{
    // The same walk from bit 0 upwards: 0x08 gives 3, and zero again returns width.
    uint32_t n = 0;
    for (int bit = 0; bit < width && !((v >> bit) & 1); bit++)
        n++;
    return n;
}

struct scan_case {
    variant<bits_scan_fn> v;
    int width;
    bool leading;
    // The result expected for an argument of 0. The generic forms give width - 1 for leading and 0
    // for trailing zeros, while the LZCNT and TZCNT forms give the width.
    uint32_t at_zero;
    const char* name() const { return v.name; }
    bool runnable() const { return v.runnable(); }
};

// A namespace-scope array, so the feature lists live as long as the program.
const scan_case scan_cases[] = {
    {{"bits_clz8_generic", bits_clz8_generic, {}}, 8, true, 7},
    {{"bits_clz16_generic", bits_clz16_generic, {}}, 16, true, 15},
    {{"bits_clz32_generic", bits_clz32_generic, {}}, 32, true, 31},
    {{"bits_ctz8_generic", bits_ctz8_generic, {}}, 8, false, 0},
    {{"bits_ctz16_generic", bits_ctz16_generic, {}}, 16, false, 0},
    {{"bits_ctz32_generic", bits_ctz32_generic, {}}, 32, false, 0},
    {{"bits_clz8_lzcnt", bits_clz8_lzcnt, {CPU_LZCNT}}, 8, true, 8},
    {{"bits_clz16_lzcnt", bits_clz16_lzcnt, {CPU_LZCNT}}, 16, true, 16},
    {{"bits_clz32_lzcnt", bits_clz32_lzcnt, {CPU_LZCNT}}, 32, true, 32},
    {{"bits_ctz8_tzcnt", bits_ctz8_tzcnt, {CPU_LZCNT, CPU_BMI1}}, 8, false, 8},
    {{"bits_ctz16_tzcnt", bits_ctz16_tzcnt, {CPU_LZCNT, CPU_BMI1}}, 16, false, 16},
    {{"bits_ctz32_tzcnt", bits_ctz32_tzcnt, {CPU_LZCNT, CPU_BMI1}}, 32, false, 32},
};

// Every non-zero value of 8 and 16 bits; for 32 bits every single bit, every
// smeared run and random values.
std::vector<uint32_t> scan_inputs(int width)
{
    std::vector<uint32_t> in;
    if (width <= 16) {
        for (uint32_t v = 1; v < (1u << width); v++)
            in.push_back(v);
        return in;
    }
    for (int k = 0; k < 32; k++) {
        in.push_back(1u << k);
        // Clears the top k bits, and the next line clears the low k bits. For k = 28 they give
        // 0x0000000F and 0xF0000000.
        in.push_back(0xFFFFFFFFu >> k);
        in.push_back(0xFFFFFFFFu << k);
    }
    // The fixed seed makes every run use the same values.
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; i++)
        in.push_back(rng() >> (i % 32) | 1u << (i % 32));
    return in;
}

}  // namespace

TARN_TEST_EACH_TIER(BitScan, EveryVariantMatchesReference, scan_cases, c)
{
    for (uint32_t v : scan_inputs(c.width)) {
        uint32_t want = c.leading ? ref_clz(v, c.width) : ref_ctz(v, c.width);
        ASSERT_EQ(c.v.fn(v), want) << "v=" << v;
    }
    // The reference returns width for 0, which would be wrong for the generic forms, so the
    // expected value comes from the table.
    EXPECT_EQ(c.v.fn(0), c.at_zero);
}

namespace {

// The dispatched entries with every slot held at one tier.
struct slot_tier {
    const char* name;
    bool use_fast;
    // The fast tier forces both kinds of scan, so it lists the features of the LZCNT and the TZCNT
    // forms together.
    std::initializer_list<cpu_feature> needs;
};

const slot_tier slot_tiers[] = {
    {"generic", false, {}},
    {"lzcnt", true, {CPU_LZCNT, CPU_BMI1}},
};

}  // namespace

TARN_TEST_EACH_TIER(BitScan, EntriesThroughEachForcedSlot, slot_tiers, t)
{
    const bool use_fast = t.use_fast;
    // The overrides are named objects so that they last until the final check; a temporary would
    // end with its own statement.
    slot_override<bits_scan_fn> c8(bits_clz8_slot, use_fast ? bits_clz8_lzcnt : bits_clz8_generic);
    slot_override<bits_scan_fn> c16(bits_clz16_slot, use_fast ? bits_clz16_lzcnt : bits_clz16_generic);
    slot_override<bits_scan_fn> c32(bits_clz32_slot, use_fast ? bits_clz32_lzcnt : bits_clz32_generic);
    slot_override<bits_scan_fn> t8(bits_ctz8_slot, use_fast ? bits_ctz8_tzcnt : bits_ctz8_generic);
    slot_override<bits_scan_fn> t16(bits_ctz16_slot, use_fast ? bits_ctz16_tzcnt : bits_ctz16_generic);
    slot_override<bits_scan_fn> t32(bits_ctz32_slot, use_fast ? bits_ctz32_tzcnt : bits_ctz32_generic);
    EXPECT_EQ(bits_ctz8(0x80), 7u);
    EXPECT_EQ(bits_clz8(0x01), 7u);
    EXPECT_EQ(bits_clz8(0x80), 0u);
    EXPECT_EQ(bits_ctz16(0x8000), 15u);
    EXPECT_EQ(bits_ctz32(0x80000000u), 31u);
    EXPECT_EQ(bits_clz16(0x0100), 7u);
    EXPECT_EQ(bits_clz32(0x00010000u), 15u);
    // The one check here whose answer depends on the tier, so it shows that the forced function
    // was really reached.
    EXPECT_EQ(bits_clz8(0), use_fast ? 8u : 7u);
}

TEST(BitScan, SixtyFourBit)
{
    for (int k = 0; k < 64; k++) {
        uint64_t bit = uint64_t(1) << k;
        EXPECT_EQ(bits_clz64(bit), 63u - k);
        // Filling in all the bits below must not change the leading count, just as filling in all
        // the bits above must not change the trailing count two lines down. For k = 40 the answers
        // are 23 and 40.
        EXPECT_EQ(bits_clz64(bit | (bit - 1)), 63u - k);
        EXPECT_EQ(bits_ctz64(bit), uint32_t(k));
        EXPECT_EQ(bits_ctz64(~uint64_t(0) << k), uint32_t(k));
    }
    EXPECT_EQ(bits_clz64(1), 63u);
    EXPECT_EQ(bits_ctz64(uint64_t(1) << 63), 63u);
    // At 64 bits zero gives 63 and 0, the same rule as the generic narrow forms.
    EXPECT_EQ(bits_clz64(0), 63u);
    EXPECT_EQ(bits_ctz64(0), 0u);
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; i++) {
        uint64_t v = rng() >> (i % 64);
        // The shift can leave zero, where the reference returns 64 and the function does not.
        if (!v)
            continue;
        ASSERT_EQ(bits_clz64(v), ref_clz(v, 64)) << v;
        ASSERT_EQ(bits_ctz64(v), ref_ctz(v, 64)) << v;
    }
}

namespace {

// Compares function pointers rather than results, because the variants differ only in what they
// return for zero.
void expect_scans(const bits_scan_choice& got, const bits_scan_choice& want)
{
    EXPECT_EQ(got.clz8, want.clz8);
    EXPECT_EQ(got.clz16, want.clz16);
    EXPECT_EQ(got.clz32, want.clz32);
    EXPECT_EQ(got.ctz8, want.ctz8);
    EXPECT_EQ(got.ctz16, want.ctz16);
    EXPECT_EQ(got.ctz32, want.ctz32);
}

const bits_scan_choice lzcnt_scans = {bits_clz8_lzcnt, bits_clz16_lzcnt, bits_clz32_lzcnt,
                                      bits_ctz8_tzcnt, bits_ctz16_tzcnt, bits_ctz32_tzcnt};
const bits_scan_choice generic_scans = {bits_clz8_generic, bits_clz16_generic, bits_clz32_generic,
                                        bits_ctz8_generic, bits_ctz16_generic, bits_ctz32_generic};

}  // namespace

TEST(BitScan, ChoiceFollowsLzcntBit)
{
    // The LZCNT bit alone has to switch all six entries, including the three trailing-zero scans.
    cpu_info with_lzcnt = fake_cpu({CPU_LZCNT});
    expect_scans(bits_scan_choose(with_lzcnt), lzcnt_scans);
    // BMI1 alone does not select TZCNT: the choice rests on LZCNT.
    cpu_info plain = fake_cpu({CPU_SSE2, CPU_AVX2, CPU_BMI1});
    expect_scans(bits_scan_choose(plain), generic_scans);
    cpu_info none{};
    expect_scans(bits_scan_choose(none), generic_scans);
}

TEST(BitScan, FirstCallFillsAllSixSlots)
{
    // All six slots must start at their resolvers. If one already held a final function, the test
    // could not tell whether the first call had filled it.
    slot_override<bits_scan_fn> c8(bits_clz8_slot, bits_clz8_resolve);
    slot_override<bits_scan_fn> c16(bits_clz16_slot, bits_clz16_resolve);
    slot_override<bits_scan_fn> c32(bits_clz32_slot, bits_clz32_resolve);
    slot_override<bits_scan_fn> t8(bits_ctz8_slot, bits_ctz8_resolve);
    slot_override<bits_scan_fn> t16(bits_ctz16_slot, bits_ctz16_resolve);
    slot_override<bits_scan_fn> t32(bits_ctz32_slot, bits_ctz32_resolve);
    // The resolver runs the operation on the zero-extended argument.
    EXPECT_EQ(bits_ctz8(0x80), 7u);
    // Read after that single 8-bit call and before the overrides end. The other five slots were
    // never called, so they can match only if one resolver filled them all.
    bits_scan_choice slots = {bits_clz8_slot.get(), bits_clz16_slot.get(), bits_clz32_slot.get(),
                              bits_ctz8_slot.get(), bits_ctz16_slot.get(), bits_ctz32_slot.get()};
    // The expected set comes from the real processor, so the test holds on machines with and
    // without LZCNT.
    expect_scans(slots, bits_scan_choose(*cpu_info_get()));
}
