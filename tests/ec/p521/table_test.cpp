// The generated base-point table: every entry canonical and on the curve,
// rows linked by doubling, and sample entries recomputed by Python.
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace p521_test;

// A row is 64 entries of 36 limbs, x then y. entry(2, 3) starts at limb (2 * 64 + 3) * 36 = 4716.
const mp_limb* entry(uint32_t row, uint32_t i) { return p521_base_table + (row * 64 + i) * 36; }

// The entry as 36 affine words, the form that the curve check and g_affine use.
limbs entry_words(uint32_t row, uint32_t i)
{
    limbs w(36);
    p521_field_to_words(w.data(), entry(row, i));
    p521_field_to_words(w.data() + 18, entry(row, i) + 18);
    return w;
}

TEST(P521Table, EntriesCanonicalAndOnCurve)
{
    for (uint32_t row = 0; row < P521_TABLE_ROWS; row++)
        for (uint32_t i = 0; i < 64; i++) {
            const mp_limb* e = entry(row, i);
            // Canonical limbs survive the round trip through words.
            const limbs w = entry_words(row, i);
            // An entry with a carry left in a limb, or a coordinate of p or more, would come back
            // as different limbs. A curve check alone would miss that.
            limbs back(36);
            p521_field_from_words(back.data(), w.data());
            p521_field_from_words(back.data() + 18, w.data() + 18);
            const bool canonical = back == limbs(e, e + 36);
            EXPECT_TRUE(canonical) << row << "," << i;
            EXPECT_EQ(p521_point_on_curve(w.data()), 1) << row << "," << i;
        }
    // Anchors the table: its first entry is G itself.
    EXPECT_EQ(entry_words(0, 0), g_affine());
}

TEST(P521Table, RowsLinkByDoubling)
{
    field f(&p521_ops_generic);
    mp_limb scratch[108];
    std::vector<mp_limb> s(p521_ops_generic.scratch_words);
    forced_ops force(&p521_ops_generic);
    for (uint32_t row = 0; row + 1 < P521_TABLE_ROWS; row++) {
        limbs pt(P521_POINT_LIMBS, 0);
        // Takes the last entry of the row with Z = 1. Doubled, it must equal the first entry of
        // the next row, so the last row has no check of its own.
        std::copy(entry(row, 63), entry(row, 63) + 36, pt.begin());
        pt[36] = 1;
        p521_point_double_generic(pt.data(), pt.data(), &f.ctx, scratch);
        mp_limb out[36];
        ASSERT_EQ(p521_point_to_affine(out, pt.data(), s.data()), 1);
        EXPECT_EQ(limbs(out, out + 36), entry_words(row + 1, 0)) << "row " << row + 1;
    }
}

TEST(P521Table, SampleEntriesMatchPython)
{
    std::mt19937_64 rng(31);
    mp_test::batch b;
    // Row and index go to the oracle as one-word hex numbers, while the label shows them in
    // decimal.
    auto add = [&](uint32_t row, uint32_t i) {
        const limbs w = entry_words(row, i);
        b.add("table", {mp_test::hex(&row, 1), mp_test::hex(&i, 1)},
              hex(w.data()) + " " + hex(w.data() + 18), std::to_string(row) + "," + std::to_string(i));
    };
    // Covers both ends of each row. The 40 seeded picks below may repeat an entry, which does no
    // harm.
    for (uint32_t row = 0; row < P521_TABLE_ROWS; row++) {
        add(row, 0);
        add(row, 63);
    }
    for (int t = 0; t < 40; t++)
        add((uint32_t)(rng() % P521_TABLE_ROWS), (uint32_t)(rng() % 64));
    b.check();
}

}  // namespace
