// B-233 slots over every tier: validation, affine addition, the ladder,
// fixed-base and double-scalar multiplication, against the portable tier
// (the generic binary code) and the edge lists of their rules.
#include "crypto/ec/binary/internal.h"
#include "crypto/mp/mp.h"
#include "tests/ec/b233/b233_util.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace b233_test;

namespace {

elem sqrt_b() { return from(b233_b_sqrt); }
point base() { point p; memcpy(p.data(), b233_base_point, sizeof p); return p; }
// At x = 0 the curve equation leaves y^2 = b, so this is the one point there. It is its own
// negative and so has order 2.
point order2() { point p{}; memcpy(p.data() + 8, b233_b_sqrt, 32); return p; }
elem order_n() { return from(b233_order); }

// On a binary curve -(x, y) = (x, x + y), and field addition is XOR, so only the y half changes.
point negate(const point& p)
{
    point r = p;
    for (int i = 0; i < 8; i++)
        r[8 + i] ^= p[i];
    return r;
}

// Sized for the generic tier, the one that needs scratch, so the same buffer serves whichever tier
// is forced.
std::vector<uint32_t> scratch()
{
    return std::vector<uint32_t>(b233_scratch_words_generic() + 16);
}

// Affine form through the portable tier; false at infinity.
bool affine(point& out, const proj& p)
{
    // Calls the generic function by name, not through the slot, so the conversion does not depend
    // on a force_tier in the caller.
    auto s = scratch();
    return b233_point_to_affine_generic(out.data(), p.data(), s.data());
}

// [k]P by the generic code, affine; false at infinity.
bool ref_mul(point& out, const elem& k, const point& p)
{
    // Also bypasses the slot: expected values come from the portable code even while another tier
    // is forced.
    auto s = scratch();
    proj r;
    b233_mul_var_generic(r.data(), k.data(), p.data(), nullptr, s.data());
    return affine(out, r);
}

elem scalar(uint64_t v)
{
    elem k{};
    k[0] = static_cast<uint32_t>(v);
    k[1] = static_cast<uint32_t>(v >> 32);
    return k;
}
// The borrow is dropped, so d must not exceed n; the tests use 1 and 46.
elem n_minus(uint32_t d)
{
    elem k = order_n();
    (void)mp_sub_word(k.data(), 8, d);
    return k;
}

TEST(B233Dispatch, TierTablesAndScratch)
{
    using tarn_test::fake_cpu;
    // Every other vector feature is present, but without PCLMUL the choice has to fall back to the
    // portable table.
    EXPECT_EQ(b233_ops_choose(fake_cpu({CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F,
                                        CPU_AVX512VL})),
              &b233_ops_generic);
    EXPECT_EQ(b233_ops_choose(fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL,
                                        CPU_AVX512F, CPU_AVX512VL})),
              &b233_ops_avx512);
    EXPECT_EQ(b233_ops_choose(fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL})),
              &b233_ops_avx2);
    // AVX2 alone is not enough for the AVX2 tier: without VPCLMUL the choice drops to AVX.
    EXPECT_EQ(b233_ops_choose(fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2})),
              &b233_ops_avx);
    EXPECT_EQ(b233_ops_choose(fake_cpu({CPU_SSE41, CPU_PCLMUL})), &b233_ops_sse41);

    // Scratch words per tier: none in the vector tiers.
    struct row {
        const binary_curve_ops* ops;
        uint32_t words;
    };
    const row rows[] = {{&b233_ops_generic, ec2m_scratch_words(&b233_curve)},
                        {&b233_ops_sse41, 0},
                        {&b233_ops_avx, 0},
                        {&b233_ops_avx2, 0},
                        {&b233_ops_avx512, 0}};
    for (const row& r : rows) {
        force_tier f(r.ops);
        EXPECT_EQ(b233_scratch_words(), r.words);
    }
    EXPECT_LE(ec2m_fixed_table_scratch_words(&b233_curve), 1600u);
    // 39 windows of 6 bits cover 234 scalar bits; each holds 32 points of 16 words, 19968 words in
    // all.
    EXPECT_EQ(ec2m_fixed_table_words(&b233_curve), 39u * 32 * 16);
}

TARN_TEST_EACH_TIER(B233Points, ValidationEdges, all_tables, t)
{
    const point g = base();
    point big_x = g;
    // Bit 9 of word 7 is bit 7 * 32 + 9 = 233, the first one outside a reduced element.
    big_x[7] |= 1u << 9;  // 234 bits
    point big_y = g;
    big_y[15] |= 1u << 31;
    // x + f with bits above 233: congruent, still rejected by slot 0.
    point wrapped = g;
    // XORs in f, whose terms sit at word 7 bit 9, word 2 bit 10 and word 0 bit 0. The field value
    // of x stays the same and only its encoding changes.
    wrapped[7] ^= 1u << 9;
    wrapped[2] ^= 1u << 10;
    wrapped[0] ^= 1;
    point g2;
    ASSERT_TRUE(ref_mul(g2, scalar(2), g));
    struct row {
        const char* what;
        point p;
        bool on_curve, subgroup;
    };
    // The order-2 point separates the two checks: it satisfies the curve equation but lies outside
    // the subgroup of odd order n. (0, 0) fails the equation because b is not zero.
    const row rows[] = {
        {"G", g, true, true},
        {"2G", g2, true, true},
        {"(0, sqrt b)", order2(), true, false},
        {"(0, 0)", point{}, false, false},
        {"x with 234 bits", big_x, false, false},
        {"y with 256 bits", big_y, false, false},
        {"x + f", wrapped, false, false},
    };
    SCOPED_TRACE(t.name);
    force_tier f(t.ops);
    for (const row& r : rows) {
        EXPECT_EQ(b233_point_on_curve(r.p.data()), r.on_curve) << r.what;
        // The subgroup check is asked only about points on the curve, so the rows that fail the
        // first check expect nothing from it.
        if (r.on_curve) {
            EXPECT_EQ(b233_point_check_subgroup(r.p.data()), r.subgroup) << r.what;
        }
    }
    // The vector tiers' subgroup test folds bits above 233 before the trace.
    if (t.ops != &b233_ops_generic) {
        EXPECT_EQ(b233_point_check_subgroup(wrapped.data()), true);
    }

    point out{};
    const elem zero{};
    // With x = 0 there is a single y, so bit 0 succeeds and bit 1 names a point that does not
    // exist.
    EXPECT_TRUE(b233_point_decompress(out.data(), zero.data(), 0));
    EXPECT_EQ(out, order2());
    // Cleared so that the comparison after the failing call shows that call's own write, not the
    // previous one's.
    out = point{};
    EXPECT_FALSE(b233_point_decompress(out.data(), zero.data(), 1));
    EXPECT_EQ(out, order2()) << "x = 0 writes (0, sqrt b) even when it fails";
    // Upper bits of the bit argument do not count.
    EXPECT_TRUE(b233_point_decompress(out.data(), zero.data(), 0x100));

    point p0, p1;
    // For x != 0 the two solutions are y and y + x, negatives of each other, so the two bit values
    // have to give a pair and G has to be one of it.
    ASSERT_TRUE(b233_point_decompress(p0.data(), g.data(), 0));
    ASSERT_TRUE(b233_point_decompress(p1.data(), g.data(), 1));
    EXPECT_EQ(negate(p0), p1);
    EXPECT_TRUE(p0 == g || p1 == g);
    EXPECT_TRUE(b233_point_on_curve(p0.data()));
    EXPECT_TRUE(b233_point_on_curve(p1.data()));

    // An x with no point: find one by the model and the generic code.
    elem x = scalar(2);
    // Starts at x = 2 and steps up until the generic code refuses. The quadratic for y has no
    // solution for about half of all x, so the search is short and x stays a small, reduced
    // element.
    point probe;
    while (b233_point_decompress_generic(probe.data(), x.data(), 0))
        x[0]++;
    // The fill pattern makes a write by the failing call visible.
    point untouched;
    untouched.fill(0x5a5a5a5a);
    EXPECT_FALSE(b233_point_decompress(untouched.data(), x.data(), 0));
    EXPECT_EQ(untouched[0], 0x5a5a5a5au) << "out untouched";
    EXPECT_FALSE(b233_point_decompress(out.data(), big_x.data(), 0));

    // Slot 4: Z = 0 fails; scaling by lambda keeps the answer.
    proj r{};
    // X is copied from G while Z stays 0, so a check that only compared X with x would wrongly
    // pass.
    memcpy(r.data(), g.data(), 32);
    EXPECT_FALSE(b233_point_check_x(r.data(), g.data()));
    // Builds (x * lam, y * lam^2, lam), the same point as G because the affine form is (X / Z, Y /
    // Z^2).
    const elem lam = scalar(0x1234567);
    proj s;
    auto sc = scratch();
    elem l2;
    gf2m_mul(s.data(), g.data(), lam.data(), &b233_curve, sc.data());
    gf2m_sqr(l2.data(), lam.data(), &b233_curve, sc.data());
    gf2m_mul(s.data() + 8, g.data() + 8, l2.data(), &b233_curve, sc.data());
    memcpy(s.data() + 16, lam.data(), 32);
    EXPECT_TRUE(b233_point_check_x(s.data(), g.data()));
    // One flipped bit of x has to be noticed although the projective point is valid.
    elem other = from(g.data());
    other[0] ^= 2;
    EXPECT_FALSE(b233_point_check_x(s.data(), other.data()));
}

TARN_TEST_EACH_TIER(B233Points, ToAffineEdges, all_tables, t)
{
    // Z = 0 marks infinity whatever X holds, hence the nonzero X.
    proj inf{};
    inf[0] = 5;
    proj one{};
    memcpy(one.data(), b233_base_point, 64);
    one[16] = 1;
    // Z has nonzero words but is zero in the field, so a test of the raw words for zero would miss
    // this infinity. It is put to the vector tiers only.
    proj f_z = one;  // Z = f
    f_z[16] = 1, f_z[18] = 1u << 10, f_z[23] = 1u << 9;
    SCOPED_TRACE(t.name);
    force_tier f(t.ops);
    auto s = scratch();
    point out;
    // Nonzero content shows that the failing conversion itself clears all 16 words.
    out.fill(7);
    EXPECT_FALSE(b233_point_to_affine(out.data(), inf.data(), s.data()));
    EXPECT_EQ(out, point{});
    if (t.ops != &b233_ops_generic) {
        EXPECT_FALSE(b233_point_to_affine(out.data(), f_z.data(), s.data()));
        EXPECT_EQ(out, point{});
    }
    EXPECT_TRUE(b233_point_to_affine(out.data(), one.data(), s.data()));
    EXPECT_EQ(out, base());
    // Output over input: the conversion writes the 16 words of x and y, so the Z words behind them
    // have to survive.
    proj in_place = one;
    EXPECT_TRUE(b233_point_to_affine(in_place.data(), in_place.data(), s.data()));
    EXPECT_EQ(0, memcmp(in_place.data(), b233_base_point, 64));
    EXPECT_EQ(in_place[16], 1u) << "Z left unchanged";
}

// The vector tiers with an affine addition of their own.
const std::vector<tier>& affine_addition_tiers()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The avx512 row drops out because its add_affine is null.
    static const std::vector<tier> v = [] {
        std::vector<tier> with;
        for (const tier& t : vector_tiers)
            if (t.add_affine)
                with.push_back(t);
        return with;
    }();
    return v;
}

TARN_TEST_EACH_TIER(B233Points, AffineAdditionEdges, affine_addition_tiers(), t)
{
    const point g = base();
    point g2, g3;
    ASSERT_TRUE(ref_mul(g2, scalar(2), g));
    ASSERT_TRUE(ref_mul(g3, scalar(3), g));
    // Reference sum G + (0, sqrt b) by the generic affine law.
    point g_plus_t;
    {
        // G + T is not a multiple of G, as T = (0, sqrt b) lies outside the subgroup, so ref_mul
        // cannot supply it. The chord formula is worked out by hand instead.
        auto s = scratch();
        uint32_t lam[8], x3[8], y3[8];
        elem inv_x;
        // The slope is (y1 + y2) / (x1 + x2); with x2 = 0 the divisor is simply x1.
        gf2m_inv(inv_x.data(), g.data(), &b233_curve, s.data());
        uint32_t sum_y[8];
        gf2m_add(sum_y, g.data() + 8, b233_b_sqrt, 8);
        gf2m_mul(lam, sum_y, inv_x.data(), &b233_curve, s.data());
        // x3 = lam^2 + lam + x1 + x2 + a, where x2 = 0 and the curve's a = 1 is the XOR into word
        // 0 below.
        gf2m_sqr(x3, lam, &b233_curve, s.data());
        gf2m_add(x3, x3, lam, 8);
        gf2m_add(x3, x3, g.data(), 8);
        x3[0] ^= 1;
        // y3 = lam * (x1 + x3) + x3 + y1.
        gf2m_add(y3, g.data(), x3, 8);
        gf2m_mul(y3, y3, lam, &b233_curve, s.data());
        gf2m_add(y3, y3, x3, 8);
        gf2m_add(y3, y3, g.data() + 8, 8);
        memcpy(g_plus_t.data(), x3, 32);
        memcpy(g_plus_t.data() + 8, y3, 32);
    }
    // Adding this to G must still be seen as a doubling: the words of the two x differ though the
    // field elements are equal, and the chord formula would divide by zero.
    point g_wrapped = g;  // x1 with the congruent unreduced form
    g_wrapped[7] ^= 1u << 9, g_wrapped[2] ^= 1u << 10, g_wrapped[0] ^= 1;
    struct row {
        const char* what;
        point p1, p2;
        uint32_t finite;
        point sum;
    };
    // Equal x covers two cases, equal points (double) and opposite points (infinity). T + T meets
    // both at once, as T is its own negative. The other rows take the ordinary chord path in
    // either order.
    const row rows[] = {
        {"G + G", g, g, 1, g2},
        {"G + 2G", g, g2, 1, g3},
        {"2G + G", g2, g, 1, g3},
        {"G + -G", g, negate(g), 0, point{}},
        {"T + T", order2(), order2(), 0, point{}},
        {"T + G", order2(), g, 1, g_plus_t},
        {"G (unreduced x) + G", g_wrapped, g, 1, g2},
    };
    for (const row& r : rows) {
        elem x3, y3;
        EXPECT_EQ(t.add_affine(x3.data(), y3.data(), r.p1.data(), r.p2.data()), r.finite)
            << r.what;
        point got;
        // The sum may come back partially reduced, so both halves are normalised before the
        // comparison. For infinity they have to be zero.
        t.normalize(got.data(), x3.data());
        t.normalize(got.data() + 8, y3.data());
        EXPECT_EQ(got, r.sum) << r.what;
    }
}

TARN_TEST_EACH_TIER(B233Mul, LadderEdges, vector_tiers, t)
{
    const point g = base();
    point g5;
    ASSERT_TRUE(ref_mul(g5, scalar(5), g));
    elem k_big = scalar(5);
    // Word 7 starts at bit 224, so its bit 16 is bit 240.
    k_big[7] = 1u << 16;  // 2^240 + 5
    SCOPED_TRACE(t.name);
    force_tier f(t.ops);
    proj r;
    point a;
    // 13 is 1101 in binary and its low three bits are 101, that is 5.
    EXPECT_EQ(t.ladder(r.data(), scalar(13).data(), 3, g.data(), nullptr), 0u);
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g5) << "bits = 3, k = 13 gives [5]P";
    // No bits at all means k = 0: the mask reports infinity and the eight Z words are zero.
    EXPECT_EQ(t.ladder(r.data(), scalar(13).data(), 0, g.data(), nullptr), ~0u);
    EXPECT_EQ(r[16] | r[17] | r[18] | r[19] | r[20] | r[21] | r[22] | r[23], 0u);

    // Goes through the slot, whose entry has no bit count argument. Null scratch is fine here
    // because the vector tiers need none.
    b233_mul_var(r.data(), k_big.data(), g.data(), nullptr, nullptr);
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g5) << "bits 233 and up are ignored";

    // Zero and n both give infinity, the second only after all 233 steps on nonzero bits.
    for (const elem& k : {elem{}, order_n()}) {
        EXPECT_EQ(t.ladder(r.data(), k.data(), 233, g.data(), nullptr), ~0u);
        EXPECT_FALSE(affine(a, r));
    }
    // [n - 1]P = -P while [n]P, the next multiple, is infinity. A ladder that recovers y from two
    // neighbouring multiples cannot use its usual formula here, so the exact output is pinned
    // down.
    EXPECT_EQ(t.ladder(r.data(), n_minus(1).data(), 233, g.data(), nullptr), 0u);
    point neg = negate(g);
    EXPECT_EQ(0, memcmp(r.data(), neg.data(), 64)) << "n - 1 gives (x, x + y, 1) exactly";
    EXPECT_EQ(r[16], 1u);
    // The neighbour on the other side: n + 1 passes the order and comes back to G.
    elem n1 = order_n();
    (void)mp_add_word(n1.data(), 8, 1);
    (void)t.ladder(r.data(), n1.data(), 233, g.data(), nullptr);
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g);

    // k holds only 256 bits. Asking for 300 has to give the same words as 256, so the count is
    // capped and nothing past the eighth word counts as scalar.
    proj r256, r300;
    elem all;
    all.fill(0xffffffff);
    (void)t.ladder(r256.data(), all.data(), 256, g.data(), nullptr);
    (void)t.ladder(r300.data(), all.data(), 300, g.data(), nullptr);
    EXPECT_EQ(r256, r300);

    // The point of order 2.
    const point t2 = order2();
    // An odd multiple of the order-2 point is the point itself, here with Z = 1, and an even one
    // is infinity. In the second case only Z changes: Y keeps sqrt b.
    EXPECT_EQ(t.ladder(r.data(), scalar(7).data(), 233, t2.data(), nullptr), 0u);
    proj want{};
    memcpy(want.data() + 8, b233_b_sqrt, 32);
    want[16] = 1;
    EXPECT_EQ(r, want);
    EXPECT_EQ(t.ladder(r.data(), scalar(8).data(), 233, t2.data(), nullptr), ~0u);
    want[16] = 0;
    EXPECT_EQ(r, want);

    // Randomiser and unreduced coordinates give the same affine point.
    const elem z = scalar(0xdeadbeefcafe);
    std::mt19937 rng(5);
    const elem k = random_elem(rng);
    proj plain, blinded, wide;
    (void)t.ladder(plain.data(), k.data(), 233, g.data(), nullptr);
    (void)t.ladder(blinded.data(), k.data(), 233, g.data(), z.data());
    point gw = g;
    gw[7] ^= 1u << 9, gw[2] ^= 1u << 10, gw[0] ^= 1;
    (void)t.ladder(wide.data(), k.data(), 233, gw.data(), nullptr);
    // The unreduced x has to give the same projective words, not just the same point. The blinded
    // run may use other words, so it is compared in affine form.
    EXPECT_EQ(wide, plain);
    point pa, pb;
    ASSERT_TRUE(affine(pa, plain));
    ASSERT_TRUE(affine(pb, blinded));
    EXPECT_EQ(pa, pb);
    // Checks that X, Y and Z each stay below 2^233, by the bits above bit 8 of their top words.
    EXPECT_EQ(blinded[7] >> 9 | blinded[15] >> 9 | blinded[23] >> 9, 0u);
}

TARN_TEST_EACH_TIER(B233Mul, FixedBaseEdges, vector_tiers, t)
{
    const point g = base();
    elem all_234{};
    all_234.fill(0xffffffff);
    // Ten bits in word 7 make 224 + 10 = 234 bits.
    all_234[7] = 0x3ff;  // bits 0..233
    elem two233{};
    // Bit 233 alone. The expected values below show that it counts as -2^233, not as +2^233.
    two233[7] = 1u << 9;
    elem high_bits = scalar(2);
    high_bits[7] = 0xfffffc00;  // bits 234..255 set: ignored
    // [-2^233]G = [n - (2^233 mod n)]G.
    elem m2 = two233, q;
    // q = 2^233 mod n, and n - q is then the non-negative scalar that stands for -2^233.
    mp_mod(q.data(), two233.data(), 8, b233_order, 8);
    (void)mp_sub(m2.data(), b233_order, q.data(), 8);
    struct row {
        const char* what;
        elem k;
        elem ref;  // scalar whose multiple of G is expected (0: infinity)
    };
    // With bits 0..233 set the value is (2^233 - 1) - 2^233 = -1, hence the reference n - 1. A
    // reference of zero means infinity is expected.
    const row rows[] = {
        {"1", scalar(1), scalar(1)},
        {"2", scalar(2), scalar(2)},
        {"n - 1", n_minus(1), n_minus(1)},
        {"n - 46", n_minus(46), n_minus(46)},
        {"n", order_n(), elem{}},
        {"0", elem{}, elem{}},
        {"2^233", two233, m2},
        {"bits 0..233 set", all_234, n_minus(1)},
        {"bits 234..255 ignored", high_bits, scalar(2)},
    };
    proj k0_want{};
    {
        // X = b^(2^37) for k = 0.
        elem x = from(b233_b);
        // 37 squarings raise b to the power 2^37; Y and Z of the expected result stay zero.
        auto s = scratch();
        for (int i = 0; i < 37; i++)
            gf2m_sqr(x.data(), x.data(), &b233_curve, s.data());
        memcpy(k0_want.data(), x.data(), 32);
    }
    SCOPED_TRACE(t.name);
    force_tier f(t.ops);
    for (const row& r : rows) {
        proj out;
        // Null scratch again relies on the vector tiers needing none.
        b233_mul_fixed(out.data(), r.k.data(), nullptr);
        point a, want;
        const bool finite = affine(a, out);
        const bool want_finite = ref_mul(want, r.ref, g);
        EXPECT_EQ(finite, want_finite) << r.what;
        if (finite && want_finite) {
            EXPECT_EQ(a, want) << r.what;
        }
        // Infinity is not all zero words here: Y is zero and X is not, for k = n as well as for k
        // = 0.
        if (!want_finite) {
            EXPECT_EQ(elem(from(out.data() + 8)), elem{}) << r.what << ": Y = 0";
            EXPECT_NE(elem(from(out.data())), elem{}) << r.what << ": X != 0";
        }
    }
    proj out;
    b233_mul_fixed(out.data(), elem{}.data(), nullptr);
    EXPECT_EQ(out, k0_want) << "k = 0 gives (b^(2^37), 0, 0)";
    // out may overlap k.
    proj overlap{};
    // k lies in the first 8 of the 24 output words, so an implementation that wrote X before it
    // had read all of k would differ from the separate call below.
    memcpy(overlap.data(), n_minus(46).data(), 32);
    b233_mul_fixed(overlap.data(), overlap.data(), nullptr);
    b233_mul_fixed(out.data(), n_minus(46).data(), nullptr);
    EXPECT_EQ(overlap, out);
}

TARN_TEST_EACH_TIER(B233Mul, MuladdEdges, all_tables, t)
{
    const point g = base();
    const elem k7 = scalar(7);
    point g7, g14, g3;
    ASSERT_TRUE(ref_mul(g7, k7, g));
    ASSERT_TRUE(ref_mul(g14, scalar(14), g));
    ASSERT_TRUE(ref_mul(g3, scalar(3), g));
    // n + 3 has to act as 3.
    elem u1_wrap = order_n();
    (void)mp_add_word(u1_wrap.data(), 8, 3);
    elem max;
    max.fill(0xffffffff);
    elem max_mod;
    mp_mod(max_mod.data(), max.data(), 8, b233_order, 8);
    // u2 of 256 bits: n * 2^20 + 7 keeps [u2]G = [7]G.
    elem u2_long = order_n();
    (void)mp_shl_bits(u2_long.data(), 8, 20);
    (void)mp_add_word(u2_long.data(), 8, 7);

    SCOPED_TRACE(t.name);
    force_tier f(t.ops);
    // The vector tiers also promise particular projective words; the portable one is held to the
    // affine result only.
    const bool vec = t.ops != &b233_ops_generic;
    proj r;
    point a;
    b233_muladd(r.data(), elem{}.data(), elem{}.data(), g.data());
    EXPECT_FALSE(affine(a, r));
    if (vec) {
        EXPECT_EQ(r, proj{}) << "both parts at infinity: 24 zero words";
    }

    b233_muladd(r.data(), elem{}.data(), k7.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g7);
    if (vec) {
        proj lad;
        (void)t.ops->mul_var(lad.data(), k7.data(), g.data(), nullptr, nullptr);
        b233_muladd(r.data(), order_n().data(), k7.data(), g.data());
        proj l3;
        // Looks up the forced tier's own ladder by its table. 7 has three bits, and a ladder of
        // exactly three steps has to give the same words, as u1 = n adds nothing.
        for (const tier& vt : vector_tiers)
            if (vt.ops == t.ops)
                (void)vt.ladder(l3.data(), k7.data(), 3, g.data(), nullptr);
        EXPECT_EQ(r, l3) << "u1 = n: the ladder's output word for word";
    }

    // Only the fixed-base part is present. The affine check would accept any scaling of the
    // result, so the vector tiers' X is pinned separately.
    b233_muladd(r.data(), scalar(1).data(), elem{}.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g);
    if (vec) {
        EXPECT_EQ(0, memcmp(r.data(), b233_b_sqrt, 32)) << "X = b^(1/2)";
    }

    b233_muladd(r.data(), u1_wrap.data(), elem{}.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g3) << "u1 >= n is reduced";
    point want;
    b233_muladd(r.data(), max.data(), elem{}.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    ASSERT_TRUE(ref_mul(want, max_mod, g));
    EXPECT_EQ(a, want) << "u1 = 2^256 - 1 is reduced, not truncated";

    b233_muladd(r.data(), n_minus(46).data(), elem{}.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    ASSERT_TRUE(ref_mul(want, n_minus(46), g));
    EXPECT_EQ(a, want);

    // Q = G and u1 = u2 make both parts the same point, where an addition formula without a
    // doubling case breaks down.
    b233_muladd(r.data(), k7.data(), k7.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g14) << "equal parts double";

    // Q = -G makes the parts [7]G and -[7]G, so the sum is infinity.
    const point neg = negate(g);
    b233_muladd(r.data(), k7.data(), k7.data(), neg.data());
    EXPECT_FALSE(affine(a, r));
    if (vec) {
        EXPECT_EQ(r, proj{}) << "opposite parts: 24 zero words";
    }

    // Q = (0, sqrt b): odd u2 joins in affine form, even u2 drops it.
    const point t2 = order2();
    b233_muladd(r.data(), k7.data(), scalar(3).data(), t2.data());
    ASSERT_TRUE(affine(a, r));
    {
        proj gen;
        point want_t;
        // The sum leaves the subgroup generated by G, so the reference is the generic
        // double-scalar routine and not ref_mul.
        b233_muladd_generic(gen.data(), k7.data(), scalar(3).data(), t2.data());
        ASSERT_TRUE(affine(want_t, gen));
        EXPECT_EQ(a, want_t) << "[7]G + (0, sqrt b)";
    }
    if (vec) {
        EXPECT_EQ(r[16], 1u);
    }
    // [4]Q is infinity for a point of order 2, so only [7]G is left.
    b233_muladd(r.data(), k7.data(), scalar(4).data(), t2.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g7);

    b233_muladd(r.data(), elem{}.data(), u2_long.data(), g.data());
    ASSERT_TRUE(affine(a, r));
    EXPECT_EQ(a, g7) << "u2 of 256 bits is used whole";
    // X, Y and Z of the last result all have to be below 2^233.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(r[8 * i + 7] >> 9, 0u);
}

// Every tier gives the portable tier's affine points.
TARN_TEST_EACH_TIER(B233Mul, TiersAgreeOnRandomScalars, all_tables, t)
{
    std::mt19937 rng(23);
    const point g = base();
    auto s = scratch();
    for (int round = 0; round < 12; round++) {
        // u1 takes all 256 bits so that its reduction modulo n is exercised; the other scalars
        // have at most 233.
        elem k = random_elem(rng), u1 = random_elem(rng, false), u2 = random_elem(rng);
        // Leaves 224 + 8 = 232 bits, which keeps k below n.
        k[7] &= 0xff;
        point q;
        // A random multiple of G, so Q lies in the subgroup.
        ASSERT_TRUE(ref_mul(q, random_elem(rng), g));
        proj ref_fixed{}, ref_var{}, ref_add{};
        // The portable tier's points (pass 0), then this tier's.
        for (int pass = 0; pass < 2; pass++) {
            force_tier f(pass == 0 ? all_tables[0].ops : t.ops);
            proj pf, pv, pa;
            b233_mul_fixed(pf.data(), k.data(), s.data());
            b233_mul_var(pv.data(), k.data(), q.data(), nullptr, s.data());
            b233_muladd(pa.data(), u1.data(), u2.data(), q.data());
            // The portable and vector tiers may scale the same point differently, so only affine
            // forms are comparable.
            point af, av, aa;
            ASSERT_TRUE(affine(af, pf));
            ASSERT_TRUE(affine(av, pv));
            ASSERT_TRUE(affine(aa, pa));
            if (pass == 0) {
                // The affine x and y overwrite the first 16 words; the Z left behind them belongs
                // to the projective form and is not compared.
                ref_fixed = pf, ref_var = pv, ref_add = pa;
                memcpy(ref_fixed.data(), af.data(), 64);
                memcpy(ref_var.data(), av.data(), 64);
                memcpy(ref_add.data(), aa.data(), 64);
                continue;
            }
            EXPECT_EQ(0, memcmp(af.data(), ref_fixed.data(), 64));
            EXPECT_EQ(0, memcmp(av.data(), ref_var.data(), 64));
            EXPECT_EQ(0, memcmp(aa.data(), ref_add.data(), 64));
        }
    }
}

// Bit-identical projective outputs across the vector tiers: each gives the
// first one's words.
TARN_TEST_EACH_TIER(B233Mul, VectorTiersGiveIdenticalWords, vector_tiers, t)
{
    const tier& first = vector_tiers[0];
    if (!first.runnable())
        GTEST_SKIP() << first.name << " (the reference): not supported by this processor";
    std::mt19937 rng(23);
    const point g = base();
    // One scalar for all three calls. In b233_muladd, with G as the point, this makes the two
    // parts equal, so the doubling case is compared word for word too.
    elem k = random_elem(rng);
    proj want{}, want_b{}, want_c{};
    for (int pass = 0; pass < 2; pass++) {
        force_tier f(pass == 0 ? first.ops : t.ops);
        proj a, b, c;
        b233_mul_fixed(a.data(), k.data(), nullptr);
        b233_mul_var(b.data(), k.data(), g.data(), nullptr, nullptr);
        b233_muladd(c.data(), k.data(), k.data(), g.data());
        // The reference is stored before the comparisons, so in pass 0 they compare it with itself
        // and only pass 1 can fail.
        if (pass == 0) {
            want = a, want_b = b, want_c = c;
        }
        EXPECT_EQ(a, want);
        EXPECT_EQ(b, want_b);
        EXPECT_EQ(c, want_c);
    }
}

// Two threads racing the first portable-tier calls build the table once.
TEST(B233Portable, TableBuiltOnceUnderRace)
{
    // An earlier test in the same process may have built the table already, so the difference can
    // be 0 or 1, while the total has to be exactly 1.
    const uint32_t before = b233_table_build_count();
    const point g = base();
    point r1, r2;
    // The threads enter through different functions, fixed-base and double-scalar, which share the
    // one table. Each has its own output and result point, and the results are read after both
    // joins.
    std::thread a([&] {
        auto s = scratch();
        proj out;
        b233_mul_fixed_generic(out.data(), scalar(9).data(), s.data());
        (void)affine(r1, out);
    });
    std::thread b([&] {
        proj out;
        b233_muladd_generic(out.data(), scalar(9).data(), elem{}.data(), g.data());
        (void)affine(r2, out);
    });
    a.join();
    b.join();
    EXPECT_LE(b233_table_build_count() - before, 1u);
    EXPECT_EQ(b233_table_build_count(), 1u);
    point want;
    ASSERT_TRUE(ref_mul(want, scalar(9), g));
    EXPECT_EQ(r1, want);
    EXPECT_EQ(r2, want);
}

TEST(B233Tables, FixedTableFollowsItsRule)
{
    const point g = base();
    auto s = scratch();
    // Entry j of window i is the u-v form of [(j + 1) 2^(6i)]G; sample some.
    const uint32_t picks[][2] = {{0, 0}, {0, 1}, {0, 31}, {1, 0}, {17, 22}, {38, 31}};
    for (const auto& pk : picks) {
        elem k{};
        // Multiplies j + 1 by 64 once per window. The largest pick gives 32 * 2^228 = 2^233, which
        // fits the 8 words but exceeds n, hence the reduction.
        k[0] = pk[1] + 1;
        for (uint32_t w = 0; w < pk[0]; w++)
            (void)mp_shl_bits(k.data(), 8, 6);
        elem kr;
        mp_mod(kr.data(), k.data(), 8, b233_order, 8);
        point p;
        ASSERT_TRUE(ref_mul(p, kr, g));
        elem u, v, xi, lam;
        // With c = b^(1/4): u = c / x, lam = x + y / x and v = u * lam.
        gf2m_inv(xi.data(), p.data(), &b233_curve, s.data());
        gf2m_mul(u.data(), b233_b_root4, xi.data(), &b233_curve, s.data());
        gf2m_mul(lam.data(), p.data() + 8, xi.data(), &b233_curve, s.data());
        gf2m_add(lam.data(), lam.data(), p.data(), 8);
        gf2m_mul(v.data(), u.data(), lam.data(), &b233_curve, s.data());
        // A window takes 32 * 16 = 512 words, so pick {17, 22} starts at 8704 + 352 = 9056.
        const uint32_t* e = b233_fixed_table + 512 * pk[0] + 16 * pk[1];
        EXPECT_EQ(from(e), u) << pk[0] << "," << pk[1];
        EXPECT_EQ(from(e + 8), v) << pk[0] << "," << pk[1];
    }
    // Every entry satisfies v^2 + uv + u^2 = b^(1/2) (u^4 + 1).
    for (uint32_t i = 0; i < 39 * 32; i++) {
        const uint32_t* e = b233_fixed_table + 16 * i;
        elem l, t, r;
        gf2m_sqr(l.data(), e + 8, &b233_curve, s.data());
        gf2m_mul(t.data(), e, e + 8, &b233_curve, s.data());
        gf2m_add(l.data(), l.data(), t.data(), 8);
        gf2m_sqr(t.data(), e, &b233_curve, s.data());
        gf2m_add(l.data(), l.data(), t.data(), 8);
        // t still holds u^2 from the left side, so one more squaring gives u^4.
        gf2m_sqr(r.data(), t.data(), &b233_curve, s.data());
        r[0] ^= 1;
        gf2m_mul(r.data(), r.data(), b233_b_sqrt, &b233_curve, s.data());
        ASSERT_EQ(l, r) << "entry " << i;
    }
    // c = b^(1/4): c^4 = b.
    elem c4 = from(b233_b_root4);
    // The first squaring has to reach the stored square root of b and the second b itself, which
    // ties the three constants together.
    gf2m_sqr(c4.data(), c4.data(), &b233_curve, s.data());
    EXPECT_EQ(c4, sqrt_b());
    gf2m_sqr(c4.data(), c4.data(), &b233_curve, s.data());
    EXPECT_EQ(c4, from(b233_b));
}

}  // namespace
