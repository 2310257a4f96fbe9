// The split along the endomorphism, its multiply-and-shift step and the
// width-5 recoding: the edge rows, Python on random scalars, the congruence
// and the size of the halves on many scalars.
#include "tests/ec/secp256k1/secp256k1_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace k1_test;

struct halves {
    limbs k1, k2;
    uint32_t s1, s2;
};

halves split(const limbs& k)
{
    halves h{limbs(8), limbs(8), 0, 0};
    mp_limb work[34];
    const uint32_t ret = secp256k1_scalar_split(h.k1.data(), h.k2.data(), &h.s1, &h.s2, k.data(),
                                                work);
    EXPECT_EQ(ret, h.s2);
    return h;
}

std::string signed_hex(const limbs& mag, uint32_t sign)
{
    EXPECT_TRUE(sign == 0 || sign == ~0u);
    const std::string h = hex(mag);
    return sign && h != "0" ? "-" + h : h;
}

limbs add_small(const std::string& base, uint32_t d)
{
    limbs r = words(base), dv(8, 0);
    dv[0] = d;
    (void)mp_add(r.data(), r.data(), dv.data(), 8);
    return r;
}

TEST(Secp256k1Split, EdgeRows)
{
    const limbs n = words(kN);
    limbs n1(8), one(8, 0);
    one[0] = 1;
    (void)mp_sub(n1.data(), n.data(), one.data(), 8);
    struct row {
        const char* name;
        limbs k;
        const char *k1, *k2;
    } rows[] = {
        {"0", words("0"), "0", "0"},
        {"1", words("1"), "1", "0"},
        {"n", n, "0", "0"},
        {"n - 1", n1, "-1", "0"},
        {"lambda", words(kLambda), "0", "1"},
        {"lambda + 1", add_small(kLambda, 1), "1", "1"},
        // +(a1 + 2^32 + 977) and -b2.
        {"2^256 - 1", words(std::string(64, 'f')), "3086d221a7d46bcde86c90e59284eee6",
         "-3086d221a7d46bcde86c90e49284eb15"},
    };
    for (const row& r : rows) {
        const halves h = split(r.k);
        EXPECT_EQ(signed_hex(h.k1, h.s1), r.k1) << r.name;
        EXPECT_EQ(signed_hex(h.k2, h.s2), r.k2) << r.name;
    }
}

TEST(Secp256k1Split, RandomScalarsEqualPython)
{
    std::mt19937_64 rng(5);
    mp_test::batch b;
    for (int i = 0; i < 2000; i++) {
        limbs k = random_words(rng);
        if (i % 7 == 0)
            k[7] = 0xffffffff;  // above n
        const halves h = split(k);
        b.add("split", {hex(k)}, signed_hex(h.k1, h.s1) + " " + signed_hex(h.k2, h.s2), "split");
    }
    b.check();
}

// k1 + lambda k2 = k mod n and both halves below 2^128, on 10^5 scalars.
TEST(Secp256k1Split, CongruenceAndHalfSizes)
{
    const limbs n = words(kN), lam = words(kLambda);
    std::mt19937_64 rng(77);
    for (int i = 0; i < 100000; i++) {
        const limbs k = random_words(rng);
        const halves h = split(k);
        ASSERT_EQ(h.k1[4] | h.k1[5] | h.k1[6] | h.k1[7], 0u) << hex(k);
        ASSERT_EQ(h.k2[4] | h.k2[5] | h.k2[6] | h.k2[7], 0u) << hex(k);
        // Signed halves as residues mod n.
        limbs a(8), b(8), t(16), sum(8), want(8);
        if (h.s1)
            mp_mod_neg(a.data(), h.k1.data(), n.data(), 8);
        else
            a = h.k1;
        if (h.s2)
            mp_mod_neg(b.data(), h.k2.data(), n.data(), 8);
        else
            b = h.k2;
        mp_mul_schoolbook(t.data(), b.data(), 8, lam.data(), 8);
        mp_mod(sum.data(), t.data(), 16, n.data(), 8);
        mp_mod_add(sum.data(), sum.data(), a.data(), n.data(), 8);
        mp_mod(want.data(), k.data(), 8, n.data(), 8);
        ASSERT_EQ(sum, want) << hex(k);
    }
}

// The rounding bit 383 is added, its carry crossing all-ones words.
TEST(Secp256k1Split, MulShiftRounds)
{
    mp_limb c[4], product[16];
    // k = 2^255, g = (2^97 - 1) 2^128: k g = 2^384 (2^96 - 1) + 2^383.
    limbs k(8, 0);
    k[7] = 0x80000000;
    limbs g = words("1ffffffffffffffffffffffff00000000000000000000000000000000");
    secp256k1_scalar_mul_shift(c, k.data(), g.data(), product);
    EXPECT_EQ(product[11], 0x80000000u);
    EXPECT_EQ(hex(limbs(c, c + 4)), "1000000000000000000000000");
    // Without bit 383 nothing is added.
    g[4] &= ~1u;
    secp256k1_scalar_mul_shift(c, k.data(), g.data(), product);
    EXPECT_EQ(product[11], 0u);
    EXPECT_EQ(hex(limbs(c, c + 4)), "ffffffffffffffffffffffff");
}

}  // namespace
