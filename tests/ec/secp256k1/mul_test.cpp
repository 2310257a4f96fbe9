// secp256k1 scalar multiplications, affine conversion and x test through the
// entries, under both tables, against Python.
#include "tests/ec/secp256k1/secp256k1_util.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <random>

namespace {

using namespace k1_test;

// Drives the scalar multiplications, the affine conversion and the x test through their entries
// and compares the points with Python or with one another. Tests that need a point other than G
// get it from point_of, then install the table under test with forced_ops and call mul_fixed,
// mul_var or muladd, which return a 24-word triple X, Y, Z. Triples are mostly turned into affine
// hex before comparing, since different Z may stand for one point; infinity is recognised by Z =
// 0.
limbs n_plus(int64_t d)
{
    limbs n = words(kN), r(8), dv(8, 0);
    dv[0] = (mp_limb)(d >= 0 ? d : -d);
    if (d >= 0)
        (void)mp_add(r.data(), n.data(), dv.data(), 8);
    else
        (void)mp_sub(r.data(), n.data(), dv.data(), 8);
    return r;
}
limbs small(uint32_t v)
{
    limbs k(8, 0);
    k[0] = v;
    return k;
}

limbs mul_fixed(const limbs& k)
{
    // Filling with 0xdead keeps a word that the entry leaves unwritten from passing for a zero,
    // which matters in the test of [0]G.
    limbs r(24, 0xdead);
    std::vector<mp_limb> s(secp256k1_scratch_words());
    secp256k1_mul_fixed(r.data(), k.data(), s.data());
    return r;
}
// z is the randomiser; leaving it out hands the entry a null pointer, which selects the plain
// computation.
limbs mul_var(const limbs& k, const limbs& pt, const limbs* z = nullptr)
{
    limbs r(24, 0xdead);
    std::vector<mp_limb> s(secp256k1_scratch_words());
    secp256k1_mul_var(r.data(), k.data(), pt.data(), z ? z->data() : nullptr, s.data());
    return r;
}
limbs muladd(const limbs& u1, const limbs& u2, const limbs& q)
{
    limbs r(24, 0xdead);
    secp256k1_muladd(r.data(), u1.data(), u2.data(), q.data());
    return r;
}
bool mul_z_zero(const limbs& pt)
{
    for (uint32_t i = 16; i < 24; i++)
        if (pt[i])
            return false;
    return true;
}

// A point other than G: [k]G affine from the oracle's model via our own
// fixed-base result (checked against Python in its own test).
limbs point_of(uint32_t seed)
{
    // The seed fixes the point. The tests call this before constructing forced_ops, so the point
    // comes from the table then in use and not from the one they are about to force.
    std::mt19937_64 rng(seed);
    const limbs j = mul_fixed(random_words(rng));
    return affine_of_line(affine_hex(j.data()));
}

TARN_TEST_EACH_TIER(Secp256k1Mul, FixedBaseAgainstPython, ::k1_test::variants(), v)
{
    std::mt19937_64 rng(11);
    mp_test::batch b;
    forced_ops force(v.ops);
    // The small scalars from 63 on lie around 64 and 128, the hex 1 with 63 zeros is 2^252, and
    // the rest sit just below n.
    std::vector<limbs> ks = {small(1),  small(2),    small(63),  small(64),
                             small(65), small(127),  small(128), small(129),
                             words("1" + std::string(63, '0')), n_plus(-1), n_plus(-2),
                             n_plus(-64), n_plus(-65)};
    for (int i = 0; i < 30; i++) {
        limbs k = random_words(rng);
        // n has an all-ones top word, so clearing the top bit puts k below n.
        k[7] &= 0x7fffffff;
        ks.push_back(k);
    }
    for (const limbs& k : ks)
        b.add("gmul", {hex(k)}, affine_hex(mul_fixed(k).data()), v.name);
    EXPECT_TRUE(mul_z_zero(mul_fixed(small(0)))) << v.name;
    // For k = 0 the whole triple has to be zero, X and Y included, which is stricter than the Z
    // test above.
    EXPECT_EQ(mul_fixed(small(0)), limbs(24, 0)) << v.name;
    b.check();
}

TARN_TEST_EACH_TIER(Secp256k1Mul, VariableBaseAgainstPython, ::k1_test::variants(), v)
{
    std::mt19937_64 rng(12);
    mp_test::batch b;
    const limbs q = point_of(3);
    forced_ops force(v.ops);
    // n - 1 splits into the halves -1 and 0, and lambda into 0 and 1, so in each case one half
    // adds nothing. 2^256 - 1 is above n and has to be reduced.
    std::vector<limbs> ks = {small(1), small(2), small(16), small(17), small(32),
                             n_plus(-1), words(kLambda), words(std::string(64, 'f'))};
    for (int i = 0; i < 20; i++)
        ks.push_back(random_words(rng));
    for (const limbs* pt : {&g_affine(), &q})
        for (const limbs& k : ks)
            b.add("smul", {hex(k), hex(limbs(pt->begin(), pt->begin() + 8)),
                           hex(limbs(pt->begin() + 8, pt->end()))},
                  affine_hex(mul_var(k, *pt).data()), v.name);
    EXPECT_EQ(mul_var(small(0), q), limbs(24, 0)) << v.name;
    EXPECT_TRUE(mul_z_zero(mul_var(words(kN), q))) << v.name;
    b.check();
}

// k >= n gives [k mod n]P; n - 1 gives -P.
TARN_TEST_EACH_TIER(Secp256k1Mul, VariableBaseReducesLargeScalars, ::k1_test::variants(), v)
{
    const limbs q = point_of(4);
    const limbs n = words(kN);
    std::mt19937_64 rng(13);
    forced_ops force(v.ops);
    for (int i = 0; i < 10; i++) {
        limbs k = random_words(rng);
        k[7] = 0xffffffff;
        if (i == 0)
            k = words(std::string(64, 'f'));
        limbs r(8);
        mp_mod(r.data(), k.data(), 8, n.data(), 8);
        EXPECT_EQ(affine_hex(mul_var(k, q).data()), affine_hex(mul_var(r, q).data()))
            << v.name << " " << hex(k);
    }
    // -q is (x, p - y), so x is kept and the upper eight words are replaced.
    limbs neg = q;
    mp_limb y[8];
    (void)mp_sub(y, words(kP).data(), q.data() + 8, 8);
    std::copy(y, y + 8, neg.begin() + 8);
    EXPECT_EQ(affine_hex(mul_var(n_plus(-1), q).data()), hex(neg.data()) + " " + hex(y));
}

TARN_TEST_EACH_TIER(Secp256k1Mul, RandomiserChangesTheTripleOnly, ::k1_test::variants(), v)
{
    const limbs q = point_of(5);
    std::mt19937_64 rng(14);
    forced_ops force(v.ops);
    for (int i = 0; i < 5; i++) {
        limbs k = random_words(rng);
        k[7] |= 0x80000000;  // a nonzero first digit
        limbs z = random_words(rng);
        z[7] &= 0x7fffffff;
        // In Jacobian form (x z^2, y z^3, z) stands for the same point for any nonzero z, so the
        // triples must differ while the affine forms agree.
        const limbs plain = mul_var(k, q), blinded = mul_var(k, q, &z);
        EXPECT_NE(plain, blinded) << v.name;
        EXPECT_EQ(affine_hex(plain.data()), affine_hex(blinded.data())) << v.name;
    }
    // With a zero first k1 digit the accumulator takes a table point
    // with Z = 1 later: z has no effect on the triple.
    const limbs z = small(12345);
    for (uint32_t k : {1u, 2u, 17u})
        EXPECT_EQ(mul_var(small(k), q, &z), mul_var(small(k), q)) << v.name << " " << k;
}

TARN_TEST_EACH_TIER(Secp256k1Muladd, AgainstPython, ::k1_test::variants(), v)
{
    std::mt19937_64 rng(16);
    mp_test::batch b;
    const limbs q = point_of(7);
    forced_ops force(v.ops);
    for (int i = 0; i < 25; i++) {
        limbs u1 = random_words(rng), u2 = random_words(rng);
        if (i == 0)
            u1 = small(64);  // a window of magnitude 64
        if (i == 1)
            u2 = words("ffffffffffffffffffffffffffffffff");
        b.add("muladd", {hex(u1), hex(u2), hex(q.data()), hex(q.data() + 8)},
              affine_hex(muladd(u1, u2, q).data()), v.name);
    }
    b.check();
}

TARN_TEST_EACH_TIER(Secp256k1Muladd, EdgeScalars, ::k1_test::variants(), v)
{
    const limbs q = point_of(8);
    const limbs& g = g_affine();
    std::mt19937_64 rng(17);
    forced_ops force(v.ops);
    const limbs u2 = random_words(rng);
    EXPECT_TRUE(mul_z_zero(muladd(small(0), small(0), q))) << v.name;
    // Scalar n must act as 0 down to the same triple, while n + 5 and 5 are only held to the same
    // affine point.
    EXPECT_EQ(muladd(words(kN), u2, q), muladd(small(0), u2, q)) << v.name;
    EXPECT_EQ(affine_hex(muladd(n_plus(5), u2, q).data()),
              affine_hex(muladd(small(5), u2, q).data()))
        << v.name;
    // The subgroup check: [0]G + [n]Q is infinity.
    EXPECT_TRUE(mul_z_zero(muladd(small(0), words(kN), q))) << v.name;
    EXPECT_TRUE(mul_z_zero(muladd(small(0), words(kN), g))) << v.name;
    // Q = G, u1 = u2: the final addition doubles.
    const limbs u = random_words(rng);
    limbs two_u(8);
    // Doubling u can take 257 bits, so the carry becomes a ninth word before the reduction: u =
    // 2^255 gives eight zero words and carry 1, hence 2^256 mod n.
    mp_limb carry = mp_add(two_u.data(), u.data(), u.data(), 8);
    limbs red(8);
    limbs wide(two_u);
    wide.push_back(carry);
    mp_mod(red.data(), wide.data(), 9, words(kN).data(), 8);
    EXPECT_EQ(affine_hex(muladd(u, u, g).data()), affine_hex(mul_fixed(red).data()))
        << v.name;
    // u2 = n - u1 with Q = G: opposite points, infinity.
    limbs u1 = random_words(rng);
    // With the top bit clear u1 is below n, so n - u1 does not borrow.
    u1[7] &= 0x7fffffff;
    limbs u2n(8);
    (void)mp_sub(u2n.data(), words(kN).data(), u1.data(), 8);
    EXPECT_TRUE(mul_z_zero(muladd(u1, u2n, g))) << v.name;
}

TARN_TEST_EACH_TIER(Secp256k1Entries, AffineConversionAndXTest, ::k1_test::variants(), v)
{
    const limbs q = point_of(9);
    std::mt19937_64 rng(18);
    forced_ops force(v.ops);
    std::vector<mp_limb> s(secp256k1_scratch_words());
    // Z = 0: result 0 and zero words.
    limbs inf(24, 0x1234), out(16, 0x77);
    std::fill(inf.begin() + 16, inf.end(), 0);
    EXPECT_EQ(secp256k1_point_to_affine(out.data(), inf.data(), s.data()), 0);
    EXPECT_EQ(out, limbs(16, 0));
    EXPECT_EQ(secp256k1_point_check_x(inf.data(), inf.data()), 0);
    // With X = 0 as well, X = x Z^2 would hold as 0 = 0, so the entry has to reject infinity by Z
    // itself.
    std::fill(inf.begin(), inf.end(), 0);
    EXPECT_EQ(secp256k1_point_check_x(inf.data(), inf.data()), 0);
    // In place equals into a separate buffer.
    limbs z = random_words(rng);
    z[7] &= 0x7fffffff;
    limbs j = mul_var(random_words(rng), q, &z), sep(16);
    ASSERT_EQ(secp256k1_point_to_affine(sep.data(), j.data(), s.data()), 1);
    limbs inplace = j;
    ASSERT_EQ(secp256k1_point_to_affine(inplace.data(), inplace.data(), s.data()), 1);
    // The conversion writes x and y over the first 16 words of the triple, so just those are
    // compared.
    EXPECT_EQ(limbs(inplace.begin(), inplace.begin() + 16), sep);
    // x test: x itself, x + 1.
    EXPECT_EQ(secp256k1_point_check_x(j.data(), sep.data()), 1);
    limbs x1(sep.begin(), sep.begin() + 8), one = small(1);
    (void)mp_add(x1.data(), x1.data(), one.data(), 8);
    EXPECT_EQ(secp256k1_point_check_x(j.data(), x1.data()), 0);
}

TEST(Secp256k1Entries, ScratchSizeAndChoice)
{
    // without has no feature bits set, and with is filled from cpu_info_complete. On x86-64 both
    // must give the x64 table; elsewhere the choice turns on SSE2, which is tested only if with
    // reports it.
    cpu_info with{}, without{};
    with = *cpu_info_complete();
#if defined(__x86_64__)
    EXPECT_EQ(secp256k1_ops_choose(with), &secp256k1_ops_x64);
    EXPECT_EQ(secp256k1_ops_choose(without), &secp256k1_ops_x64);
#else
    EXPECT_EQ(secp256k1_ops_choose(without), &secp256k1_ops_generic);
    if (cpu_has(with, CPU_SSE2)) {
        EXPECT_EQ(secp256k1_ops_choose(with), &secp256k1_ops_sse2);
    }
#endif
    // The sizes themselves are held to what the entries use by the
    // fixed-curve suite's guard pages (tests/ec/fixed).
    for (const fixed_curve_ops* ops : {&secp256k1_ops_generic, &secp256k1_ops_sse2, &secp256k1_ops_x64}) {
        forced_ops force(ops);
        EXPECT_EQ(secp256k1_scratch_words(), ops->scratch_words);
    }
    {
        // A first call of a scalar entry makes and caches the choice.
        forced_ops force(nullptr);
        limbs r(24);
        // The call is made for its effect on the slot, so trivial scalars do, and it has to come
        // before the get below.
        secp256k1_muladd(r.data(), small(1).data(), small(0).data(), g_affine().data());
        EXPECT_EQ(secp256k1_ops_slot.get(), secp256k1_ops_choose(*cpu_info_get()));
        EXPECT_EQ(secp256k1_scratch_words(), secp256k1_ops_choose(*cpu_info_get())->scratch_words);
    }
}

}  // namespace
