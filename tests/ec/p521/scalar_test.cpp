// P-521 scalar multiplications, affine conversion and x test through the
// entries, under both tables, against Python.
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <random>

namespace {

using namespace p521_test;

// n + d as a plain integer, not reduced: n_plus(-1) ends in 6408 and n_plus(5) in 640e. The size
// of d must fit one 32-bit word. n has 521 bits, so 18 words leave room for the sum.
limbs n_plus(int64_t d)
{
    limbs n = words(kN), r(P521_WORDS);
    limbs dv(P521_WORDS, 0);
    if (d >= 0) {
        dv[0] = (mp_limb)d;
        mp_add(r.data(), n.data(), dv.data(), P521_WORDS);
    } else {
        dv[0] = (mp_limb)-d;
        mp_sub(r.data(), n.data(), dv.data(), P521_WORDS);
    }
    return r;
}

// Uniform below 2^bits and not reduced, so the default may reach n or more. For 521 bits the loop
// keeps nine bits of word 16 (521 - 512) and clears word 17.
limbs random_scalar(std::mt19937_64& rng, uint32_t bits = 521)
{
    limbs k(P521_WORDS, 0);
    for (auto& w : k)
        w = (mp_limb)rng();
    for (uint32_t b = bits; b < 576; b++)
        k[b / 32] &= ~(1u << (b % 32));
    return k;
}

// Uses whichever table is forced at the time of the call and sizes the scratch for it. The 0xdead
// fill makes words that were never written show up in exact comparisons.
limbs mul_fixed(const limbs& k)
{
    limbs r(P521_POINT_LIMBS, 0xdead);
    std::vector<mp_limb> s(p521_scratch_words());
    p521_mul_fixed(r.data(), k.data(), s.data());
    return r;
}
// pt holds 36 affine words, x then y, not limbs. A null blind selects the run without blinding.
limbs mul_var(const limbs& k, const limbs& pt, const limbs* blind = nullptr)
{
    limbs r(P521_POINT_LIMBS, 0xdead);
    std::vector<mp_limb> s(p521_scratch_words());
    p521_mul_var(r.data(), k.data(), pt.data(), blind ? blind->data() : nullptr, s.data());
    return r;
}
// Computes u1 G + u2 Q, with Q as 36 affine words. Unlike the two helpers above it passes no
// scratch.
limbs muladd(const limbs& u1, const limbs& u2, const limbs& q)
{
    limbs r(P521_POINT_LIMBS, 0xdead);
    p521_muladd(r.data(), u1.data(), u2.data(), q.data());
    return r;
}
// Stricter than a test mod p: a Z spelled as the limbs of p would not count as zero here.
bool z_zero(const limbs& pt)
{
    for (uint32_t i = 36; i < 54; i++)
        if (pt[i])
            return false;
    return true;
}

// A second base point for [k]P: 3G from the oracle.
limbs point_3g()
{
    // An empty result reports a failed oracle. Callers assert on it before they use the 36 words.
    const std::vector<std::string> out = mp_test::oracle({"gmul 3"});
    if (out.size() != 1)
        return {};
    const size_t sp = out[0].find(' ');
    limbs x = words(out[0].substr(0, sp)), y = words(out[0].substr(sp + 1));
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

// The sizes themselves are held to what the entries use by the fixed-curve
// suite's guard pages (tests/ec/fixed).
TEST(P521Scalar, ScratchWords)
{
    for (const fixed_curve_ops* ops : {&p521_ops_generic, &p521_ops_sse2, &p521_ops_x64, &p521_ops_limb58}) {
        forced_ops force(ops);
        EXPECT_EQ(p521_scratch_words(), ops->scratch_words);
    }
    // An x86-64 build takes the 58-bit limbs whatever the record says.
    cpu_info ci{};
    // A record with no feature set gives the same choice as the real one on the next line.
    EXPECT_EQ(p521_ops_choose(ci), &p521_ops_limb58);
    EXPECT_EQ(p521_ops_choose(*cpu_info_get()), &p521_ops_limb58);
    // The first call that needs a table stores the choice.
    forced_ops force(nullptr);
    // The slot was emptied through forced_ops, so the table that was there before returns at the
    // end of the scope and the stored choice does not leak into other tests.
    EXPECT_EQ(p521_scratch_words(), p521_ops_limb58.scratch_words);
    EXPECT_EQ(p521_ops_slot.get(), &p521_ops_limb58);
}

TARN_TEST_EACH_TIER(P521Scalar, EdgeScalars, ::p521_test::variants(), v)
{
    const limbs zero(P521_WORDS, 0);
    limbs one = zero;
    one[0] = 1;
    const limbs g = g_affine(), p3 = point_3g();
    ASSERT_FALSE(p3.empty()) << "oracle failed";
    std::mt19937_64 rng(21);
    // Below 2^500 and odd, so the blind is neither 0 nor a multiple of p.
    limbs blind = random_scalar(rng, 500);
    blind[0] |= 1;
    forced_ops force(v.ops);
    // k = 0: 54 zero limbs.
    EXPECT_EQ(mul_fixed(zero), limbs(P521_POINT_LIMBS, 0)) << v.name;
    EXPECT_EQ(mul_var(zero, p3), limbs(P521_POINT_LIMBS, 0)) << v.name;
    EXPECT_EQ(mul_var(zero, p3, &blind), limbs(P521_POINT_LIMBS, 0)) << v.name;
    // k = 1: the point itself with Z = 1, exactly.
    EXPECT_EQ(mul_fixed(one), jacobian(g)) << v.name;
    EXPECT_EQ(mul_var(one, p3), jacobian(p3)) << v.name;
    // The blind leaves no trace for this scalar. BlindingChangesCoordinatesNotPoint sets bit 520
    // of its k for that reason.
    EXPECT_EQ(mul_var(one, p3, &blind), jacobian(p3)) << v.name;
    // k = n: Z = 0.
    EXPECT_TRUE(z_zero(mul_fixed(words(kN)))) << v.name;
    EXPECT_TRUE(z_zero(mul_var(words(kN), p3))) << v.name;
}

TARN_TEST_EACH_TIER(P521Scalar, MultiplesMatchPython, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(22);
    const limbs p3 = point_3g();
    ASSERT_FALSE(p3.empty()) << "oracle failed";
    const std::string p3x = hex(p3.data()), p3y = hex(p3.data() + 18);
    // Values just below n, small ones, and 3f and 40 on either side of 64, the number of entries
    // in a table row. The last string has 131 digits, a 1 and 130 f's: 1 + 4 * 130 = 521 one bits.
    std::vector<limbs> ks = {n_plus(-18), n_plus(-1), n_plus(-9), words("3f"), words("40"),
                             words("64"), words("7f"), words("2"),
                             words(std::string(131, 'f').replace(0, 1, "1"))};  // 2^521 - 1
    // 521-bit values with the top bits set, and values above n.
    limbs top = random_scalar(rng);
    top[16] |= 0x1ff;
    ks.push_back(top);
    // Exceeds n, so it has to give the same point as k = 5.
    ks.push_back(n_plus(5));
    for (int i = 0; i < 6; i++)
        ks.push_back(random_scalar(rng));
    ks.push_back(random_scalar(rng, 200));
    limbs blind = random_scalar(rng, 520);
    blind[0] |= 1;
    mp_test::batch b;
    forced_ops force(v.ops);
    for (const limbs& k : ks) {
        const std::string kh = hex(k);
        b.add("gmul", {kh}, affine_hex(mul_fixed(k).data()), std::string(v.name) + " fixed");
        b.add("smul", {kh, p3x, p3y}, affine_hex(mul_var(k, p3).data()),
              std::string(v.name) + " var");
        // Compared with the same oracle query as the unblinded run, since a blind may not move the
        // point.
        const limbs blinded = mul_var(k, p3, &blind);
        b.add("smul", {kh, p3x, p3y}, affine_hex(blinded.data()),
              std::string(v.name) + " var blinded");
        // P = G through the variable-base path equals the fixed-base result.
        EXPECT_EQ(affine_hex(mul_var(k, g_affine()).data()), affine_hex(mul_fixed(k).data()))
            << v.name << " " << kh;
    }
    b.check();
}

TARN_TEST_EACH_TIER(P521Scalar, BlindingChangesCoordinatesNotPoint, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(23);
    limbs k = random_scalar(rng);
    k[16] |= 0x100;  // bit 520: the top window's digit is not 0
    limbs blind = random_scalar(rng, 520);
    blind[0] |= 1;
    forced_ops force(v.ops);
    const limbs plain = mul_var(k, g_affine()), blinded = mul_var(k, g_affine(), &blind);
    // The limbs must differ, which shows that the blind was used at all. The affine comparison
    // after it shows that the point stayed the same.
    EXPECT_NE(plain, blinded) << v.name;
    EXPECT_EQ(affine_hex(plain.data()), affine_hex(blinded.data())) << v.name;
}

TARN_TEST_EACH_TIER(P521Scalar, MulAdd, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(25);
    const limbs q = point_3g();
    ASSERT_FALSE(q.empty()) << "oracle failed";
    const limbs zero(P521_WORDS, 0), n = words(kN);
    limbs five = zero;
    five[0] = 5;
    const std::string qx = hex(q.data()), qy = hex(q.data() + 18);
    mp_test::batch b;
    forced_ops force(v.ops);
    EXPECT_TRUE(z_zero(muladd(zero, zero, q))) << v.name;
    // Q = 3G has order n, so u2 = n contributes nothing, just like u2 = 0.
    EXPECT_TRUE(z_zero(muladd(zero, n, q))) << v.name;
    // Limb equality is more than reaching the same point: n + 5 has to behave exactly as 5 does.
    // The next line holds u2 = 0 to the fixed-base result in the same way.
    EXPECT_EQ(muladd(n_plus(5), zero, q), muladd(five, zero, q)) << v.name;
    EXPECT_EQ(muladd(n_plus(5), zero, q), mul_fixed(five)) << v.name;
    // 2^576 - 1, the largest value 18 words can hold and far above n.
    const limbs all_ones(P521_WORDS, 0xffffffff);
    for (int t = 0; t < 4; t++) {
        // Rounds 0 and 1 use two random scalars, round 2 sets u2 to all ones and round 3 sets u1.
        const limbs u1 = t == 3 ? all_ones : random_scalar(rng),
                    u2 = t == 2 ? all_ones : random_scalar(rng);
        b.add("muladd", {hex(u1), hex(u2), qx, qy}, affine_hex(muladd(u1, u2, q).data()),
              v.name);
        b.add("gmul", {hex(u1)}, affine_hex(muladd(u1, zero, q).data()), v.name);
        // Q = G with u1 = u2: the final addition meets equal points.
        limbs twice(P521_WORDS + 1, 0);
        // The carry becomes a 19th word. In round 3 the sum is 2^577 - 2, so dropping the carry
        // would ask the oracle for a different multiple.
        twice[P521_WORDS] = mp_add(twice.data(), u1.data(), u1.data(), P521_WORDS);
        b.add("gmul", {mp_test::hex(twice)}, affine_hex(muladd(u1, u1, g_affine()).data()),
              std::string(v.name) + " Q = G");
    }
    b.check();
}

TARN_TEST_EACH_TIER(P521Scalar, ToAffineAndCheckX, ::p521_test::variants(), row)
{
    std::mt19937_64 rng(27);
    limbs p_form(P521_LIMBS, P521_MASK29);
    p_form[17] = P521_MASK28;
    const limbs k = random_scalar(rng);
    std::string reference;
    // The first variant's affine words (pass 0) are the reference for this variant's.
    for (int pass = 0; pass < 2; pass++) {
        // When row is the generic variant, both passes run the same table.
        const variant& v = pass == 0 ? variants()[0] : row;
        forced_ops force(v.ops);
        std::vector<mp_limb> s(p521_scratch_words());
        mp_limb out[36];
        limbs pt = mul_fixed(k);
        for (const limbs& z : {limbs(P521_LIMBS, 0), p_form}) {
            limbs inf = pt;
            std::copy(z.begin(), z.end(), inf.begin() + 36);
            // The pattern proves that all 36 output words are cleared for infinity, not merely
            // left alone.
            std::fill(out, out + 36, 0x5a5a5a5a);
            EXPECT_EQ(p521_point_to_affine(out, inf.data(), s.data()), 0) << v.name;
            EXPECT_EQ(limbs(out, out + 36), limbs(36, 0)) << v.name;
            // out was just cleared, so r is 0 here. Infinity has no x and may not match even that.
            EXPECT_EQ(p521_point_check_x(inf.data(), out), 0) << v.name;
        }
        ASSERT_EQ(p521_point_to_affine(out, pt.data(), s.data()), 1) << v.name;
        // An x below p has 521 bits, 16 full words and nine bits more, so word 17 stays empty.
        EXPECT_EQ(out[17], 0u);
        EXPECT_EQ(out[35], 0u);
        const std::string got = hex(out) + " " + hex(out + 18);
        if (reference.empty())
            reference = got;
        EXPECT_EQ(got, reference) << v.name;
        // x test: x, X given as X + p, r + 2^522 (and more words) all pass.
        limbs r(out, out + 18);
        EXPECT_EQ(p521_point_check_x(pt.data(), r.data()), 1) << v.name;
        limbs xp = pt;
        // Adds p limb by limb without carrying. Limbs reach about 30 bits, for example 0x1fffffff
        // + 0x1fffffff = 0x3ffffffe, and the test has to accept that form.
        for (uint32_t i = 0; i < 18; i++)
            xp[i] += p_form[i];
        EXPECT_EQ(p521_point_check_x(xp.data(), r.data()), 1) << v.name;
        limbs wide = r;
        wide.resize(20, 0);
        // Bit 10 of word 16 is bit 512 + 10 = 522. This and the words set after it lie above x, so
        // the check passes only if they are ignored.
        wide[16] |= 1u << 10;  // 2^522
        wide[17] = 0xffffffff;
        wide[18] = 0x12345678;
        EXPECT_EQ(p521_point_check_x(pt.data(), wide.data()), 1) << v.name;
        limbs r1 = r;
        // If the low word is ffffffff it wraps to 0 without a carry, which still gives a value
        // other than x.
        r1[0] += 1;  // x is even or odd; either way x + 1 differs
        EXPECT_EQ(p521_point_check_x(pt.data(), r1.data()), 0) << v.name;
    }
}

}  // namespace
