// Reciprocals, division steps, remainders and quotients against Python and
// the fixed rows of the division routines.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"

using mp_test::hex;
using mp_test::limbs;

// Each reciprocal is checked against its defining quotient in wider arithmetic: floor((2^64 - 1) /
// d1) - 2^32 for one word, floor((2^96 - 1) / (d1, d0)) - 2^32 for two.
TEST(MpDiv, Reciprocals)
{
    // By hand: (2^64 - 1) / 2^31 is 2^33 - 1, and taking off 2^32 leaves 0xFFFFFFFF, the largest
    // value a reciprocal can have.
    EXPECT_EQ(mp_reciprocal_word(0x80000000), 0xFFFFFFFFu);
    EXPECT_EQ(mp_reciprocal_word(0xFFFFFFFF), 1u);
    EXPECT_EQ(mp_reciprocal_3by2(0xFFFFFFFF, 0xFFFFFFFF), 0u);
    mp_test::operands gen(201);
    for (int i = 0; i < 2000; i++) {
        // The forced top bit keeps the quotient between 2^32 and 2^33 - 1, so the difference fits
        // a limb. Every third round has a zero low word, which the last check in the loop needs.
        mp_limb d1 = gen.word() | 0x80000000, d0 = i % 3 == 0 ? 0 : gen.word();
        unsigned __int128 all = ~(unsigned __int128)0 >> 32;  // 2^96 - 1
        unsigned __int128 d = ((unsigned __int128)d1 << 32) | d0;
        mp_limb want3 = (mp_limb)(all / d - ((unsigned __int128)1 << 32));
        ASSERT_EQ(mp_reciprocal_3by2(d1, d0), want3) << std::hex << d1 << " " << d0;
        mp_limb want1 = (mp_limb)(UINT64_MAX / d1 - ((uint64_t)1 << 32));
        ASSERT_EQ(mp_reciprocal_word(d1), want1) << std::hex << d1;
        // With d0 = 0 the divisor is d1 * 2^32, and dropping the low 32 bits of 2^96 - 1 leaves
        // 2^64 - 1, so both definitions give the same number.
        if (d0 == 0) {
            ASSERT_EQ(mp_reciprocal_3by2(d1, 0), want1);
        }
    }
}

TEST(MpDiv, ClzWithoutBranches)
{
    EXPECT_EQ(mp_ct_clz(0), 32u);
    for (uint32_t k = 0; k < 32; k++) {
        EXPECT_EQ(mp_ct_clz(1u << k), 31 - k);
        // Setting bit 0 as well shows that the bits below the highest one do not change the count.
        EXPECT_EQ(mp_ct_clz((1u << k) | 1), 31 - k);
    }
}

TEST(MpDiv, DivremWordRows)
{
    // 2^64 = 3 * 0x5555555555555555 + 1. The quotient replaces the dividend in place and the
    // remainder is the return value.
    limbs x = {0, 0, 1};
    EXPECT_EQ(mp_divrem_word(x.data(), 3, 3), 1u);
    EXPECT_EQ(x, (limbs{0x55555555, 0x55555555, 0}));
    limbs y = {0x12345678, 0x9ABCDEF0};
    EXPECT_EQ(mp_divrem_word(y.data(), 2, 1), 0u);
    EXPECT_EQ(y, (limbs{0x12345678, 0x9ABCDEF0}));
    // No words means a zero dividend: the remainder is 0 and the null pointer is acceptable.
    EXPECT_EQ(mp_divrem_word(nullptr, 0, 5), 0u);

    mp_test::operands gen(202);
    mp_test::batch cases;
    for (uint32_t n : {1u, 2u, 7u, 64u}) {
        for (mp_limb w : {1u, 3u, 0x80000000u, 0xFFFFFFFFu, 0x10001u, gen.word() | 1}) {
            // q starts as a copy because the division overwrites it; a has to survive as the
            // dividend given to the reference and to mp_mod_word.
            limbs a = gen.random(n), q = a;
            mp_limb rem = mp_divrem_word(q.data(), n, w);
            limbs wl = {w}, rl = {rem};
            cases.add("divmod", {hex(a), hex(wl)}, hex(q) + " " + hex(rl), "divrem_word");
            cases.add("mod", {hex(a), hex(wl)}, hex(limbs{mp_mod_word(a.data(), n, w)}),
                      "mod_word");
        }
    }
    cases.check();
}

TEST(MpDiv, ModAgainstPython)
{
    mp_test::operands gen(203);
    mp_test::batch cases;
    for (uint32_t mn : mp_test::edge_sizes()) {
        for (uint32_t an : {0u, 1u, mn - 1, mn, mn + 1, 2 * mn, 1024u}) {
            // 1024 words is the longest dividend mp_mod takes; ModEdges shows that 1025 is
            // refused.
            if (an > 1024)
                continue;
            for (int shape = 0; shape < 3; shape++) {
                limbs m = gen.full(mn), a = gen.random(an);
                if (shape == 1)
                    m[mn - 1] |= 0x80000000;  // already normalised
                if (shape == 2)
                    m[mn - 1] = 1;  // shift by 31
                // The fill makes a word that mp_mod fails to write show up as a wrong remainder,
                // above all for an = 0, where zeros must still be stored.
                limbs r(mn, 0xDEADBEEF);
                mp_mod(r.data(), a.data(), an, m.data(), mn);
                // An empty dividend has no digits to print, so the reference gets an explicit "0".
                cases.add("mod", {an ? hex(a) : "0", hex(m)}, hex(r),
                          "mod an=" + std::to_string(an) + " mn=" + std::to_string(mn));
                // The same remainder with the shift taken from the public length.
                limbs rb(mn, 0xDEADBEEF);
                mp_mod_bits(rb.data(), a.data(), an, m.data(), mn, mp_bit_length(m.data(), mn));
                cases.add("mod", {an ? hex(a) : "0", hex(m)}, hex(rb),
                          "mod_bits an=" + std::to_string(an) + " mn=" + std::to_string(mn));
            }
        }
    }
    cases.check();
}

TEST(MpDiv, ModBitsOutsideTheWordsWritesNothing)
{
    // m has 33 bits in two words: 32 and 65 do not describe it.
    limbs m = {0x12345679, 1}, a = {5, 6, 7};
    // Two words with a nonzero top word hold 33 to 64 bits, so 32 and 65 are the nearest lengths
    // on either side of that range.
    for (uint32_t bits : {0u, 32u, 65u}) {
        limbs r(2, 0xDEADBEEF);
        mp_mod_bits(r.data(), a.data(), 3, m.data(), 2, bits);
        EXPECT_EQ(r, (limbs{0xDEADBEEF, 0xDEADBEEF})) << bits;
    }
    limbs r(2), want(2);
    mp_mod_bits(r.data(), a.data(), 3, m.data(), 2, 33);
    mp_mod(want.data(), a.data(), 3, m.data(), 2);
    EXPECT_EQ(r, want);
}

TEST(MpDiv, ModEdges)
{
    // a = m gives 0; m = 1 gives 0; r may be a or m.
    limbs m = {0x12345678, 0x9ABCDEF0}, a = m, r(2, 7);
    mp_mod(r.data(), a.data(), 2, m.data(), 2);
    EXPECT_EQ(r, (limbs{0, 0}));
    limbs one = {1}, x = {5, 6, 7}, r1 = {9};
    mp_mod(r1.data(), x.data(), 3, one.data(), 1);
    EXPECT_EQ(r1, (limbs{0}));
    limbs big = {1, 2, 3, 4}, mod = {0xFFFF, 0x10};
    limbs expected(2);
    mp_mod(expected.data(), big.data(), 4, mod.data(), 2);
    // The remainder takes the modulus's length, so just the low two of the four aliased words are
    // compared.
    limbs alias_a = big;
    mp_mod(alias_a.data(), alias_a.data(), 4, mod.data(), 2);
    EXPECT_EQ(limbs(alias_a.begin(), alias_a.begin() + 2), expected);
    limbs alias_m = mod;
    mp_mod(alias_m.data(), big.data(), 4, alias_m.data(), 2);
    EXPECT_EQ(alias_m, expected);

    // Out of range lengths and a zero top word leave r as it was.
    limbs huge(1025, 1), wide(513, 1), keep(513, 0xABABABAB);
    // Each call breaks one rule at a time: dividend over 1024 words, modulus over 512, modulus of
    // no words. keep has 513 words, as many as the longest modulus here.
    mp_mod(keep.data(), huge.data(), 1025, mod.data(), 2);
    mp_mod(keep.data(), big.data(), 4, wide.data(), 513);
    mp_mod(keep.data(), big.data(), 4, wide.data(), 0);
    // Unlike mp_divrem_vartime, which accepts leading zero words in the divisor, mp_mod requires a
    // nonzero top word.
    limbs zero_top = {5, 0};
    mp_mod(keep.data(), big.data(), 4, zero_top.data(), 2);
    EXPECT_EQ(keep, limbs(513, 0xABABABAB));
}

TEST(MpDiv, DivremVartimeAgainstPython)
{
    mp_test::operands gen(204);
    mp_test::batch cases;
    for (uint32_t bn : mp_test::edge_sizes()) {
        for (uint32_t an : {1u, bn, bn + 1, 2 * bn + 3, 1024u}) {
            if (an > 1024)
                continue;
            limbs a = gen.random(an), b = gen.full(bn);
            if (an > 3 && gen.below(2))
                a[an - 1] = a[an - 2] = 0;  // leading zero words
            // The quotient is compared over its full an words, so high zero words must be stored
            // over the fill. r is longer than the divisor, and r[bn] must keep the fill, which
            // catches a write past the remainder.
            limbs q(an, 0x5A5A5A5A), r(bn + 2, 0x5A5A5A5A);
            ASSERT_TRUE(mp_divrem_vartime(q.data(), r.data(), a.data(), an, b.data(), bn + 0));
            limbs rr(r.begin(), r.begin() + bn);
            EXPECT_EQ(r[bn], 0x5A5A5A5Au);
            cases.add("divmod", {hex(a), hex(b)}, hex(q) + " " + hex(rr),
                      "divrem an=" + std::to_string(an) + " bn=" + std::to_string(bn));
        }
    }
    cases.check();
}

TEST(MpDiv, DivremVartimeEdges)
{
    limbs a = {7, 9}, q(2), r(2);
    ASSERT_TRUE(mp_divrem_vartime(q.data(), r.data(), a.data(), 2, a.data(), 2));
    EXPECT_EQ(q, (limbs{1, 0}));
    EXPECT_EQ(r, (limbs{0, 0}));
    // The divisor 10 * 2^32 + 7 exceeds the dividend 9 * 2^32 + 7, so the quotient is 0 and the
    // dividend comes back as the remainder, three words long like the divisor.
    limbs big = {7, 10, 0};  // b has a leading zero word
    limbs r3(3);
    ASSERT_TRUE(mp_divrem_vartime(q.data(), r3.data(), a.data(), 2, big.data(), 3));
    EXPECT_EQ(q, (limbs{0, 0}));
    EXPECT_EQ(r3, (limbs{7, 9, 0}));
    limbs one = {1};
    // A null quotient or a null remainder leaves out that output; the other one is still produced.
    ASSERT_TRUE(mp_divrem_vartime(q.data(), nullptr, a.data(), 2, one.data(), 1));
    EXPECT_EQ(q, a);
    limbs r1(1, 9);
    ASSERT_TRUE(mp_divrem_vartime(nullptr, r1.data(), a.data(), 2, one.data(), 1));
    EXPECT_EQ(r1, (limbs{0}));

    // Failures write nothing.
    limbs zero = {0, 0}, qq(2, 3), rq(2, 3);
    EXPECT_FALSE(mp_divrem_vartime(qq.data(), rq.data(), a.data(), 2, zero.data(), 2));
    EXPECT_FALSE(mp_divrem_vartime(qq.data(), rq.data(), a.data(), 2, zero.data(), 0));
    limbs wide(513, 1), huge(1025, 1);
    EXPECT_FALSE(mp_divrem_vartime(qq.data(), rq.data(), a.data(), 2, wide.data(), 513));
    EXPECT_FALSE(mp_divrem_vartime(qq.data(), rq.data(), huge.data(), 1025, one.data(), 1));
    EXPECT_EQ(qq, (limbs{3, 3}));
    EXPECT_EQ(rq, (limbs{3, 3}));
    // Leading zero words beyond the limits do not count.
    limbs padded(1030, 0);
    // The length is 1030 words but the value is just 12, and 12 = 2 * 5 + 2.
    padded[0] = 12;
    limbs q1030(1030), r2(1);
    limbs five = {5};
    EXPECT_TRUE(mp_divrem_vartime(q1030.data(), r2.data(), padded.data(), 1030, five.data(), 1));
    EXPECT_EQ(q1030[0], 2u);
    EXPECT_EQ(r2[0], 2u);
}

TEST(MpDiv, SaturatedAndAddBackSteps)
{
    // Top window words equal the divisor's top words: the estimate saturates.
    limbs d = {5, 7, 0x80000001};
    mp_limb v = mp_reciprocal_3by2(d[2], d[1]);
    mp_test::batch cases;
    for (mp_limb low : {0u, 3u, 0xFFFFFFFFu}) {
        // The top three words are d - 1, which keeps the quotient within one word. The window is d
        // * 2^32 - 2^32 + low, so q is 0xFFFFFFFF for all three values of low; with low = 0 the
        // remainder is {5, 6, 0x80000001}.
        limbs u = {low, 4, 7, 0x80000001};
        limbs ct = u, vt = u;
        mp_div_step(ct.data(), d.data(), 3, v);
        mp_limb q = mp_div_step_vartime(vt.data(), d.data(), 3, v);
        EXPECT_EQ(ct, vt);
        // A remainder below d needs three words, so the window's fourth word has to end as zero.
        EXPECT_EQ(ct[3], 0u);
        limbs rem(ct.begin(), ct.begin() + 3);
        cases.add("mod", {hex(u), hex(d)}, hex(rem), "saturated");
        cases.add("divmod", {hex(u), hex(d)}, hex(limbs{q}) + " " + hex(rem), "saturated q");
    }
    // Random windows, both steps, many of them needing the add-back.
    mp_test::operands gen(205);
    for (uint32_t n : {1u, 2u, 3u, 8u}) {
        for (int i = 0; i < 40; i++) {
            limbs dd = gen.full(n);
            dd.back() |= 0x80000000;
            // The steps expect a normalised divisor, hence the top bit set above. A one-word
            // divisor has no second word and takes the one-word reciprocal.
            mp_limb vv = n == 1 ? mp_reciprocal_word(dd[0]) : mp_reciprocal_3by2(dd[n - 1], dd[n - 2]);
            limbs u = gen.random(n + 1);
            // Keep the top n words below d: copy d's top words and lower one.
            for (uint32_t k = 1; k <= n; k++)
                u[k] = dd[k - 1];
            // A step needs the window's top n words below dd, or the quotient would overflow a
            // limb. Taking a small number off a copy of dd satisfies this and keeps the quotient
            // near its maximum; a borrow would break the rule, so such a case is skipped.
            if (mp_sub_word(u.data() + 1, n, 1 + gen.below(3)))
                continue;
            limbs ct = u, vt = u;
            mp_div_step(ct.data(), dd.data(), n, vv);
            mp_limb q = mp_div_step_vartime(vt.data(), dd.data(), n, vv);
            EXPECT_EQ(ct, vt);
            limbs rem(ct.begin(), ct.begin() + n);
            cases.add("divmod", {hex(u), hex(dd)}, hex(limbs{q}) + " " + hex(rem), "step");
        }
    }
    cases.check();
}

// Checks x * w mod m, computed in place from the shifted modulus, its shift and its reciprocal,
// against the full product reduced by mp_mod.
TEST(MpDiv, ModMulWord)
{
    mp_test::operands gen(206);
    for (uint32_t n : {1u, 2u, 9u}) {
        for (uint32_t s : {0u, 1u, 17u, 31u}) {
            limbs m = gen.full(n);
            // Setting the top bit before the shift gives the top word exactly s leading zero bits,
            // so the shift computed below equals s, with 0 as the already normalised case.
            m[n - 1] = (m[n - 1] | 0x80000000) >> s;
            if (m[n - 1] == 0)
                m[n - 1] = 1;
            uint32_t shift = mp_ct_clz(m[n - 1]);
            limbs dn = m;
            if (shift)
                mp_shl_bits(dn.data(), n, shift);
            mp_limb v = n == 1 ? mp_reciprocal_word(dn[0]) : mp_reciprocal_3by2(dn[n - 1], dn[n - 2]);
            for (mp_limb w : {0u, 1u, gen.word()}) {
                // x starts as a residue of the unshifted m, and the result is compared with one
                // too: the caller shifts the modulus but not x. orig keeps the input for the
                // reference product.
                limbs x = gen.below_mod(m), orig = x, scratch(n + 1);
                mp_mod_mul_word(x.data(), w, dn.data(), shift, v, n, scratch.data());
                limbs prod(n + 1);
                // The carry out of the n-word product becomes its top word, giving mp_mod the
                // whole n + 1 words.
                prod[n] = mp_mul_word(prod.data(), orig.data(), n, w);
                limbs want(n);
                mp_mod(want.data(), prod.data(), n + 1, m.data(), n);
                EXPECT_EQ(x, want) << "n=" << n << " s=" << shift << " w=" << w;
            }
        }
    }
}

// Dividends are built as b * c, so the division leaves no remainder and the expected quotient is c
// itself.
TEST(MpDiv, ExactDivision)
{
    mp_test::operands gen(207);
    for (uint32_t bn : {1u, 2u, 8u, 33u}) {
        for (uint32_t cn : {1u, 3u, 20u}) {
            limbs b = gen.full(bn), c = gen.random(cn);
            // 0x100 gives the divisor eight trailing zero bits. An even number has no inverse
            // modulo 2^32, so a division working up from the low words has to remove them first.
            if (gen.below(2))
                b[0] = 0x100;  // trailing zero bits
            uint32_t an = bn + cn;
            limbs a(an);
            mp_mul_schoolbook(a.data(), b.data(), bn, c.data(), cn);
            // The quotient fills an words, although c has just cn: the bn words above it must be
            // overwritten with zeros.
            limbs q(an, 0xCCCCCCCC);
            mp_div_exact(q.data(), a.data(), an, b.data(), bn);
            limbs want(an, 0);
            std::copy(c.begin(), c.end(), want.begin());
            EXPECT_EQ(q, want) << bn << " " << cn;
        }
    }
    limbs a = {12, 34, 56}, one = {1}, q(3);
    mp_div_exact(q.data(), a.data(), 3, one.data(), 1);
    EXPECT_EQ(q, a);
    mp_div_exact(q.data(), a.data(), 3, a.data(), 3);
    EXPECT_EQ(q, (limbs{1, 0, 0}));
    // pow2 has a whole zero low word and six more zero bits. The quotient is {0, 0x48D14, 0},
    // since 0x48D14 * 0x40 = 0x1234500.
    limbs pow2 = {0, 0x40}, c = {0, 0, 0x1234500};  // 2^38 divides c
    limbs zero = {0, 0};
    // A zero divisor gives a zero quotient rather than leaving q alone; q held {1, 0, 0} from the
    // division before.
    mp_div_exact(q.data(), a.data(), 3, zero.data(), 2);
    EXPECT_EQ(q, (limbs{0, 0, 0}));
    limbs qp(3);
    mp_div_exact(qp.data(), c.data(), 3, pow2.data(), 2);
    // The product has five words; the low three must give back c.
    limbs check(5);
    mp_mul_schoolbook(check.data(), qp.data(), 3, pow2.data(), 2);
    EXPECT_EQ(limbs(check.begin(), check.begin() + 3), c);
    // Out of range lengths write nothing.
    limbs keep = {9, 9, 9};
    // An empty dividend and a divisor of 1025 words are both refused, which differs from the zero
    // divisor above, where q is written.
    mp_div_exact(keep.data(), a.data(), 0, one.data(), 1);
    limbs wide(1025, 1);
    mp_div_exact(keep.data(), a.data(), 3, wide.data(), 1025);
    EXPECT_EQ(keep, (limbs{9, 9, 9}));
}
