// P-521 point formulas of both variants: affine results against Python and
// the special cases of the doubling and the two additions.
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace p521_test;

// k G from the oracle as affine words.
std::vector<limbs> oracle_points(const std::vector<std::string>& ks)
{
    // The scalars go to the oracle in one call. Callers compare the number of points returned with
    // the number asked for before they index, since a failed oracle shows up only as a short list.
    std::vector<std::string> cases;
    for (const auto& k : ks)
        cases.push_back("gmul " + k);
    std::vector<std::string> out = mp_test::oracle(cases);
    std::vector<limbs> pts;
    for (const auto& line : out) {
        // An answer line reads "x y" in hex. words() pads each half to 18 words, so y starts at
        // offset 18 of the joined 36 however many digits x has.
        const size_t sp = line.find(' ');
        limbs x = words(line.substr(0, sp)), y = words(line.substr(sp + 1));
        x.insert(x.end(), y.begin(), y.end());
        pts.push_back(x);
    }
    return pts;
}

// The Jacobian form of affine words with a random Z (X = x Z^2, Y = y Z^3).
limbs with_random_z(const limbs& xy, std::mt19937_64& rng, const field& f)
{
    limbs pt = jacobian(xy), z(P521_LIMBS), z2(P521_LIMBS), z3(P521_LIMBS);
    // The top limb gets 29 random bits like the others, so Z lies below 2^522 and may exceed p.
    // The formulas thus also see a Z that is not fully reduced.
    for (auto& l : z)
        l = (mp_limb)(rng() & P521_MASK29);
    f.ctx.sqr(z2.data(), z.data(), &f.ctx);
    f.ctx.mul(z3.data(), z2.data(), z.data(), &f.ctx);
    // The product overwrites its own first operand, so this relies on mul accepting an output that
    // aliases an input. X needs Z^2 and Y needs Z^3, otherwise the affine point would change.
    f.ctx.mul(pt.data(), pt.data(), z2.data(), &f.ctx);
    f.ctx.mul(pt.data() + 18, pt.data() + 18, z3.data(), &f.ctx);
    std::copy(z.begin(), z.end(), pt.begin() + 36);
    return pt;
}

// Has the same "x y" layout as affine_hex, so the two strings can be compared directly.
std::string affine_words_hex(const limbs& xy)
{
    return hex(xy.data()) + " " + hex(xy.data() + 18);
}

using double_fn = decltype(p521_point_double_generic);
using mixed_fn = decltype(p521_point_add_mixed_generic);
using add_fn = decltype(p521_point_add_generic);
// decltype of a function yields a function type, hence the pointers. The types come from the
// generic functions, so a variant whose signature differs does not compile in formulas_of.
struct formulas {
    double_fn* dbl;
    mixed_fn* mixed;
    add_fn* add;
};
// Names the functions directly instead of going through the forced table. The formulas take their
// field multiplication from the ctx, so callers pair the result with a field built from the same
// variant's ops.
formulas formulas_of(const variant& v)
{
    switch (v.kind) {
    case SSE2:
        return {p521_point_double_sse2, p521_point_add_mixed_sse2, p521_point_add_sse2};
    case X64:
        return {p521_point_double_x64, p521_point_add_mixed_x64, p521_point_add_x64};
    case LIMB58:
        return {p521_point_double_limb58, p521_point_add_mixed_limb58, p521_point_add_limb58};
    default:
        return {p521_point_double_generic, p521_point_add_mixed_generic, p521_point_add_generic};
    }
}

// Needs no oracle: the leading digits of the x of 2G are fixed here. Words are little-endian, so
// words 16, 15 and the upper half of 14 read together as 43 3c219024 277e.
TARN_TEST_EACH_TIER(P521Point, TwoGBeginsAsPublished, ::p521_test::variants(), v)
{
    // The doubling works from f, but p521_scratch_words and p521_point_to_affine go by the forced
    // table. Forcing must come first so that the buffer below is sized for the table that uses it.
    forced_ops force(v.ops);
    field f(v.ops);
    limbs pt = jacobian(g_affine()), out(P521_POINT_LIMBS);
    mp_limb scratch[108];
    formulas_of(v).dbl(out.data(), pt.data(), &f.ctx, scratch);
    mp_limb aff[36];
    std::vector<mp_limb> s(p521_scratch_words());
    ASSERT_EQ(p521_point_to_affine(aff, out.data(), s.data()), 1);
    EXPECT_EQ(aff[16], 0x43u) << v.name;
    EXPECT_EQ(aff[15], 0x3c219024u) << v.name;
    EXPECT_EQ(aff[14] >> 16, 0x277eu) << v.name;
}

TARN_TEST_EACH_TIER(P521Point, FormulasMatchPython, ::p521_test::variants(), v)
{
    // The fixed seed gives each variant the same points and the same Z values, so a failure can be
    // repeated.
    std::mt19937_64 rng(11);
    std::vector<std::string> ks;
    for (int i = 0; i < 8; i++) {
        const uint64_t k = rng();
        // Low word first, as mp_test::hex expects: k = 0x500000007 becomes {7, 5}.
        const mp_limb kw[2] = {(mp_limb)k, (mp_limb)(k >> 32)};
        ks.push_back(mp_test::hex(kw, 2));
    }
    const std::vector<limbs> pts = oracle_points(ks);
    ASSERT_EQ(pts.size(), ks.size()) << "oracle failed";
    mp_test::batch b;
    forced_ops force(v.ops);
    field f(v.ops);
    const formulas fm = formulas_of(v);
    mp_limb scratch[108];
    // Neighbouring points are paired, so eight scalars give seven pairs of P and Q.
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        const limbs& a = pts[i];
        const limbs& c = pts[i + 1];
        const std::vector<std::string> args = {hex(a.data()), hex(a.data() + 18),
                                               hex(c.data()), hex(c.data() + 18)};
        limbs pa = with_random_z(a, rng, f), pc = with_random_z(c, rng, f);
        limbs out(P521_POINT_LIMBS);
        // Doubling, into a separate point and in place.
        fm.dbl(out.data(), pa.data(), &f.ctx, scratch);
        // The oracle has no separate doubling query here, so P + P stands in for it.
        b.add("add", {args[0], args[1], args[0], args[1]}, affine_hex(out.data()), "double");
        limbs inplace = pa;
        fm.dbl(inplace.data(), inplace.data(), &f.ctx, scratch);
        // Limbs are compared, not affine values: working in place may not change even the
        // representation of the result.
        EXPECT_EQ(inplace, out) << v.name;
        // Mixed addition in both flag modes, separate and in place.
        const limbs cl = jacobian(c);  // affine limbs in the first 36 words
        // For two unrelated points the flag makes no difference: both modes return 0 and give the
        // sum. SpecialCases shows where they part.
        for (uint32_t flag : {0u, 1u}) {
            EXPECT_EQ(fm.mixed(out.data(), pa.data(), cl.data(), p521_one, &f.ctx, scratch, flag),
                      0u);
            b.add("add", args, affine_hex(out.data()), "mixed");
            limbs ip = pa;
            fm.mixed(ip.data(), ip.data(), cl.data(), p521_one, &f.ctx, scratch, flag);
            EXPECT_EQ(ip, out) << v.name << " mixed in place";
        }
        // Full addition: separate, out = P, out = Q.
        fm.add(out.data(), pa.data(), pc.data(), &f.ctx, scratch);
        b.add("add", args, affine_hex(out.data()), "add");
        // An output that overlaps P or Q could be overwritten while the formula still needs the
        // old value, so each operand is tried in turn against the separate run.
        limbs op = pa, oq = pc;
        fm.add(op.data(), op.data(), pc.data(), &f.ctx, scratch);
        fm.add(oq.data(), pa.data(), oq.data(), &f.ctx, scratch);
        EXPECT_EQ(op, out) << v.name;
        EXPECT_EQ(oq, out) << v.name;
    }
    b.check();
}

// Special cases: Z given as 0, p or 2p; equal and opposite points; both
// flag modes; out = P and out = Q.
TARN_TEST_EACH_TIER(P521Point, SpecialCases, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(12);
    // 2G is the expected value of the doubling; 3G serves as a point unrelated to G.
    const std::vector<limbs> pts = oracle_points({"2", "3"});
    ASSERT_EQ(pts.size(), 2u) << "oracle failed";
    // 17 limbs of 29 bits and one of 28 make 521 bits, so p_form is 2^521 - 1 = p. With 29 bits in
    // all 18 and the lowest bit cleared, two_p is 2^522 - 2 = 2p. Both are zero mod p although no
    // limb is zero.
    limbs p_form(P521_LIMBS, P521_MASK29), two_p(P521_LIMBS, P521_MASK29);
    p_form[17] = P521_MASK28;
    two_p[0] = 0x1ffffffe;
    forced_ops force(v.ops);
    field f(v.ops);
    const formulas fm = formulas_of(v);
    mp_limb scratch[108];
    const limbs g = jacobian(g_affine());  // affine limbs of G first, Z = 1
    // The same point as g under another Z. The equal-point cases can therefore not be found by
    // comparing raw coordinates.
    const limbs pg = with_random_z(g_affine(), rng, f);
    limbs neg = g;  // -G in affine limbs
    limbs zero(P521_LIMBS, 0);
    p521_field_sub(neg.data() + 18, zero.data(), g.data() + 18);
    limbs twice(P521_POINT_LIMBS);
    // Reference limbs for each later case in which an addition has to fall back to doubling.
    fm.dbl(twice.data(), pg.data(), &f.ctx, scratch);
    const std::string two_g = affine_words_hex(pts[0]);

    // Flag 1, P at infinity in three spellings: out = (x2, y2, one).
    for (const limbs& z : {zero, p_form, two_p}) {
        // P begins as a valid 3G and only its Z is replaced, so infinity can be recognised from Z
        // alone. The 0xdead fill exposes any output word left unwritten.
        limbs p = with_random_z(pts[1], rng, f), out(P521_POINT_LIMBS, 0xdead);
        std::copy(z.begin(), z.end(), p.begin() + 36);
        EXPECT_EQ(fm.mixed(out.data(), p.data(), g.data(), p521_one, &f.ctx, scratch, 1), 0u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 36, g.begin())) << v.name;
        EXPECT_TRUE(std::equal(out.begin() + 36, out.end(), p521_one)) << v.name;
    }
    // Flag 1, P = Q: the doubling's limbs; P = -Q: Z limbs zero, X and Y kept.
    limbs out(P521_POINT_LIMBS);
    EXPECT_EQ(fm.mixed(out.data(), pg.data(), g.data(), p521_one, &f.ctx, scratch, 1), 0u);
    // Equal limbs, not just an equal point, so the result has to match doubling P with its own
    // random Z.
    EXPECT_EQ(out, twice) << v.name;
    // Run in place because out then starts as P, which makes it visible that X and Y are left
    // alone.
    limbs ip = pg;
    fm.mixed(ip.data(), ip.data(), neg.data(), p521_one, &f.ctx, scratch, 1);
    EXPECT_TRUE(std::equal(ip.begin(), ip.begin() + 36, pg.begin())) << v.name;
    EXPECT_EQ(limbs(ip.begin() + 36, ip.end()), zero) << v.name;
    // Flag 0, P = Q: mask all ones, all three coordinates 0 mod p.
    EXPECT_EQ(fm.mixed(out.data(), pg.data(), g.data(), p521_one, &f.ctx, scratch, 0),
              0xffffffffu);
    // Zero may come out as the limbs of 0 or of a multiple of p, so this asks the field and does
    // not compare limbs.
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(p521_field_is_zero(out.data() + 18 * c), 0xffffffffu) << v.name << c;
    // Flag 0, P = -Q: mask 0, Z zero mod p.
    EXPECT_EQ(fm.mixed(out.data(), pg.data(), neg.data(), p521_one, &f.ctx, scratch, 0), 0u);
    // Z is zero for equal and for opposite points alike. Only the returned mask tells the two
    // apart.
    EXPECT_EQ(p521_field_is_zero(out.data() + 36), 0xffffffffu) << v.name;
    // Flag 0, P at infinity with X not 0: at infinity, not Q; all zero: mask set.
    limbs inf = pg;
    std::fill(inf.begin() + 36, inf.end(), 0);
    // In this mode Q is not substituted for an infinite P, so a caller that can meet one has to
    // handle it itself.
    EXPECT_EQ(fm.mixed(out.data(), inf.data(), g.data(), p521_one, &f.ctx, scratch, 0), 0u);
    EXPECT_EQ(p521_field_is_zero(out.data() + 36), 0xffffffffu) << v.name;
    // With Z = 0 the scaled values x2 Z^2 and y2 Z^3 are 0. They match this X and Y, so the input
    // looks like P = Q and sets the mask.
    const limbs origin(P521_POINT_LIMBS, 0);
    EXPECT_EQ(fm.mixed(out.data(), origin.data(), g.data(), p521_one, &f.ctx, scratch, 0),
              0xffffffffu);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(p521_field_is_zero(out.data() + 18 * c), 0xffffffffu) << v.name;

    // Full addition.
    const limbs q = with_random_z(pts[1], rng, f);
    // The fill of 7 shows that returning the other operand writes all 54 words, including its Z
    // exactly as given.
    limbs r(P521_POINT_LIMBS, 7);
    fm.add(r.data(), inf.data(), q.data(), &f.ctx, scratch);
    EXPECT_EQ(r, q) << v.name << " P at infinity";
    fm.add(r.data(), q.data(), inf.data(), &f.ctx, scratch);
    EXPECT_EQ(r, q) << v.name << " Q at infinity";
    limbs self = q;
    fm.add(self.data(), self.data(), inf.data(), &f.ctx, scratch);
    EXPECT_EQ(self, q) << v.name << " Q at infinity, out = P";
    // Shares X and Y with inf but spells Z as p instead of 0. The comparison with inf below
    // therefore shows that P's limbs come back, not Q's.
    limbs inf2 = inf;
    std::copy(p_form.begin(), p_form.end(), inf2.begin() + 36);
    fm.add(r.data(), inf.data(), inf2.data(), &f.ctx, scratch);
    EXPECT_EQ(r, inf) << v.name << " both at infinity";
    fm.add(r.data(), pg.data(), pg.data(), &f.ctx, scratch);
    EXPECT_EQ(r, twice) << v.name << " P = Q";
    limbs negj = pg;
    p521_field_sub(negj.data() + 18, zero.data(), pg.data() + 18);
    // For opposite points only Z is written: the 5s in X and Y must survive. X and Y of such a
    // result are whatever the buffer held before.
    limbs keep(P521_POINT_LIMBS, 5);
    fm.add(keep.data(), pg.data(), negj.data(), &f.ctx, scratch);
    EXPECT_EQ(limbs(keep.begin() + 36, keep.end()), zero) << v.name << " P = -Q";
    EXPECT_EQ(limbs(keep.begin(), keep.begin() + 36), limbs(36, 5)) << v.name;
    // The doubling of infinity, of Y = 0 and of all zeros stays at infinity.
    fm.dbl(out.data(), inf2.data(), &f.ctx, scratch);
    EXPECT_EQ(p521_field_is_zero(out.data() + 36), 0xffffffffu) << v.name;
    // No point of P-521 has Y = 0, as the group order is an odd prime. The doubled Z is a multiple
    // of Y Z, so it still comes out as zero.
    limbs y0 = pg;
    std::fill(y0.begin() + 18, y0.begin() + 36, 0);
    fm.dbl(out.data(), y0.data(), &f.ctx, scratch);
    EXPECT_EQ(p521_field_is_zero(out.data() + 36), 0xffffffffu) << v.name;
    fm.dbl(out.data(), origin.data(), &f.ctx, scratch);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(p521_field_is_zero(out.data() + 18 * c), 0xffffffffu) << v.name;
    // Ties the reference used in the limb comparisons above to the oracle's 2G.
    EXPECT_EQ(affine_hex(twice.data()), two_g) << v.name;
}

// The variants agree on every formula once the results are normalised.
TEST(P521Point, VariantsAgreeAfterNormalising)
{
    // The loop below runs each variant without asking runnable(), so the whole test depends on
    // SSE2.
    if (!cpu_has(*cpu_info_get(), CPU_SSE2))
        GTEST_SKIP() << "variant sse2 not supported here";
    std::mt19937_64 rng(13);
    field fg(&p521_ops_generic);
    mp_limb scratch[108], norm[18];
    for (int t = 0; t < 20; t++) {
        const limbs pa = with_random_z(g_affine(), rng, fg);
        limbs a(P521_POINT_LIMBS), q(P521_POINT_LIMBS), c(P521_POINT_LIMBS);
        // Builds a = 2G, q = 4G and c = 6G with the generic formulas as the reference.
        p521_point_double_generic(a.data(), pa.data(), &fg.ctx, scratch);
        p521_point_double_generic(q.data(), a.data(), &fg.ctx, scratch);
        p521_point_add_generic(c.data(), a.data(), q.data(), &fg.ctx, scratch);
        // a is normalised only after c has been computed from it, while the variants below add the
        // normalised a. The sums must still agree.
        for (limbs* x : {&a, &c})
            p521_point_normalize(x->data(), norm);
        for (const auto& v : variants()) {
            field f(v.ops);
            const formulas fm = formulas_of(v);
            limbs b(P521_POINT_LIMBS), d(P521_POINT_LIMBS);
            fm.dbl(b.data(), pa.data(), &f.ctx, scratch);
            fm.add(d.data(), a.data(), q.data(), &f.ctx, scratch);
            p521_point_normalize(b.data(), norm);
            p521_point_normalize(d.data(), norm);
            // Variants may leave different limbs for the same field value, so they can be compared
            // limb by limb only after normalising.
            EXPECT_EQ(a, b) << v.name;
            EXPECT_EQ(c, d) << v.name;
        }
    }
}

}  // namespace
