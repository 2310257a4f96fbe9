// B-233 vector field arithmetic: known answers, the tiers bit-identical to
// each other (partially reduced values included) and, normalised, to the
// generic binary code and the Python polynomial model.
#include "crypto/ec/binary/internal.h"
#include "tests/ec/b233/b233_util.h"
#include "tests/ec/binary/ec2m_util.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <vector>

using namespace b233_test;

namespace {

// Uses the tier's own normalize, so a comparison through this helper also tests that function. The
// input stays as it was.
elem normalized(const tier& t, const elem& a)
{
    elem r;
    t.normalize(r.data(), a.data());
    return r;
}

TARN_TEST_EACH_TIER(B233Field, KnownAnswers, vector_tiers, t)
{
    // The field polynomial z^233 + z^74 + 1 itself: nonzero words that stand for zero, since 74 =
    // 2 * 32 + 10 puts the middle term in word 2.
    const elem f = [] {
        elem e = monomial(233);
        e[2] |= 1u << 10;  // z^74
        e[0] |= 1;
        return e;
    }();
    // What z^233 reduces to modulo f.
    elem z74_1 = monomial(74);
    z74_1[0] |= 1;
    elem all_ones;
    all_ones.fill(0xffffffff);
    elem low_ff{};
    low_ff[0] = 0xff;
    // The inverse of z: z * (z^232 + z^73) = z^233 + z^74 = f + 1, which is 1 modulo f.
    elem inv_z = monomial(232);
    inv_z[2] |= 1u << 9;  // z^73

    SCOPED_TRACE(t.name);
    elem r, n;
    t.mul(r.data(), monomial(232).data(), monomial(1).data());
    EXPECT_EQ(r, monomial(233)) << "z^232 * z stays unreduced";
    EXPECT_EQ(normalized(t, r), z74_1);

    // z^128 squared is z^256 = z^23 * z^233, and replacing z^233 by z^74 + 1 gives z^97 + z^23.
    elem want = monomial(97);
    want[0] |= 1u << 23;
    t.sqr(r.data(), monomial(128).data());
    EXPECT_EQ(normalized(t, r), want);

    EXPECT_EQ(normalized(t, f), elem{});
    // A full 256-bit input has to come out with nothing at bit 233 or above.
    n = normalized(t, all_ones);
    EXPECT_EQ(n[7] >> 9, 0u);

    // Squaring puts a zero between neighbouring bits, so 0xff becomes 0x5555; the degree is only
    // 14, so no reduction touches these bits.
    t.sqr(r.data(), low_ff.data());
    EXPECT_EQ(r[0] & 0xffff, 0x5555u);

    t.inv(r.data(), monomial(1).data());
    EXPECT_EQ(normalized(t, r), inv_z);
    // The inverse of 1 is compared without normalising, so the exact words count. Zero has no
    // inverse and maps to zero, and the same holds for f, its unreduced form.
    t.inv(r.data(), monomial(0).data());
    EXPECT_EQ(r, monomial(0));
    t.inv(r.data(), elem{}.data());
    EXPECT_EQ(normalized(t, r), elem{});
    t.inv(r.data(), f.data());
    EXPECT_EQ(normalized(t, r), elem{});

    t.linear_map(r.data(), monomial(0).data(), gf233_sqr58_table);
    EXPECT_EQ(r, monomial(0));
    // Builds z^(2^58) by 58 squarings in place, independently of the table. The map's output is
    // compared as it stands, so it has to be fully reduced already.
    elem s = monomial(1);
    for (int i = 0; i < 58; i++)
        t.sqr(s.data(), s.data());
    t.linear_map(r.data(), monomial(1).data(), gf233_sqr58_table);
    EXPECT_EQ(r, normalized(t, s)) << "z under the first table is z^(2^58)";
}

// Each tier gives the first tier's bits, also on partially reduced inputs,
// and the normalised values equal the generic binary code's.
TARN_TEST_EACH_TIER(B233Field, TiersAgreeWithEachOtherAndTheGenericCode, vector_tiers, t)
{
    const tier& first = vector_tiers[0];
    if (!first.runnable())
        GTEST_SKIP() << first.name << " (the reference): not supported by this processor";
    std::mt19937 rng(233);
    std::vector<uint32_t> prod(gf2m_product_words(8) + 64);
    uint32_t scratch[512];
    for (int round = 0; round < 200; round++) {
        // Even rounds use reduced inputs, odd rounds full 256-bit ones, where tiers that reduce
        // differently would show different words.
        const bool canonical = round % 2 == 0;
        const elem a = random_elem(rng, canonical), b = random_elem(rng, canonical);
        elem mul_ref{}, sqr_ref{}, inv_ref{}, map_ref{};
        // The first tier's bits (pass 0), then this tier's.
        for (int pass = 0; pass < 2; pass++) {
            const tier& v = pass == 0 ? first : t;
            elem m, s, i, l;
            v.mul(m.data(), a.data(), b.data());
            v.sqr(s.data(), a.data());
            v.inv(i.data(), a.data());
            // The table map gets the normalised operand; the other three calls take the raw one.
            const elem an = normalized(v, a);
            v.linear_map(l.data(), an.data(), gf233_halftrace_table);
            if (pass == 0) {
                mul_ref = m, sqr_ref = s, inv_ref = i, map_ref = l;
                continue;
            }
            // Raw words are compared here, not field values: two congruent but different results
            // fail.
            EXPECT_EQ(m, mul_ref);
            EXPECT_EQ(s, sqr_ref);
            EXPECT_EQ(i, inv_ref);
            EXPECT_EQ(l, map_ref);
        }
        // The generic code gets normalised operands. They are congruent to the raw ones, so its
        // result has to equal the normalised reference.
        const elem an = normalized(t, a), bn = normalized(t, b);
        elem g;
        gf2m_mul(g.data(), an.data(), bn.data(), &b233_curve, prod.data());
        EXPECT_EQ(normalized(t, mul_ref), g);
        gf2m_sqr(g.data(), an.data(), &b233_curve, prod.data());
        EXPECT_EQ(normalized(t, sqr_ref), g);
        gf2m_inv(g.data(), an.data(), &b233_curve, scratch);
        EXPECT_EQ(normalized(t, inv_ref), g);
        // For an odd degree the half-trace H of a satisfies H^2 + H = a + Tr(a), so it is defined,
        // and compared, also for an a of trace 1.
        gf2m_solve_quadratic(g.data(), an.data(), &b233_curve, scratch);
        EXPECT_EQ(map_ref, g) << "half-trace by table and by squarings";
    }
}

TARN_TEST_EACH_TIER(B233Field, RandomOperationsMatchThePolynomialModel, vector_tiers, t)
{
    std::mt19937 rng(2330);
    mp_test::batch batch;
    // Every third round takes unreduced inputs. The model is given the normalised operands, with
    // the field described by its degree 233 and the lower exponents 74 and 0.
    for (int i = 0; i < 40; i++) {
        const elem a = random_elem(rng, i % 3 != 0), b = random_elem(rng, i % 3 != 0);
        const elem an = normalized(t, a), bn = normalized(t, b);
        elem r;
        t.mul(r.data(), a.data(), b.data());
        batch.add("mul", {"233", "74,0", ec2m_test::to_hex(an.data(), 8),
                          ec2m_test::to_hex(bn.data(), 8)},
                  ec2m_test::to_hex(normalized(t, r).data(), 8), t.name);
        t.sqr(r.data(), a.data());
        batch.add("sqr", {"233", "74,0", ec2m_test::to_hex(an.data(), 8)},
                  ec2m_test::to_hex(normalized(t, r).data(), 8), t.name);
        t.inv(r.data(), a.data());
        batch.add("inv", {"233", "74,0", ec2m_test::to_hex(an.data(), 8)},
                  ec2m_test::to_hex(normalized(t, r).data(), 8), t.name);
        // Unlike the three results above, this one goes to the model without normalising.
        t.linear_map(r.data(), an.data(), gf233_halftrace_table);
        batch.add("ht", {"233", "74,0", ec2m_test::to_hex(an.data(), 8)},
                  ec2m_test::to_hex(r.data(), 8), t.name);
    }
    batch.check();
}

}  // namespace
