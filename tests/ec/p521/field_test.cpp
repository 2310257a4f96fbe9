// The P-521 field: conversions, the products of both variants against
// Python, the zero test and the normaliser.
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace p521_test;

// Checks field elements held as 18 limbs of 29 bits, where one value can have several limb
// patterns. The tests compare canonical hex when only the value matters, and raw limbs when the
// exact pattern is the promise, as with squaring against multiplication or in-place calls. p_limbs
// and working supply operands: p itself, and limbs up to 2^29 + 127. Products are queued in a
// batch with their operands, and b.check() at the end compares them with Python.
limbs p_limbs()
{
    limbs e(P521_LIMBS, P521_MASK29);
    e[17] = P521_MASK28;
    return e;
}

TEST(P521Field, ToWordsTable)
{
    struct row {
        const char* label;
        limbs in;
        limbs want;
    };
    limbs pm1 = p_limbs();
    pm1[0] -= 1;
    // p - 1 in 32-bit words: bits 512 to 520 fall in word 16, which gives 0x1ff, and word 17 stays
    // empty.
    limbs pm1_words(P521_WORDS, 0xffffffff);
    pm1_words[0] = 0xfffffffe;
    pm1_words[16] = 0x1ff;
    pm1_words[17] = 0;
    limbs one_word(P521_WORDS, 0);
    one_word[0] = 1;
    const std::vector<row> rows = {
        {"p", p_limbs(), limbs(P521_WORDS, 0)},
        {"2p + 1 (all limbs 0x1fffffff)", limbs(P521_LIMBS, P521_MASK29), one_word},
        {"p - 1", pm1, pm1_words},
    };
    for (const auto& r : rows) {
        limbs w(P521_WORDS);
        p521_field_to_words(w.data(), r.in.data());
        EXPECT_EQ(w, r.want) << r.label;
    }
}

TEST(P521Field, FromWordsIgnoresBitsAbove521)
{
    std::mt19937_64 rng(1);
    for (int t = 0; t < 20; t++) {
        limbs w(P521_WORDS);
        for (auto& x : w)
            x = (mp_limb)rng();
        limbs clean = w;
        // 18 limbs of 29 bits hold 522 bits, so bit 521 is kept although p has only 521 bits.
        clean[16] &= 0x3ff;  // bits 512 to 521
        clean[17] = 0;
        limbs a(P521_LIMBS), b(P521_LIMBS);
        p521_field_from_words(a.data(), w.data());
        p521_field_from_words(b.data(), clean.data());
        EXPECT_EQ(a, b);
        for (auto x : a)
            EXPECT_LE(x, P521_MASK29);
    }
}

// The operand pair whose products differ limb for limb between variants.
TARN_TEST_EACH_TIER(P521Field, VariantsDifferInLimbsNotValue, ::p521_test::variants(), v)
{
    // a is 1, so the product is b with its carries moved. Limb 0 leaves 5 and carries 1, limb 1
    // becomes 2^29 and passes its carry on, and limb 2 becomes 2^29 too. The generic form carries
    // that into limb 3, making 8; the SSE2 form leaves it in limb 2 with 7 above, the same value.
    limbs a(P521_LIMBS, 0), b(P521_LIMBS, 7);
    a[0] = 1;
    b[0] = (1u << 29) + 5;
    b[1] = b[2] = (1u << 29) - 1;
    limbs generic(P521_LIMBS, 7), sse2(P521_LIMBS, 7);
    generic[0] = 5, generic[1] = 0, generic[2] = 0, generic[3] = 8;
    sse2[0] = 5, sse2[1] = 0, sse2[2] = 1u << 29, sse2[3] = 7;
    field f(v.ops);
    limbs r(P521_LIMBS);
    v.ops->field_mul(r.data(), a.data(), b.data(), &f.ctx);
    if (v.kind == GENERIC || v.kind == SSE2) {
        EXPECT_EQ(r, v.kind == SSE2 ? sse2 : generic) << v.name;
    }
    EXPECT_EQ(limbs_hex(r.data()), limbs_hex(generic.data())) << v.name;
}

// Limbs anywhere in the working form, often at its top.
limbs working(std::mt19937_64& rng)
{
    limbs e(P521_LIMBS);
    // Style 0 puts every limb at the maximum, style 1 about half of them, and styles 2 and 3 leave
    // them random.
    const int style = (int)(rng() % 4);
    for (auto& x : e) {
        x = (mp_limb)(rng() % ((1u << 29) + (1u << 7)));
        if (style == 0 || (style == 1 && rng() % 2))
            x = (1u << 29) + (1u << 7) - 1;
    }
    return e;
}

std::string limb_args(const limbs& a)
{
    std::string s;
    for (auto x : a)
        s += (s.empty() ? "" : " ") + mp_test::hex(&x, 1);
    return s;
}

TARN_TEST_EACH_TIER(P521Field, ProductsMatchPython, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(2);
    mp_test::batch b;
    field f(v.ops);
    for (int t = 0; t < 60; t++) {
        const limbs x = working(rng), y = working(rng);
        limbs r(P521_LIMBS), s(P521_LIMBS);
        v.ops->field_mul(r.data(), x.data(), y.data(), &f.ctx);
        b.add("limbmul", {limb_args(x), limb_args(y)}, limbs_hex(r.data()),
              std::string(v.name) + " mul");
        for (auto l : r)
            EXPECT_LT(l, (1u << 29) + (1u << 7)) << v.name;
        // The squaring returns exactly the multiplication's limbs.
        v.ops->field_sqr(s.data(), x.data(), &f.ctx);
        limbs m(P521_LIMBS);
        v.ops->field_mul(m.data(), x.data(), x.data(), &f.ctx);
        EXPECT_EQ(s, m) << v.name << " square";
        // Aliasing: r = a, r = b, a = b.
        limbs ra = x;
        v.ops->field_mul(ra.data(), ra.data(), y.data(), &f.ctx);
        EXPECT_EQ(ra, r) << v.name;
        limbs rb = y;
        v.ops->field_mul(rb.data(), x.data(), rb.data(), &f.ctx);
        EXPECT_EQ(rb, r) << v.name;
        limbs sq = x;
        v.ops->field_sqr(sq.data(), sq.data(), &f.ctx);
        EXPECT_EQ(sq, s) << v.name;
    }
    // All limbs at the top of the working form.
    const limbs top(P521_LIMBS, (1u << 29) + (1u << 7) - 1);
    limbs r(P521_LIMBS);
    v.ops->field_mul(r.data(), top.data(), top.data(), &f.ctx);
    b.add("limbmul", {limb_args(top), limb_args(top)}, limbs_hex(r.data()), "top");
    // p squared is 0; times one is unchanged.
    const limbs pl = p_limbs();
    // p and 0 are the same element, so the reduced hex is compared and not the limbs.
    v.ops->field_sqr(r.data(), pl.data(), &f.ctx);
    EXPECT_EQ(limbs_hex(r.data()), "0") << v.name;
    const limbs x = working(rng);
    v.ops->field_mul(r.data(), x.data(), p521_one, &f.ctx);
    EXPECT_EQ(limbs_hex(r.data()), limbs_hex(x.data())) << v.name;
    b.check();
}

TEST(P521Field, IsZeroOnlyForZeroPAnd2P)
{
    // 2p is 2^522 - 2: every bit of the 18 limbs set but the lowest.
    limbs two_p(P521_LIMBS, P521_MASK29);
    two_p[0] = 0x1ffffffe;
    const std::vector<std::pair<limbs, bool>> rows = {
        {limbs(P521_LIMBS, 0), true}, {p_limbs(), true}, {two_p, true},
        {limbs(P521_LIMBS, P521_MASK29), false},
    };
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(p521_field_is_zero(rows[i].first.data()), rows[i].second ? 0xffffffffu : 0u)
            << i;
    // p with a carry left in limb 0 (limb 0 above 2^29, limb 1 one lower).
    limbs p_carried = p_limbs();
    // Limb 0 becomes 2^30 - 1 and limb 1 gives up one unit, worth 2^29, so the value is still p.
    p_carried[0] += 1u << 29;
    p_carried[1] -= 1;
    EXPECT_EQ(p521_field_is_zero(p_carried.data()), 0xffffffffu);
    for (uint32_t k = 0; k < P521_LIMBS; k++) {
        limbs e(P521_LIMBS, 0);
        e[k] = 1;
        EXPECT_EQ(p521_field_is_zero(e.data()), 0u) << "limb " << k;
        // All limbs of p are odd, so the flip subtracts 2^(29k); a test that skipped limb k would
        // still report zero.
        limbs q = p_limbs();
        q[k] ^= 1;
        EXPECT_EQ(p521_field_is_zero(q.data()), 0u) << "p with limb " << k << " changed";
    }
}

TEST(P521Field, NormaliseMakesZCanonical)
{
    std::mt19937_64 rng(3);
    limbs pt(P521_POINT_LIMBS);
    const limbs x = working(rng), y = working(rng), pl = p_limbs();
    std::copy(x.begin(), x.end(), pt.begin());
    std::copy(y.begin(), y.end(), pt.begin() + 18);
    // Z starts as p, a nonzero pattern for zero, so only a full reduction can clear its limbs.
    std::copy(pl.begin(), pl.end(), pt.begin() + 36);
    mp_limb scratch[P521_LIMBS];
    p521_point_normalize(pt.data(), scratch);
    for (uint32_t k = 36; k < 54; k++)
        EXPECT_EQ(pt[k], 0u);
    EXPECT_EQ(limbs_hex(pt.data()), limbs_hex(x.data()));
    EXPECT_EQ(limbs_hex(pt.data() + 18), limbs_hex(y.data()));
    // k % 18 == 17 picks the top limb of X or Y, which holds 28 bits in a canonical element, as 17
    // * 29 + 28 = 521.
    for (uint32_t k = 0; k < 36; k++)
        EXPECT_LE(pt[k], k % 18 == 17 ? P521_MASK28 : P521_MASK29);
}

}  // namespace
