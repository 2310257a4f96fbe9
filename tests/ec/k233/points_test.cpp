// Point tests, decompression, conversion and the multiplications of every
// carry-less tier against the generic tier and the Python model; the tier
// choice; the generic tier's one-time table build.
#include "tests/ec/k233/k233_util.h"
#include "tests/support/each_tier.h"
#include "tests/support/oracle.h"

#include <thread>

using namespace k233_test;

namespace {

// The generic tier followed by the carry-less ones, as op tables.
struct named_ops {
    const char* name;
    const binary_curve_ops* ops;
    const tier* carryless;  // null for the generic tier
    // The null test comes first, so the generic row is always runnable and its null pointer is not
    // followed.
    bool runnable() const { return !carryless || carryless->runnable(); }
};

const std::vector<named_ops>& all_ops()
{
    // The list is built at the first call and then kept, so the reference handed out stays valid.
    // The pointers to the tiers stay valid too, as that array lives for the whole program.
    static const std::vector<named_ops> v = [] {
        std::vector<named_ops> all = {{"generic", &k233_ops_generic, nullptr}};
        for (const tier& t : tiers)
            all.push_back({t.name, t.ops, &t});
        return all;
    }();
    return v;
}

// Points from the model: 2G, 3G, G + (1, 0), G + (0, 1), 3G + (1, 0).
struct sample_points {
    // (0, 1) is its own negative and has order 2, and (1, 0) doubles to it and has order 4. Adding
    // either to a point of odd order n leaves the subgroup: g_t2 has order 2n, g_t4 and g3_t4
    // order 4n.
    affine g, g2, g3, g_t4, g_t2, g3_t4;
};

const sample_points& samples()
{
    static const sample_points s = [] {
        sample_points r{};
        r.g = base_point();
        const std::string g = point_text(r.g);
        const std::vector<std::string> out = model({"smul 2 " + g, "smul 3 " + g,
                                                    "add " + g + " 1 0", "add " + g + " 0 1"});
        // Every one a point: one left out would stand as (0, 0).
        tarn_test::oracle_require(parse_point(r.g2, out[0]) && parse_point(r.g3, out[1]) &&
                                      parse_point(r.g_t4, out[2]) && parse_point(r.g_t2, out[3]),
                                  "the model's multiples of G");
        // This needs a second run of the model because it takes the first run's answer for 3G as
        // its input. That answer is already in the \"x y\" form that the command expects.
        const std::vector<std::string> more = model({"add " + out[1] + " 1 0"});
        tarn_test::oracle_require(parse_point(r.g3_t4, more[0]), "the model's 3G + (1, 0)");
        return r;
    }();
    return s;
}

TARN_TEST_EACH_TIER(K233Points, OnCurveAndDecompression, all_ops(), o)
{
    const affine g = base_point();
    fe neg_y{};
    // On a binary curve the negative of (x, y) is (x, x + y), and addition is XOR.
    for (int i = 0; i < 8; i++)
        neg_y[i] = g[i] ^ g[8 + i];
    EXPECT_TRUE(o.ops->point_on_curve(g.data()));
    // With y^2 + xy = x^3 + 1, the pair (0, 0) gives 0 on the left and 1 on the right. At x = 1
    // the right side is 0, so y^2 + y = 0 and only y = 0 and y = 1 fit.
    EXPECT_FALSE(o.ops->point_on_curve(affine{}.data()));
    EXPECT_TRUE(o.ops->point_on_curve(point_of(fe{1}, fe{}).data()));
    EXPECT_TRUE(o.ops->point_on_curve(point_of(fe{1}, fe{1}).data()));
    fe long_y{1};
    long_y[7] = 1u << 9;  // 2^233: too long
    EXPECT_FALSE(o.ops->point_on_curve(point_of(fe{1}, long_y).data()));
    long_y[7] = 1u << 8;  // 1 + 2^232: 233 bits, off the curve
    EXPECT_FALSE(o.ops->point_on_curve(point_of(fe{1}, long_y).data()));

    affine out{};
    // The x-coordinate is the first eight words of the point, so the whole point can be passed as
    // the input. Bit 0 must give G back and bit 1 its negative.
    ASSERT_TRUE(o.ops->point_decompress(out.data(), g.data(), 0));
    EXPECT_EQ(out, g);
    ASSERT_TRUE(o.ops->point_decompress(out.data(), g.data(), 1));
    EXPECT_EQ(out, point_of(fe{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]}, neg_y));
    for (uint32_t x = 2; x <= 5; x++) {
        EXPECT_TRUE(o.ops->point_decompress(out.data(), fe{x}.data(), 0)) << x;
        EXPECT_TRUE(o.ops->point_on_curve(out.data())) << x;
    }
    affine untouched{};
    // A refused x must leave the output as it was, and the fill pattern would show a partial
    // write. For x = 6 the curve equation has no solution in y.
    untouched.fill(0x5A5A5A5A);
    out = untouched;
    EXPECT_FALSE(o.ops->point_decompress(out.data(), fe{6}.data(), 0));
    EXPECT_EQ(out, untouched);
    // The bit selects by the low bit of y / x, which at x = 1 is y itself. Bit 0 therefore gives
    // (1, 0) and bit 1 gives (1, 1).
    ASSERT_TRUE(o.ops->point_decompress(out.data(), fe{1}.data(), 0));
    EXPECT_EQ(out, point_of(fe{1}, fe{}));
    ASSERT_TRUE(o.ops->point_decompress(out.data(), fe{1}.data(), 1));
    EXPECT_EQ(out, point_of(fe{1}, fe{1}));
    // At x = 0 the equation becomes y^2 = 1, whose one root is y = 1. There is no second point to
    // select, so bit 1 is refused.
    EXPECT_TRUE(o.ops->point_decompress(out.data(), fe{}.data(), 0));
    EXPECT_EQ(out, point_of(fe{}, fe{1}));
    EXPECT_FALSE(o.ops->point_decompress(out.data(), fe{}.data(), 1));
    fe long_x{};
    // 2^233 is congruent to x^74 + 1, but an encoding longer than 233 bits must be refused and not
    // reduced.
    long_x[7] = 1u << 9;
    EXPECT_FALSE(o.ops->point_decompress(out.data(), long_x.data(), 0));
}

TARN_TEST_EACH_TIER(K233Points, SubgroupTest, all_ops(), o)
{
    const sample_points& s = samples();
    fe lazy_x{};
    for (int i = 0; i < 8; i++)
        lazy_x[i] = s.g[i];
    // Flipping bits 0, 74 and 233 adds f, so this is the x of G in unreduced form.
    lazy_x[0] ^= 1;
    lazy_x[2] ^= 1u << 10;
    lazy_x[7] ^= 1u << 9;
    fe gy{};
    std::copy(s.g.begin() + 8, s.g.end(), gy.begin());
    EXPECT_TRUE(o.ops->point_check_subgroup(s.g.data()));
    EXPECT_TRUE(o.ops->point_check_subgroup(s.g2.data()));
    EXPECT_TRUE(o.ops->point_check_subgroup(s.g3.data()));
    // The small-order points themselves come first, then their sums with G and 3G. The sums are on
    // the curve too, so a test of the curve equation alone would accept them.
    EXPECT_FALSE(o.ops->point_check_subgroup(point_of(fe{}, fe{1}).data()));
    EXPECT_FALSE(o.ops->point_check_subgroup(point_of(fe{1}, fe{}).data()));
    EXPECT_FALSE(o.ops->point_check_subgroup(s.g_t4.data()));
    EXPECT_FALSE(o.ops->point_check_subgroup(s.g_t2.data()));
    EXPECT_FALSE(o.ops->point_check_subgroup(s.g3_t4.data()));
    // An unreduced x is asked of the carry-less tiers only, so callers of the generic tier cannot
    // rely on this test for it.
    if (o.ops != &k233_ops_generic) {
        EXPECT_TRUE(o.ops->point_check_subgroup(point_of(lazy_x, gy).data()));
    }
}

TARN_TEST_EACH_TIER(K233Points, ToAffineAndCheckX, tiers, t)
{
    std::mt19937 rng(11);
    const affine g = base_point();
    SCOPED_TRACE(t.name);
    for (int i = 0; i < 10; i++) {
        // (x Z, y Z^2, Z) for a random Z.
        const fe z = random_fe(rng);
        projective p{};
        // A projective (X, Y, Z) stands for x = X / Z and y = Y / Z^2, so Y takes the square of
        // the scale and X the scale itself. Whatever Z is, the conversion must return the reduced
        // words of G.
        t.probe->mul(p.data(), g.data(), z.data());
        fe z2{};
        t.probe->sqr(z2.data(), z.data());
        t.probe->mul(p.data() + 8, g.data() + 8, z2.data());
        std::copy(z.begin(), z.end(), p.begin() + 16);
        affine out{};
        uint32_t scratch[99];
        EXPECT_TRUE(t.ops->point_to_affine(out.data(), p.data(), scratch));
        EXPECT_EQ(out, g);
        EXPECT_TRUE(t.ops->point_check_x(p.data(), g.data()));
        fe other{};
        std::copy(g.begin(), g.begin() + 8, other.begin());
        // One flipped bit turns x into x + 1, which must not match.
        other[0] ^= 1;
        EXPECT_FALSE(t.ops->point_check_x(p.data(), other.data()));
        // x with f added: the same element.
        other[2] ^= 1u << 10;
        // With bit 0 already flipped above, flipping bits 74 and 233 as well completes the
        // addition of f. The value is then x again as a field element, and the check must accept
        // it although the words differ.
        other[7] ^= 1u << 9;
        EXPECT_TRUE(t.ops->point_check_x(p.data(), other.data()));
        // Lazy input: f added to X.
        projective lazy_p = p;
        lazy_p[0] ^= 1;
        lazy_p[2] ^= 1u << 10;
        lazy_p[7] ^= 1u << 9;
        EXPECT_TRUE(t.ops->point_to_affine(out.data(), lazy_p.data(), scratch));
        EXPECT_EQ(out, g);
    }
    // Z = 0 and Z = f are the point at infinity.
    projective inf{};
    inf[0] = 1;
    affine out{};
    // The fill shows that the conversion writes zeros at infinity and does not just leave the
    // output alone.
    out.fill(7);
    uint32_t scratch[99];
    EXPECT_FALSE(t.ops->point_to_affine(out.data(), inf.data(), scratch));
    EXPECT_EQ(out, affine{});
    EXPECT_FALSE(t.ops->point_check_x(inf.data(), fe{1}.data()));
    // With X = 0 and Z = 0, a bare comparison of X with x Z would find 0 = 0 and accept. The check
    // has to look at Z as well.
    projective zero{};
    EXPECT_FALSE(t.ops->point_check_x(zero.data(), fe{}.data()));
    // Words 16, 18 and 23 are words 0, 2 and 7 of Z, so Z becomes f. Its words are not zero but
    // the element is, so a test of the raw words would miss this infinity.
    inf[16] = 1;
    inf[18] = 1u << 10;
    inf[23] = 1u << 9;
    EXPECT_FALSE(t.ops->point_to_affine(out.data(), inf.data(), scratch));
    EXPECT_FALSE(t.ops->point_check_x(inf.data(), fe{1}.data()));
}

fe scalar_sub(const fe& a, uint32_t v)
{
    fe k = a;
    // The first word loses v and each later word at most 1. When a word runs below zero the 64-bit
    // difference wraps and its top bit becomes the next borrow. Taking 1 from words {0, 1} gives
    // {0xffffffff, 0}. A borrow out of the last word is dropped, so a must be at least v.
    uint64_t borrow = v;
    for (int i = 0; i < 8; i++) {
        const uint64_t d = (uint64_t)k[i] - borrow;
        k[i] = (uint32_t)d;
        borrow = (d >> 63) & 1;
    }
    return k;
}

fe scalar_add(const fe& a, uint32_t v)
{
    fe k = a;
    // The 64-bit sum holds two 32-bit values without loss, and its upper half is carried on.
    // Adding 1 to words {0xffffffff, 0} gives {0, 1}. A carry out of the last word is dropped.
    uint64_t carry = v;
    for (int i = 0; i < 8; i++) {
        const uint64_t s = (uint64_t)k[i] + carry;
        k[i] = (uint32_t)s;
        carry = s >> 32;
    }
    return k;
}

// The fixed-base edge scalars with their expected multiple of G (mod n).
std::vector<std::pair<fe, fe>> fixed_cases()
{
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    // 2016 = 31 * 64 + 32, so its lowest base-64 digit is 32, the largest multiple that a block of
    // the fixed-base table holds.
    fe k2016{2016};
    fe top{};
    for (int i = 0; i < 7; i++)
        top[i] = ~0u;
    top[7] = 0xFF;  // 2^232 - 1, above n
    // The first of each pair goes to the multiplication under test and the second to the
    // reference. They differ only for n + 1, where the expected multiple is 1. The last row stays
    // above n on both sides, as the reference reduces its own copy.
    std::vector<std::pair<fe, fe>> v = {
        {fe{1}, fe{1}},
        {scalar_sub(n, 1), scalar_sub(n, 1)},
        {scalar_add(n, 1), fe{1}},
        {scalar_sub(n, 62), scalar_sub(n, 62)},
        {k2016, k2016},
        {top, top},
    };
    std::mt19937 rng(42);
    for (int i = 0; i < 16; i++) {
        const fe k = random_scalar(rng);
        v.push_back({k, k});
    }
    return v;
}

// [k]G affine through the generic tier's variable-base path, k reduced below n.
bool reference(affine& out, fe k)
{
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    // A single subtraction is not always enough. As n is a little over 2^231, the scalar 2^232 - 1
    // takes one step, but 2^233, the largest that the table test builds, takes three.
    while (mp_cmp(k.data(), 8, n.data(), 8) >= 0) {
        uint64_t borrow = 0;
        for (int i = 0; i < 8; i++) {
            const uint64_t d = (uint64_t)k[i] - n[i] - borrow;
            k[i] = (uint32_t)d;
            borrow = (d >> 63) & 1;
        }
    }
    return generic_mul(out, k, base_point());
}

TARN_TEST_EACH_TIER(K233Points, FixedBaseAgainstTheGenericTier, all_ops(), o)
{
    uint32_t scratch[K233_GENERIC_SCRATCH_MAX];
    // k = 0 is exactly (1, 0, 0) in the carry-less tiers.
    projective r{};
    // Multiples at infinity are tested apart from the list because the reference comparison below
    // asserts a finite point. The exact words are asked for k = 0 only, and k = n need only give
    // some form of infinity.
    o.ops->mul_fixed(r.data(), fe{}.data(), scratch);
    affine a{};
    EXPECT_FALSE(to_affine(a, r));
    if (o.ops != &k233_ops_generic) {
        projective want{};
        want[0] = 1;
        EXPECT_EQ(r, want);
    }
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    o.ops->mul_fixed(r.data(), n.data(), scratch);
    EXPECT_FALSE(to_affine(a, r));
    for (const auto& c : fixed_cases()) {
        affine want{}, got{};
        ASSERT_TRUE(reference(want, c.second));
        // The scalar goes in unreduced, so n + 1 and 2^232 - 1 show that the multiplication itself
        // copes with values above n.
        o.ops->mul_fixed(r.data(), c.first.data(), scratch);
        ASSERT_TRUE(to_affine(got, r)) << hex(c.first.data());
        EXPECT_EQ(got, want) << hex(c.first.data());
    }
}

TEST(K233Points, FixedBaseTableSamples)
{
    // Entry m - 1 of block i is [m 2^(6i)]G as (1/x, y/x^2 + 1/x + 1).
    const tier* t = nullptr;
    // The loop does not stop at a match, so the last runnable tier in the list does the field
    // arithmetic.
    for (const tier& c : tiers)
        if (c.runnable())
            t = &c;
    if (!t)
        GTEST_SKIP() << "no carry-less tier runs here";
    std::mt19937 rng(8);
    for (int s = 0; s < 12; s++) {
        // The first sample is fixed at block 0, multiple 1, which is G itself. The others take a
        // random block from 0 to 38 and a multiple from 1 to 32.
        const uint32_t i = s == 0 ? 0 : rng() % 39, m = s == 0 ? 1 : 1 + rng() % 32;
        fe k{};
        // This places m at bit 6i. For i = 5 and m = 32 the shift is 30, so the low two bits of m,
        // both zero, go to word 0.
        k[(6 * i) / 32] = m << ((6 * i) % 32);
        // As m needs up to six bits, it crosses into the next word when the shift is above 26. In
        // the case i = 5, m = 32, word 1 gets 32 >> 2 = 8, and 8 * 2^32 = 32 * 2^30. The bound on
        // the word index keeps the write inside the eight words.
        if ((6 * i) % 32 > 26 && (6 * i) / 32 < 7)
            k[(6 * i) / 32 + 1] = m >> (32 - (6 * i) % 32);
        affine p{};
        ASSERT_TRUE(reference(p, k));
        fe zi{}, w{}, tmp{};
        t->inv(zi.data(), p.data());
        // The table entry is compared word for word, so the inverse has to be reduced before it is
        // used.
        t->probe->normalize(zi.data(), zi.data());
        t->probe->sqr(tmp.data(), zi.data());
        // The second coordinate is built in steps: y / x^2 here, then 1 / x is added, then 1.
        t->probe->mul(w.data(), p.data() + 8, tmp.data());
        for (int j = 0; j < 8; j++)
            w[j] ^= zi[j];
        w[0] ^= 1;
        // An entry is 16 words, two elements of eight, and a block is 32 entries, hence 512 words.
        // Block 1 with m = 2 starts at word 512 + 16 = 528.
        const uint32_t* e = k233_fixed_base_table + 512 * i + 16 * (m - 1);
        EXPECT_EQ(fe(std::to_array<uint32_t, 8>({e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]})), zi)
            << i << " " << m;
        EXPECT_EQ(hex(e + 8), hex(w.data())) << i << " " << m;
    }
}

TARN_TEST_EACH_TIER(K233Points, SubgroupMultiplicationAgainstTheGenericTier, tiers, t)
{
    std::mt19937 rng(77);
    // Besides G and 3G, three random multiples of G are used, so the code cannot pass by relying
    // on the generator.
    std::vector<affine> points = {base_point(), samples().g3};
    for (int i = 0; i < 3; i++) {
        affine p{};
        ASSERT_TRUE(generic_mul(p, random_scalar(rng), base_point()));
        points.push_back(p);
    }
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    SCOPED_TRACE(t.name);
    uint32_t scratch[99];
    alignas(16) uint8_t zw[64], xt[64];
    // k = 0: exactly Z = 0, W = 1, X = 1, T = 0.
    t.mul_subgroup(zw, xt, fe{}.data(), points[0].data(), nullptr, scratch);
    // Each block interleaves two elements in 16-byte halves: bytes 0 and 32 start the halves of Z,
    // bytes 16 and 48 those of W, and X and T lie likewise. So W = 1 is byte 16 of the first block
    // and X = 1 is byte 0 of the second.
    uint8_t want_zw[64] = {}, want_xt[64] = {};
    want_zw[16] = 1;
    want_xt[0] = 1;
    EXPECT_EQ(0, memcmp(zw, want_zw, 64));
    EXPECT_EQ(0, memcmp(xt, want_xt, 64));
    for (const affine& p : points) {
        // n must give infinity and n + 5 the same point as 5. Both are passed unreduced to the
        // multiplication under test.
        std::vector<fe> ks = {fe{1}, scalar_sub(n, 1), n, scalar_add(n, 5)};
        for (int i = 0; i < 4; i++)
            ks.push_back(random_scalar(rng));
        for (const fe& k : ks) {
            affine want{}, got{};
            fe kr = k;
            // The generic code wants a scalar below n, so the reference gets a reduced copy. One
            // subtraction is enough here, since n + 5 and the random scalars below 2^232 are less
            // than 2n. For k = n the copy becomes 0 and the reference reports infinity.
            if (mp_cmp(kr.data(), 8, n.data(), 8) >= 0) {
                uint64_t borrow = 0;
                for (int i = 0; i < 8; i++) {
                    const uint64_t d = (uint64_t)kr[i] - n[i] - borrow;
                    kr[i] = (uint32_t)d;
                    borrow = (d >> 63) & 1;
                }
            }
            const bool finite = generic_mul(want, kr, p);
            t.mul_subgroup(zw, xt, k.data(), p.data(), nullptr, scratch);
            // The flags must agree even at infinity, but the coordinates are compared only for a
            // finite point.
            EXPECT_EQ(to_affine(got, from_blocks(zw, xt, t)), finite) << hex(k.data());
            if (finite) {
                EXPECT_EQ(got, want) << hex(k.data());
            }
            // With a blinding factor: the same point.
            const fe blind = random_fe(rng);
            // The blinding element changes the projective coordinates, so the results are compared
            // in affine form, where the scale cancels.
            t.mul_subgroup(zw, xt, k.data(), p.data(), blind.data(), scratch);
            affine got2{};
            EXPECT_EQ(to_affine(got2, from_blocks(zw, xt, t)), finite);
            if (finite) {
                EXPECT_EQ(got2, want);
            }
            // Slot 5 takes the same path for subgroup points.
            projective r{};
            // This call gets the reduced scalar kr, while the direct calls above get k as it is.
            t.ops->mul_var(r.data(), kr.data(), p.data(), nullptr, scratch);
            affine got3{};
            EXPECT_EQ(to_affine(got3, r), finite);
            if (finite) {
                EXPECT_EQ(got3, want);
            }
        }
    }
}

TEST(K233Points, SubgroupBlocksAgreeAndBlindingScales)
{
    // SSE4.1 and AVX run one accumulator, AVX2 and AVX-512 two: blocks agree
    // within each pair, and the blinding factor r scales Z by r^(2^49), resp.
    // r^(2^26) r^(2^139).
    std::mt19937 rng(13);
    const affine g = base_point();
    for (int pair = 0; pair < 2; pair++) {
        // Pair 0 is rows 0 and 1 of the tier list, pair 1 rows 2 and 3, so this test depends on
        // their order.
        const tier& a = tiers[2 * pair];
        const tier& b = tiers[2 * pair + 1];
        if (!a.runnable())
            continue;
        for (int i = 0; i < 4; i++) {
            const fe k = random_scalar(rng), r = random_fe(rng);
            uint32_t scratch[99];
            alignas(16) uint8_t zw1[64], xt1[64], zw2[64], xt2[64];
            a.mul_subgroup(zw1, xt1, k.data(), g.data(), r.data(), scratch);
            // The scaling check below needs only the first tier of the pair, so it still runs
            // where the second cannot. The byte comparison is then left out.
            if (b.runnable()) {
                b.mul_subgroup(zw2, xt2, k.data(), g.data(), r.data(), scratch);
                EXPECT_EQ(0, memcmp(zw1, zw2, 64)) << a.name << " " << b.name;
                EXPECT_EQ(0, memcmp(xt1, xt2, 64)) << a.name << " " << b.name;
            }
            // The second pair of buffers is reused for the unblinded run, so the comparison of the
            // two tiers has to come before it.
            a.mul_subgroup(zw2, xt2, k.data(), g.data(), nullptr, scratch);
            const projective with = from_blocks(zw1, xt1, a), without = from_blocks(zw2, xt2, a);
            // Squaring e times raises v to the power 2^e. The argument is passed by value, so r
            // itself stays unchanged for the second power.
            auto power2 = [&](fe v, int e) {
                for (int j = 0; j < e; j++)
                    a.probe->sqr(v.data(), v.data());
                return v;
            };
            fe scale = pair == 0 ? power2(r, 49) : power2(r, 26);
            if (pair == 1)
                a.probe->mul(scale.data(), scale.data(), power2(r, 139).data());
            fe want{};
            // Word 16 onwards is Z. The unblinded Z times the scale must equal the blinded Z,
            // which fixes how the blinding element enters the result and not just that the point
            // is the same.
            a.probe->mul(want.data(), without.data() + 16, scale.data());
            EXPECT_EQ(hex(want.data()), hex(with.data() + 16)) << a.name;
        }
    }
}

TARN_TEST_EACH_TIER(K233Points, VariableBaseOutsideTheSubgroupAndDoubleScalar, tiers, t)
{
    std::mt19937 rng(21);
    const sample_points& s = samples();
    SCOPED_TRACE(t.name);
    uint32_t scratch[99];
    for (int i = 0; i < 3; i++) {
        const fe k = random_scalar(rng);
        projective r{}, want{};
        std::vector<uint32_t> big(K233_GENERIC_SCRATCH_MAX);
        // This base is G + (1, 0), of order 4n, so a method that holds only in the subgroup would
        // give a wrong point here.
        t.ops->mul_var(r.data(), k.data(), s.g_t4.data(), nullptr, scratch);
        k233_mul_var_generic(want.data(), k.data(), s.g_t4.data(), nullptr, big.data());
        affine a{}, b{};
        // Both conversions finish before the points are compared on the next line. The projective
        // words of two methods may differ, so only the infinity flag and the affine form have to
        // match.
        EXPECT_EQ(to_affine(a, r), to_affine(b, want));
        EXPECT_EQ(a, b);
        const fe u2 = random_scalar(rng);
        // The first scalar multiplies G and the second the given point, here 3G.
        t.ops->muladd(r.data(), k.data(), u2.data(), s.g3.data());
        k233_muladd_generic(want.data(), k.data(), u2.data(), s.g3.data());
        EXPECT_EQ(to_affine(a, r), to_affine(b, want));
        EXPECT_EQ(a, b);
    }
}

TARN_TEST_EACH_TIER(K233Points, DoubleScalarEdges, tiers, t)
{
    std::mt19937 rng(31);
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    fe all_ones{};
    // All 256 bits set is far above n, so this pair of scalars tests the handling of values that
    // no caller would get from a reduction.
    all_ones.fill(~0u);
    const affine g = base_point(), g3 = samples().g3;
    const fe r = random_scalar(rng);
    fe neg_r{};  // n - r
    {
        uint64_t borrow = 0;
        for (int i = 0; i < 8; i++) {
            const uint64_t d = (uint64_t)n[i] - r[i] - borrow;
            neg_r[i] = (uint32_t)d;
            borrow = (d >> 63) & 1;
        }
    }
    // The rows cover a scalar that is zero or a multiple of n, so that one half drops out, and
    // equal halves, where r G + r G meets an addition of a point to itself. For n + 1 and n the
    // sum is just G.
    struct row {
        const char* what;
        fe u1, u2;
        affine q;
    } rows[] = {
        {"u1 = 0", fe{}, r, g3},
        {"u2 = 0", r, fe{}, g3},
        {"u1 = n", n, r, g3},
        {"u1 = n + 1, u2 = n", scalar_add(n, 1), n, g3},
        {"all ones", all_ones, all_ones, g3},
        {"doubling", r, r, g},
        {"opposite", r, neg_r, g},
    };
    SCOPED_TRACE(t.name);
    projective got{}, want{};
    // Two zero scalars must give exactly the words (1, 0, 0). The rows below are compared only
    // after conversion, as their projective form is not fixed.
    t.ops->muladd(got.data(), fe{}.data(), fe{}.data(), g3.data());
    projective one{};
    one[0] = 1;
    EXPECT_EQ(got, one) << "u1 = u2 = 0";
    for (const row& w : rows) {
        t.ops->muladd(got.data(), w.u1.data(), w.u2.data(), w.q.data());
        k233_muladd_generic(want.data(), w.u1.data(), w.u2.data(), w.q.data());
        affine a{}, b{};
        const bool fa = to_affine(a, got), fb = to_affine(b, want);
        EXPECT_EQ(fa, fb) << w.what;
        EXPECT_EQ(a, b) << w.what;
    }
}

// (x, y) -> (x Z, lambda Z, Z), lambda = x + y/x.
void to_lambda(const tier& t, const affine& p, const fe& z, fe& x, fe& l, fe& zz)
{
    // The division needs x to be nonzero, so (0, 1) cannot be put in this form. For (1, 0) lambda
    // is 1 + 0 / 1 = 1, and the result is (Z, Z, Z).
    fe inv{}, yx{};
    t.inv(inv.data(), p.data());
    t.probe->mul(yx.data(), p.data() + 8, inv.data());
    for (int i = 0; i < 8; i++)
        yx[i] ^= p[i];
    t.probe->mul(x.data(), p.data(), z.data());
    t.probe->mul(l.data(), yx.data(), z.data());
    zz = z;
}

// The affine point of (X, L, Z); false when Z = 0.
bool from_lambda(const tier& t, const fe& x, const fe& l, const fe& z, affine& out)
{
    fe zn{}, inv{}, ax{}, al{}, y{};
    // Z may come back unreduced, so it is normalised before the comparison with zero. Otherwise Z
    // = f would pass as finite and be inverted.
    t.probe->normalize(zn.data(), z.data());
    if (zn == fe{})
        return false;
    t.inv(inv.data(), z.data());
    t.probe->mul(ax.data(), x.data(), inv.data());
    t.probe->mul(al.data(), l.data(), inv.data());
    // Adding x to lambda leaves y / x, and the product with x below gives y.
    for (int i = 0; i < 8; i++)
        al[i] ^= ax[i];
    t.probe->mul(y.data(), ax.data(), al.data());
    out = point_of(ax, y);
    return true;
}

TARN_TEST_EACH_TIER(K233Points, LambdaProjectiveAddition, tiers, row)
{
    std::mt19937 rng(57);
    std::vector<std::array<uint32_t, 24>> first_tier_results;
    if (!tarn_test::row_runnable(tiers[0]))
        GTEST_SKIP() << tiers[0].name << " (the reference): not supported by this processor";
    // The first tier's words (pass 0) are the reference for this tier's.
    for (int pass = 0; pass < 2; pass++) {
        const tier& t = pass == 0 ? tiers[0] : row;
        SCOPED_TRACE(t.name);
        // Each pass starts from a copy of the same generator state, so both tiers get identical
        // points and scales. Drawing from the shared generator would make the word comparison
        // meaningless.
        std::mt19937 local(rng);
        std::vector<std::array<uint32_t, 24>> results;
        for (int i = 0; i < 6; i++) {
            const fe a = random_scalar(local), b = random_scalar(local);
            const fe z1 = random_fe(local), z2 = random_fe(local);
            affine p{}, q{}, sum{}, dbl{};
            ASSERT_TRUE(generic_mul(p, a, base_point()));
            ASSERT_TRUE(generic_mul(q, b, base_point()));
            // Outside the subgroup too: P + (1, 0).
            if (i == 5) {
                ASSERT_TRUE(parse_point(p, model({"add " + point_text(p) + " 1 0"})[0]));
            }
            // The expected sum and double come from the model, so the check does not rest on the
            // library's own addition.
            ASSERT_TRUE(parse_point(sum, model({"add " + point_text(p) + " " + point_text(q)})[0]));
            ASSERT_TRUE(parse_point(dbl, model({"add " + point_text(p) + " " + point_text(p)})[0]));
            fe x1, l1, zz1, x2, l2, zz2;
            to_lambda(t, p, z1, x1, l1, zz1);
            to_lambda(t, q, z2, x2, l2, zz2);
            // The addition overwrites its first operand. Working on copies keeps x1, l1 and zz1
            // for the two later additions.
            fe sx = x1, sl = l1, sz = zz1;
            t.point_add(sx.data(), sl.data(), sz.data(), x2.data(), l2.data(), zz2.data());
            affine got{};
            ASSERT_TRUE(from_lambda(t, sx, sl, sz, got));
            EXPECT_EQ(got, sum);
            std::array<uint32_t, 24> words{};
            std::copy(sx.begin(), sx.end(), words.begin());
            std::copy(sl.begin(), sl.end(), words.begin() + 8);
            std::copy(sz.begin(), sz.end(), words.begin() + 16);
            results.push_back(words);
            // The same point at another scaling: doubled.
            fe px, pl, pz;
            // The same point with another Z has different words, so the addition cannot find the
            // doubling case by comparing coordinates directly.
            to_lambda(t, p, z2, px, pl, pz);
            sx = x1, sl = l1, sz = zz1;
            t.point_add(sx.data(), sl.data(), sz.data(), px.data(), pl.data(), pz.data());
            ASSERT_TRUE(from_lambda(t, sx, sl, sz, got));
            EXPECT_EQ(got, dbl);
            // Its negation (X, L + Z, Z): all zero.
            for (int j = 0; j < 8; j++)
                pl[j] ^= pz[j];
            sx = x1, sl = l1, sz = zz1;
            t.point_add(sx.data(), sl.data(), sz.data(), px.data(), pl.data(), pz.data());
            // A point plus its negative must give three zero elements, unlike the (1, 0, 0) that
            // the multiplications return. Here only Z = 0 marks infinity.
            EXPECT_EQ(sx, fe{});
            EXPECT_EQ(sl, fe{});
            EXPECT_EQ(sz, fe{});
        }
        // Pass 0 stores the words of the reference tier and pass 1 compares with them. When the
        // row is the first tier itself, it is compared with its own second run.
        if (first_tier_results.empty()) {
            first_tier_results = results;
        } else {
            EXPECT_EQ(results, first_tier_results) << "tiers differ word for word";
        }
    }
}

TARN_TEST_EACH_TIER(K233Points, MontgomeryLadder, tiers, row)
{
    std::mt19937 rng(63);
    fe n{};
    std::copy(k233_order, k233_order + 8, n.begin());
    const affine g = base_point();
    fe neg_y{};
    for (int i = 0; i < 8; i++)
        neg_y[i] = g[i] ^ g[8 + i];
    auto proj = [](const fe& x, const fe& y, const fe& z) {
        projective p{};
        std::copy(x.begin(), x.end(), p.begin());
        std::copy(y.begin(), y.end(), p.begin() + 8);
        std::copy(z.begin(), z.end(), p.begin() + 16);
        return p;
    };
    const fe gx = fe{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]};
    // Each record holds the 24 words of the point and, as word 24, the mask that the ladder
    // returns.
    std::vector<std::array<uint32_t, 25>> first;
    if (!tarn_test::row_runnable(tiers[0]))
        GTEST_SKIP() << tiers[0].name << " (the reference): not supported by this processor";
    // The first tier's words (pass 0) are the reference for this tier's.
    for (int pass = 0; pass < 2; pass++) {
        const tier& t = pass == 0 ? tiers[0] : row;
        SCOPED_TRACE(t.name);
        projective out{};
        affine a{};
        // bits = 0: (x, 0, 0).
        EXPECT_EQ(t.ladder(out.data(), fe{5}.data(), 0, g.data(), nullptr), ~0u);
        // With no bits to process the result is infinity: the returned mask is all ones and Z is
        // 0, while X still holds the x of the base point. For a finite result the mask is 0.
        EXPECT_EQ(out, proj(gx, fe{}, fe{}));
        EXPECT_EQ(t.ladder(out.data(), fe{}.data(), 232, g.data(), nullptr), ~0u);
        EXPECT_EQ(fe(std::to_array<uint32_t, 8>({out[8], out[9], out[10], out[11], out[12], out[13],
                                                  out[14], out[15]})),
                  fe{});
        // [n - 1]G is the negative of G. It is a special case, because the ladder also carries the
        // next multiple, here [n]G at infinity, which the usual recovery of y cannot use. The
        // result is fixed word for word, with Z = 1.
        EXPECT_EQ(t.ladder(out.data(), scalar_sub(n, 1).data(), 232, g.data(), nullptr), 0u);
        EXPECT_EQ(out, proj(gx, neg_y, fe{1}));
        EXPECT_EQ(t.ladder(out.data(), n.data(), 232, g.data(), nullptr), ~0u);
        // n + 1 passes through infinity on the way and must come back to G. Its Z is not fixed, so
        // the point is converted before the comparison.
        EXPECT_EQ(t.ladder(out.data(), scalar_add(n, 1).data(), 232, g.data(), nullptr), 0u);
        ASSERT_TRUE(to_affine(a, out));
        EXPECT_EQ(a, g);
        // The points of order 2 and 4.
        for (uint32_t k = 0; k < 8; k++) {
            t.ladder(out.data(), fe{k}.data(), 232, point_of(fe{}, fe{1}).data(), nullptr);
            // The point (0, 1) has order 2, so an even k gives infinity and an odd k the point
            // itself. X and Y stay the same and only Z follows the low bit of k.
            EXPECT_EQ(out, proj(fe{}, fe{1}, fe{k & 1})) << k;
            // The rows are the multiples 0 to 3 of (1, 0): infinity, (1, 0), (0, 1) and (1, 1).
            // The base (1, 1) is its negative and runs through them the other way round. Taking k
            // from 0 to 7 covers each residue mod 4 twice.
            const fe orbit10[4][3] = {{fe{1}, fe{}, fe{}},
                                      {fe{1}, fe{}, fe{1}},
                                      {fe{}, fe{1}, fe{1}},
                                      {fe{1}, fe{1}, fe{1}}};
            const fe orbit11[4][3] = {{fe{1}, fe{}, fe{}},
                                      {fe{1}, fe{1}, fe{1}},
                                      {fe{}, fe{1}, fe{1}},
                                      {fe{1}, fe{}, fe{1}}};
            t.ladder(out.data(), fe{k}.data(), 232, point_of(fe{1}, fe{}).data(), nullptr);
            EXPECT_EQ(out, proj(orbit10[k % 4][0], orbit10[k % 4][1], orbit10[k % 4][2])) << k;
            t.ladder(out.data(), fe{k}.data(), 232, point_of(fe{1}, fe{1}).data(), nullptr);
            EXPECT_EQ(out, proj(orbit11[k % 4][0], orbit11[k % 4][1], orbit11[k % 4][2])) << k;
        }
        // Random scalars, with and without a blinding element (also lazy).
        std::mt19937 local(rng);
        std::vector<std::array<uint32_t, 25>> words;
        for (int i = 0; i < 6; i++) {
            const fe k = random_scalar(local);
            fe beta = random_fe(local);
            affine want{}, got{};
            ASSERT_TRUE(generic_mul(want, k, g));
            uint32_t inf = t.ladder(out.data(), k.data(), 232, g.data(), nullptr);
            EXPECT_EQ(inf, 0u);
            ASSERT_TRUE(to_affine(got, out));
            EXPECT_EQ(got, want);
            t.ladder(out.data(), k.data(), 232, g.data(), beta.data());
            ASSERT_TRUE(to_affine(got, out));
            EXPECT_EQ(got, want);
            // Flipping bits 0, 74 and 233 adds f, so the next run gets the same blinding element
            // in unreduced form.
            beta[0] ^= 1;
            beta[2] ^= 1u << 10;
            beta[7] ^= 1u << 9;
            inf = t.ladder(out.data(), k.data(), 232, g.data(), beta.data());
            ASSERT_TRUE(to_affine(got, out));
            EXPECT_EQ(got, want);
            // The words kept are those of the last run, with the unreduced blinding element, so
            // the tiers have to agree on that input too.
            std::array<uint32_t, 25> w{};
            std::copy(out.begin(), out.end(), w.begin());
            w[24] = inf;
            words.push_back(w);
        }
        // bits beyond 256 read as zero.
        fe ones{};
        ones.fill(~0u);
        projective o256{}, o300{};
        // The scalar has 256 bits, so the second call asks for 44 positions past its last word.
        // They must count as zero and not be read from memory after the array, and the words of
        // the result must not change.
        t.ladder(o256.data(), ones.data(), 256, g.data(), nullptr);
        t.ladder(o300.data(), ones.data(), 300, g.data(), nullptr);
        EXPECT_EQ(o256, o300);
        if (first.empty()) {
            first = words;
        } else {
            EXPECT_EQ(words, first) << "tiers differ word for word";
        }
        // Slot 5 sends the points of order 2 and 4 to the ladder.
        uint32_t scratch[99];
        // 3 times (1, 0) is (1, 1), the last row of the table of multiples above, and the result
        // must have exactly Z = 1.
        t.ops->mul_var(out.data(), fe{3}.data(), point_of(fe{1}, fe{}).data(), nullptr, scratch);
        EXPECT_EQ(out, proj(fe{1}, fe{1}, fe{1}));
    }
}

TEST(K233Points, TierChoice)
{
    using tarn_test::fake_cpu;
    struct row {
        const char* what;
        cpu_info ci;
        const binary_curve_ops* want;
    } rows[] = {
        {"nothing", fake_cpu({}), &k233_ops_generic},
        {"AVX-512 without PCLMULQDQ",
         fake_cpu({CPU_SSE41, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512VL, CPU_VPCLMUL}),
         &k233_ops_generic},
        {"PCLMULQDQ without SSE4.1", fake_cpu({CPU_PCLMUL}), &k233_ops_generic},
        {"SSE4.1", fake_cpu({CPU_SSE41, CPU_PCLMUL}), &k233_ops_sse41},
        {"AVX", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX}), &k233_ops_avx},
        {"AVX2 without VPCLMULQDQ", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2}),
         &k233_ops_avx},
        {"AVX2", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL}),
         &k233_ops_avx2},
        {"AVX-512 without VL",
         fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F}),
         &k233_ops_avx2},
        {"AVX-512", fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F,
                              CPU_AVX512VL}),
         &k233_ops_avx512},
    };
    // The rows fix the fallback order: without PCLMULQDQ the choice is the generic tier however
    // wide the vectors are, AVX2 without VPCLMULQDQ falls to AVX, and AVX-512F without VL falls to
    // AVX2.
    for (const row& r : rows)
        EXPECT_EQ(k233_ops_choose(r.ci), r.want) << r.what;

    // The operating system not saving the wide registers.
    cpu_info no_ymm = fake_cpu({CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL});
    // The feature bits stay set, but XCR0 says that the wider registers are not saved across task
    // switches. The AVX tiers would then fault, so the choice must fall to SSE4.1.
    no_ymm.xcr0 = 0;
    EXPECT_EQ(k233_ops_choose(no_ymm), &k233_ops_sse41);
    cpu_info no_zmm = fake_cpu(
        {CPU_SSE41, CPU_PCLMUL, CPU_AVX, CPU_AVX2, CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512VL});
    // XCR0 = 6 sets bits 1 and 2, the SSE and AVX state, without the bits for the AVX-512
    // registers. AVX2 is then the widest tier allowed.
    no_zmm.xcr0 = 6;
    EXPECT_EQ(k233_ops_choose(no_zmm), &k233_ops_avx2);
}

TEST(K233Points, GenericTableBuiltOnceUnderRace)
{
    // Earlier tests may already have built the table, so it is dropped first, and the builds are
    // counted from the value read next.
    k233_base_table_reset();
    const uint32_t before = k233_base_table_builds();
    std::vector<std::thread> threads;
    projective results[2];
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // Each thread has its own scratch and its own result, so the table is what they share.
    for (int i = 0; i < 2; i++)
        threads.emplace_back([&results, i] {
            std::vector<uint32_t> scratch(K233_GENERIC_SCRATCH_MAX);
            k233_mul_fixed_generic(results[i].data(), fe{12345}.data(), scratch.data());
        });
    for (std::thread& t : threads)
        t.join();
    // The count is read after both joins. Two first uses must add one build between them, and the
    // equal results show that neither thread worked from a half-filled table.
    EXPECT_EQ(k233_base_table_builds(), before + 1);
    EXPECT_EQ(results[0], results[1]);
    // A later slot 7 reuses the table.
    projective r{};
    // 1 * G + 0 * G needs the fixed-base table again, so an unchanged count shows that the
    // double-scalar code shares it.
    k233_muladd_generic(r.data(), fe{1}.data(), fe{}.data(), base_point().data());
    EXPECT_EQ(k233_base_table_builds(), before + 1);
}

// Slot 6 of the four carry-less tiers gives the same 24 words for the same
// scalar, whatever the width of its table scan and products.
TEST(K233Points, FixedBaseTiersAgreeWordForWord)
{
    uint32_t scratch[99];
    auto cases = fixed_cases();
    // Zero is left out of the shared list because its result has no affine form. Here only the
    // words are compared, so it can be added.
    cases.push_back({fe{}, fe{}});
    for (const auto& c : cases) {
        projective first{};
        const char* first_name = nullptr;
        for (const tier& t : tiers) {
            if (!t.runnable())
                continue;
            projective r{};
            t.ops->mul_fixed(r.data(), c.first.data(), scratch);
            // The first tier that runs becomes the reference, so the test does not depend on a
            // particular one. With a single runnable tier there is nothing to compare.
            if (!first_name) {
                first = r;
                first_name = t.name;
            } else {
                EXPECT_EQ(r, first) << t.name << " against " << first_name << " for "
                                    << hex(c.first.data());
            }
        }
    }
}

}  // namespace
