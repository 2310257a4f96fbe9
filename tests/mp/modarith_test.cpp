// Modular addition, subtraction and negation against Python and at the
// boundary values.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"

using mp_test::hex;
using mp_test::limbs;

// Checks each operation in both its separate-result and in-place forms. The first test draws
// seeded operands over a range of word counts, queues every result as hex beside its inputs, and
// compares them all in one oracle run at the end. The second needs no oracle: it uses a fixed
// two-word modulus whose answers can be worked out by hand.
TEST(MpModArith, AgainstPython)
{
    mp_test::operands gen(301);
    mp_test::batch cases;
    for (uint32_t n : mp_test::edge_sizes()) {
        for (int k = 0; k < 4; k++) {
            limbs m = gen.full(n);
            if (k == 0)
                m = limbs(n, 0xFFFFFFFF);  // sums overflow 2^(32n)
            if (k == 1)
                m[0] &= ~1u;  // even moduli are fine here
            // Both operands are reduced mod m first, so each case starts from values below m.
            limbs a = gen.below_mod(m), b = gen.below_mod(m), r(n);
            std::string la = "n=" + std::to_string(n);
            mp_mod_add(r.data(), a.data(), b.data(), m.data(), n);
            cases.add("addmod", {hex(a), hex(b), hex(m)}, hex(r), "add " + la);
            mp_mod_sub(r.data(), a.data(), b.data(), m.data(), n);
            cases.add("submod", {hex(a), hex(b), hex(m)}, hex(r), "sub " + la);
            mp_mod_neg(r.data(), a.data(), m.data(), n);
            cases.add("negmod", {hex(a), hex(m)}, hex(r), "neg " + la);
            // The in-place forms overwrite their first operand, so they work on a copy and a stays
            // intact for the case line.
            limbs x = a;
            mp_mod_add_inplace(x.data(), b.data(), m.data(), n);
            cases.add("addmod", {hex(a), hex(b), hex(m)}, hex(x), "add in place " + la);
            x = a;
            mp_mod_sub_inplace(x.data(), b.data(), m.data(), n);
            cases.add("submod", {hex(a), hex(b), hex(m)}, hex(x), "sub in place " + la);
            x = a;
            mp_mod_neg_inplace(x.data(), m.data(), n);
            cases.add("negmod", {hex(a), hex(m)}, hex(x), "neg in place " + la);
        }
    }
    // Nothing has been compared until this call; add only stores the lines.
    cases.check();
}

TEST(MpModArith, Boundaries)
{
    // Words are least significant first, so m = 2^64 - 15.
    limbs m = {0xFFFFFFF1, 0xFFFFFFFF}, zero = {0, 0}, one = {1, 0}, r(2);
    limbs m1 = m;
    m1[0] -= 1;  // m - 1
    // The sum is exactly m, so the reduction must also subtract on equality.
    mp_mod_add(r.data(), m1.data(), one.data(), m.data(), 2);
    EXPECT_EQ(r, zero);
    // 2m - 2 = 2^65 - 32 leaves 2^64 - 32 in two words, which is below m, so only the carry shows
    // that m must come off; the result is m - 2.
    mp_mod_add(r.data(), m1.data(), m1.data(), m.data(), 2);  // overflows 2^64
    EXPECT_EQ(r, (limbs{0xFFFFFFEF, 0xFFFFFFFF}));
    mp_mod_add(r.data(), zero.data(), zero.data(), m.data(), 2);
    EXPECT_EQ(r, zero);
    mp_mod_sub(r.data(), m1.data(), m1.data(), m.data(), 2);
    EXPECT_EQ(r, zero);
    // The borrow out of 0 - 1 is made good by adding m.
    mp_mod_sub(r.data(), zero.data(), one.data(), m.data(), 2);
    EXPECT_EQ(r, m1);
    // Plain m - a would give m here, which is not reduced.
    mp_mod_neg(r.data(), zero.data(), m.data(), 2);
    EXPECT_EQ(r, zero);
    mp_mod_neg(r.data(), one.data(), m.data(), 2);
    EXPECT_EQ(r, m1);
    mp_mod_neg(r.data(), m1.data(), m.data(), 2);
    EXPECT_EQ(r, one);
    limbs x = zero;
    mp_mod_neg_inplace(x.data(), m.data(), 2);
    EXPECT_EQ(x, zero);
    x = one;
    mp_mod_neg_inplace(x.data(), m.data(), 2);
    EXPECT_EQ(x, m1);
    // The result array may be either operand.
    x = m1;
    mp_mod_add(x.data(), x.data(), one.data(), m.data(), 2);
    EXPECT_EQ(x, zero);
    x = one;
    // Here the result overwrites the subtrahend, not the minuend.
    mp_mod_sub(x.data(), zero.data(), x.data(), m.data(), 2);
    EXPECT_EQ(x, m1);
}
