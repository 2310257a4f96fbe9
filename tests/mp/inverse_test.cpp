// Inverses, gcd, lcm and the Jacobi symbol by divsteps, against Python; the
// step counts, limb conversions and the secret-count shifts.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"

using mp_test::hex;
using mp_test::limbs;

// Exercises modular inversion, gcd, lcm, the Jacobi symbol and the shift and count helpers beneath
// them. Generated operands go through the library, and most of those results are queued in a batch
// whose check() call ends the test; small and extreme inputs are compared with literals instead.
// Where a constant-time and a variable-time form exist, they usually get the same operands and
// must agree. Output buffers mostly start with a nonzero filler, so that a result the function
// failed to write shows up as a mismatch.
TEST(MpInverse, StepCounts)
{
    // Batches hold 30 steps and are rounded up: n = 8 takes 591 steps, 591 / 30 = 19.7, so 20
    // batches. The limb counts follow the same pattern over 32 n bits: 256 / 30 = 8.5 gives 9
    // limbs.
    struct {
        uint32_t n, limbs30, steps, batches;
    } rows[] = {{1, 2, 75, 3},       {8, 9, 591, 20},      {16, 18, 1180, 40},
                {17, 19, 1254, 42},     {64, 69, 4718, 158},  {512, 547, 37742, 1259}};
    for (const auto& row : rows) {
        EXPECT_EQ(mp_limbs30_count(row.n), row.limbs30) << row.n;
        EXPECT_EQ(mp_divsteps_count(row.n), row.steps) << row.n;
        EXPECT_EQ(mp_divsteps_batches(row.n), row.batches) << row.n;
    }
}

TEST(MpInverse, LimbsRoundTrip)
{
    mp_test::operands gen(401);
    for (uint32_t n : mp_test::edge_sizes()) {
        limbs a = gen.random(n), back(n);
        std::vector<int32_t> l(mp_limbs30_count(n));
        mp_to_limbs30(l.data(), a.data(), n);
        // The last limb is left out of the bound, so only the limbs below it must stay under 2^30.
        // Writing i + 1 < size() also avoids an unsigned wrap should the vector be empty.
        for (size_t i = 0; i + 1 < l.size(); i++)
            ASSERT_LT(l[i], 1 << 30);
        mp_from_limbs30(back.data(), n, l.data(), (uint32_t)l.size());
        EXPECT_EQ(back, a) << n;
    }
}

// Rounds 0 and 1 use a reduced a, round 2 a reduced a with its top word cleared, round 3 an
// unreduced one. The batch records "-" where no inverse was reported, so a wrong refusal is caught
// as well as a wrong value.
TEST(MpInverse, BothInversesAgainstPython)
{
    mp_test::operands gen(402);
    mp_test::batch cases;
    for (uint32_t n : {1u, 2u, 7u, 8u, 9u, 17u, 47u, 48u, 63u, 64u, 512u}) {
        for (int k = 0; k < 4; k++) {
            limbs m = gen.odd_modulus(n);
            limbs a = k == 3 ? gen.random(n) : gen.below_mod(m);  // a >= m allowed
            // One-word operands are excluded because clearing their only word would turn a into 0
            // and test something else.
            if (k == 2 && n > 1) {
                a = gen.below_mod(m);
                a[n - 1] = 0;  // leading zero word
            }
            limbs r(n, 0x77777777), rv(n, 0x77777777);
            bool ok = mp_mod_inverse(r.data(), a.data(), m.data(), n);
            bool okv = mp_mod_inverse_vartime(rv.data(), a.data(), m.data(), n);
            EXPECT_EQ(ok, okv) << n;
            // Compared even when both calls return false: the two forms must then leave the same
            // words behind for an odd modulus.
            EXPECT_EQ(r, rv) << n;
            cases.add("inv", {hex(a), hex(m)}, ok ? hex(r) : "-", "inverse n=" + std::to_string(n));
        }
    }
    // Modulo 1 every value, 0 included, has the inverse 0.
    for (uint32_t n : {1u, 2u, 17u}) {
        limbs m(n, 0);
        m[0] = 1;
        // The three values are 0, the modulus itself (here 1) and an arbitrary number that is
        // normally far above the modulus.
        for (const limbs& a : {limbs(n, 0), m, gen.random(n)}) {
            limbs r(n, 0x77777777), rv(n, 0x77777777);
            bool ok = mp_mod_inverse(r.data(), a.data(), m.data(), n);
            EXPECT_EQ(ok, mp_mod_inverse_vartime(rv.data(), a.data(), m.data(), n)) << n;
            EXPECT_EQ(r, rv) << n;
            cases.add("inv", {hex(a), hex(m)}, ok ? hex(r) : "-", "inverse mod 1 n=" + std::to_string(n));
        }
    }
    cases.check();
}

// The variable-time form keeps 62-bit limbs, the constant-time one 30-bit
// limbs: every size 1 .. 40 puts the top word at a different place in a
// 62-bit limb. Every fifth modulus is a product x y with a a multiple of x
// (no inverse).
TEST(MpInverse, VartimeMatchesConstantTime)
{
    mp_test::operands gen(403);
    std::vector<uint32_t> sizes;
    for (uint32_t n = 1; n <= 40; n++)
        sizes.push_back(n);
    for (uint32_t n : {64u, 127u, 128u, 512u})
        sizes.push_back(n);
    for (uint32_t n : sizes) {
        // Large sizes get fewer rounds to bound the running time. Eight rounds still include k =
        // 4, the one that builds a modulus with a known factor; sixty rounds include twelve of
        // them.
        const int rounds = n <= 40 ? 60 : 8;
        for (int k = 0; k < rounds; k++) {
            limbs m = gen.odd_modulus(n);
            limbs a = k % 3 == 0 ? gen.random(n) : gen.below_mod(m);
            // Needs n > 1, since h = n / 2 would be 0 for a single word and x would have no limbs.
            if (k % 5 == 4 && n > 1) {
                const uint32_t h = n / 2;
                limbs x = gen.odd_modulus(h), y = gen.odd_modulus(n - h), t(n + h);
                // The factors have h and n - h words, so their product fills exactly the n words
                // of m. Both are odd, which keeps m odd.
                mp_mul_schoolbook(m.data(), x.data(), h, y.data(), n - h);
                a = gen.below_mod(m);
                mp_mul_schoolbook(t.data(), a.data(), n, x.data(), h);
                // Reducing modulo m keeps a a multiple of x because x divides m too. The unreduced
                // product needs n + h words, hence the size of t.
                mp_mod(a.data(), t.data(), n + h, m.data(), n);
            }
            limbs r(n, 0x55555555), rv(n, 0x55555555);
            const bool ok = mp_mod_inverse(r.data(), a.data(), m.data(), n);
            const bool okv = mp_mod_inverse_vartime(rv.data(), a.data(), m.data(), n);
            // ASSERT ends the test at the first disagreement, and the message carries both
            // operands so that the case can be replayed alone.
            ASSERT_EQ(ok, okv) << n << " " << hex(a) << " " << hex(m);
            ASSERT_EQ(r, rv) << n << " " << hex(a) << " " << hex(m);
        }
    }
}

TEST(MpInverse, NoInverseAndEdges)
{
    for (uint32_t n : {1u, 8u, 17u, 512u}) {
        limbs m(n, 0);
        m[0] = 15;
        // For n > 1 a bit in the top word makes the modulus span all n words while the low word 15
        // keeps it odd. For n = 1 the modulus is plain 15.
        m[n - 1] |= n > 1 ? 0x10000 : 0;
        limbs r(n, 5), rv(n, 5), zero(n, 0);
        EXPECT_FALSE(mp_mod_inverse(r.data(), zero.data(), m.data(), n));
        EXPECT_EQ(r, zero);
        EXPECT_FALSE(mp_mod_inverse_vartime(rv.data(), zero.data(), m.data(), n));
        EXPECT_EQ(rv, zero);
        // The filler is restored because the first pair of calls has already zeroed both buffers;
        // without it the a = m checks would pass on stale zeros.
        r.assign(n, 5);
        rv.assign(n, 5);
        EXPECT_FALSE(mp_mod_inverse(r.data(), m.data(), m.data(), n));  // a = m
        EXPECT_EQ(r, zero);
        EXPECT_FALSE(mp_mod_inverse_vartime(rv.data(), m.data(), m.data(), n));
        EXPECT_EQ(rv, zero);
    }
    // gcd(3, 15) = 3, so a nonzero value below the modulus is refused too, and the result is
    // cleared as it is for a = 0.
    limbs m15 = {15}, a3 = {3}, r = {9}, rv = {9};
    EXPECT_FALSE(mp_mod_inverse(r.data(), a3.data(), m15.data(), 1));
    EXPECT_EQ(r[0], 0u);
    EXPECT_FALSE(mp_mod_inverse_vartime(rv.data(), a3.data(), m15.data(), 1));
    EXPECT_EQ(rv[0], 0u);

    // Even modulus: constant time gives 0, the variable-time form leaves r.
    limbs even = {0x10, 1}, a = {3, 0}, re = {4, 4}, rve = {4, 4};
    // 3 has no common factor with 2^32 + 16, so the refusal comes from the even modulus alone.
    EXPECT_FALSE(mp_mod_inverse(re.data(), a.data(), even.data(), 2));
    EXPECT_EQ(re, (limbs{0, 0}));
    EXPECT_FALSE(mp_mod_inverse_vartime(rve.data(), a.data(), even.data(), 2));
    EXPECT_EQ(rve, (limbs{4, 4}));

    // 1, m - 1, 2 and aliasing r = a.
    limbs m = {0xFFFFFFFB, 0x7FFFFFFF}, one = {1, 0}, out(2);
    ASSERT_TRUE(mp_mod_inverse(out.data(), one.data(), m.data(), 2));
    EXPECT_EQ(out, one);
    limbs m1 = {0xFFFFFFFA, 0x7FFFFFFF};
    // m - 1 is -1 modulo m, and (-1)(-1) = 1, so it is its own inverse.
    ASSERT_TRUE(mp_mod_inverse_vartime(out.data(), m1.data(), m.data(), 2));
    EXPECT_EQ(out, m1);
    limbs two = {2, 0};
    // Input and output share one buffer, so the function must finish reading a before it stores
    // the result. With m = 2^63 - 5 the answer is 2^62 - 2.
    ASSERT_TRUE(mp_mod_inverse(two.data(), two.data(), m.data(), 2));
    EXPECT_EQ(two, (limbs{0xFFFFFFFE, 0x3FFFFFFF}));  // (m + 1) / 2

    // Lengths outside 1..512: false, r untouched.
    limbs keep = {6}, wide(513, 1);
    EXPECT_FALSE(mp_mod_inverse(keep.data(), a3.data(), m15.data(), 0));
    EXPECT_FALSE(mp_mod_inverse_vartime(keep.data(), a3.data(), m15.data(), 0));
    // keep has room for one word only, so the length has to be rejected before anything is
    // written.
    EXPECT_FALSE(mp_mod_inverse(keep.data(), wide.data(), wide.data(), 513));
    EXPECT_FALSE(mp_mod_inverse_vartime(keep.data(), wide.data(), wide.data(), 513));
    EXPECT_EQ(keep, (limbs{6}));
}

TEST(MpInverse, GcdLcmJacobiAgainstPython)
{
    mp_test::operands gen(403);
    mp_test::batch cases;
    for (uint32_t n : mp_test::edge_sizes()) {
        for (int k = 0; k < 4; k++) {
            limbs a = gen.random(n), b = gen.random(n);
            // With c of about half the length, a = 12 c and b = 576 c. As 12 = 2^2 * 3 and 576 =
            // 2^6 * 9, b has four more trailing zeros than a, and the gcd is 12 c as long as the
            // products fit in n words.
            if (k == 1) {
                // A common factor and different numbers of trailing zeros.
                limbs c = gen.random((n + 1) / 2), x(n + 1), y(n + 1);
                limbs f1(n - n / 2, 0), f2(n - n / 2, 0);
                f1[0] = 12;
                f2[0] = 18 << 5;
                limbs p1(c.size() + f1.size()), p2(c.size() + f2.size());
                mp_mul_schoolbook(p1.data(), c.data(), (uint32_t)c.size(), f1.data(), (uint32_t)f1.size());
                mp_mul_schoolbook(p2.data(), c.data(), (uint32_t)c.size(), f2.data(), (uint32_t)f2.size());
                // The products may be a word longer than n. For n = 1 the copy can cut off high
                // bits and lose the common factor, which does no harm: the batch gets a and b as
                // they are after the copy.
                std::copy(p1.begin(), p1.begin() + n, a.begin());
                std::copy(p2.begin(), p2.begin() + n, b.begin());
            }
            if (k == 2)
                b.assign(n, 0);
            std::string la = "n=" + std::to_string(n);
            // The lcm can be as long as the product of both operands, hence 2 n words.
            limbs g(n), l(2 * n);
            mp_gcd(g.data(), a.data(), b.data(), n);
            cases.add("gcd", {hex(a), hex(b)}, hex(g), "gcd " + la);
            mp_lcm(l.data(), a.data(), b.data(), n);
            cases.add("lcm", {hex(a), hex(b)}, hex(l), "lcm " + la);

            limbs m = gen.odd_modulus(n);
            // Covers the modulus 1, where the symbol is 1 for every a, also in the m|m case below,
            // which otherwise gives 0.
            if (k == 3 && n == 1)
                m[0] = 1;
            int j = mp_jacobi(a.data(), m.data(), n);
            EXPECT_EQ(j, mp_jacobi_vartime(a.data(), m.data(), n)) << la;
            cases.add("jacobi", {hex(a), hex(m)}, std::to_string(j), "jacobi " + la);
            // a >= m and a multiple of m.
            limbs big = gen.random(n);
            big[n - 1] |= 0x80000000;
            j = mp_jacobi(big.data(), m.data(), n);
            cases.add("jacobi", {hex(big), hex(m)}, std::to_string(j), "jacobi big " + la);
            j = mp_jacobi(m.data(), m.data(), n);
            cases.add("jacobi", {hex(m), hex(m)}, std::to_string(j), "jacobi m|m " + la);
        }
    }
    cases.check();
}

TEST(MpInverse, SmallRows)
{
    auto gcd1 = [](mp_limb a, mp_limb b) {
        mp_limb r;
        mp_gcd(&r, &a, &b, 1);
        return r;
    };
    EXPECT_EQ(gcd1(0, 0), 0u);
    EXPECT_EQ(gcd1(0, 35), 35u);
    EXPECT_EQ(gcd1(35, 0), 35u);
    EXPECT_EQ(gcd1(35, 35), 35u);
    EXPECT_EQ(gcd1(12, 18), 6u);
    // Both operands are powers of two, so the result rests on the smaller count of trailing zeros,
    // 7.
    EXPECT_EQ(gcd1(1u << 20, 1u << 7), 1u << 7);
    auto lcm1 = [](mp_limb a, mp_limb b) {
        mp_limb r[2];
        mp_lcm(r, &a, &b, 1);
        return (uint64_t)r[1] << 32 | r[0];
    };
    EXPECT_EQ(lcm1(4, 6), 12u);
    EXPECT_EQ(lcm1(9, 0), 0u);
    EXPECT_EQ(lcm1(9, 9), 9u);
    // Consecutive integers are coprime, so the lcm is the full product and needs both result
    // words.
    EXPECT_EQ(lcm1(0xFFFFFFFF, 0xFFFFFFFE), 0xFFFFFFFFull * 0xFFFFFFFEull);
    auto jac = [](mp_limb a, mp_limb m) {
        int j = mp_jacobi(&a, &m, 1);
        EXPECT_EQ(j, mp_jacobi_vartime(&a, &m, 1)) << a << " " << m;
        return j;
    };
    EXPECT_EQ(jac(2, 7), 1);
    EXPECT_EQ(jac(3, 7), -1);
    EXPECT_EQ(jac(7, 7), 0);
    // 3 and 8 are coprime; the 0 is the answer for an even modulus, not the sign of a common
    // factor.
    EXPECT_EQ(jac(3, 8), 0);
    EXPECT_EQ(jac(0, 1), 1);
    EXPECT_EQ(jac(0, 7), 0);
    EXPECT_EQ(jac(1, 9), 1);
    EXPECT_EQ(jac(14, 7), 0);
    EXPECT_EQ(jac(2, 17), 1);   // m = 1 mod 8
    EXPECT_EQ(jac(2, 11), -1);  // m = 3 mod 8
    EXPECT_EQ(jac(2, 13), -1);  // m = 5 mod 8
    EXPECT_EQ(jac(2, 23), 1);   // m = 7 mod 8
    // Lengths outside 1..512.
    mp_limb keep = 77, a = 3, b = 5;
    mp_gcd(&keep, &a, &b, 0);
    mp_lcm(&keep, &a, &b, 0);
    EXPECT_EQ(keep, 77u);
    EXPECT_EQ(mp_jacobi(&a, &b, 0), 0);
    // The operands are single words, so a length of 513 must be turned down before any limb is
    // read.
    EXPECT_EQ(mp_jacobi_vartime(&a, &b, 513), 0);
}

TEST(MpInverse, SecretShiftsAndCounts)
{
    limbs a = {0x89ABCDEF, 0x01234567, 0xF0F0F0F0};
    // Shifting by 31 carries bits across words: the low word becomes 0x01234567 << 1 with the top
    // bit of 0x89ABCDEF below it, 0x02468ACF. A shift by 96, the full width, is valid and gives 0.
    struct {
        uint32_t s;
        limbs want;
    } rows[] = {{0, {0x89ABCDEF, 0x01234567, 0xF0F0F0F0}},
                {31, {0x02468ACF, 0xE1E1E1E0, 1}},
                {32, {0x01234567, 0xF0F0F0F0, 0}},
                {95, {1, 0, 0}},
                {96, {0, 0, 0}}};
    for (const auto& row : rows) {
        limbs x = a;
        mp_ct_shr(x.data(), 3, row.s);
        EXPECT_EQ(x, row.want) << row.s;
    }
    limbs zero = {0, 0}, one = {1, 0}, top = {0, 0x100};
    // Zero counts as 32 n trailing zeros, a count mp_ct_shr accepts. In top the set bit is bit 8
    // of word 1, so 32 + 8 = 40.
    EXPECT_EQ(mp_ct_ctz(zero.data(), 2), 64u);
    EXPECT_EQ(mp_ct_ctz(one.data(), 2), 0u);
    EXPECT_EQ(mp_ct_ctz(top.data(), 2), 40u);
    EXPECT_EQ(mp_ct_ctz(nullptr, 0), 0u);
    mp_test::operands gen(404);
    for (int i = 0; i < 200; i++) {
        uint32_t n = 1 + gen.below(5), s = gen.below(32 * n + 1);
        limbs x = gen.random(n), y = x;
        mp_ct_shr(x.data(), n, s);
        // The expected value is built in two stages: whole words drop off the low end with zeros
        // entering at the top, then the remainder is shifted by bits. For s = 70 that is two words
        // and 6 bits.
        for (uint32_t w = 0; w < s / 32; w++) {
            y.erase(y.begin());
            y.push_back(0);
        }
        // mp_shr_bits is used for counts 1 to 31 only, so a whole-word shift skips it.
        if (s % 32)
            mp_shr_bits(y.data(), n, s % 32);
        ASSERT_EQ(x, y) << n << " " << s;
    }
}
