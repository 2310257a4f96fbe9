// The SM2 field of every member: products against Python, identical words,
// the edge values, aliasing, one and the inverse, and the scratch bounds.
#include "tests/ec/sm2/sm2_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace sm2_test;

// Values whose words sit at the edges: all ones below p, single words, p - 1.
std::vector<limbs> edge_values()
{
    std::vector<limbs> v = {words("0"), words("1"), words("2"), n_plus(0), words(kP)};
    (void)mp_sub(v[4].data(), v[4].data(), words("1").data(), SM2_WORDS);  // p - 1
    v.push_back(words("fffffffeffffffffffffffffffffffffffffffff00000000fffffffffffffffe"));
    v.push_back(words("ffffffff00000000ffffffffffffffff"));
    v.push_back(words("100000000000000000000000000000000000000000000000000000000"));
    return v;
}

TARN_TEST_EACH_TIER(Sm2Field, ProductsMatchPythonInEveryMember, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(1);
    std::vector<std::pair<limbs, limbs>> cases;
    for (const limbs& a : edge_values())
        for (const limbs& b : edge_values())
            cases.emplace_back(a, b);
    for (int t = 0; t < 200; t++)
        cases.emplace_back(random_below(rng, kP), random_below(rng, kP));
    mp_test::batch b;
    field f(m.ops), portable(members()[0].ops);
    for (size_t i = 0; i < cases.size(); i++) {
        const limbs& x = cases[i].first;
        const limbs& y = cases[i].second;
        const limbs r = f.mul(x, y);
        // Every member's products go to the model, and each gives the
        // portable member's words.
        b.add("mont sm2", {hex(x), hex(y)}, hex(r), "product");
        EXPECT_EQ(r, portable.mul(x, y)) << m.name << " " << hex(x) << " " << hex(y);
        // The squaring equals the product of a value by itself.
        limbs s(SM2_WORDS);
        m.ops->field_sqr(s.data(), x.data(), &f.ctx);
        EXPECT_EQ(s, f.mul(x, x)) << m.name << " square " << hex(x);
    }
    b.check();
}

TARN_TEST_EACH_TIER(Sm2Field, AliasedOperands, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(2);
    field f(m.ops);
    for (int t = 0; t < 20; t++) {
        const limbs x = random_below(rng, kP), y = random_below(rng, kP);
        const limbs want = f.mul(x, y), want_sq = f.mul(x, x);
        limbs ra = x, rb = y, rr = x, rs = x;
        m.ops->field_mul(ra.data(), ra.data(), y.data(), &f.ctx);
        m.ops->field_mul(rb.data(), x.data(), rb.data(), &f.ctx);
        m.ops->field_mul(rr.data(), rr.data(), rr.data(), &f.ctx);
        m.ops->field_sqr(rs.data(), rs.data(), &f.ctx);
        EXPECT_EQ(ra, want) << m.name;
        EXPECT_EQ(rb, want) << m.name;
        EXPECT_EQ(rr, want_sq) << m.name;
        EXPECT_EQ(rs, want_sq) << m.name;
    }
}

TARN_TEST_EACH_TIER(Sm2Field, EdgeValues, ::sm2_test::members(), m)
{
    const limbs p = words(kP), zero(SM2_WORDS, 0), one_plain = words("1");
    limbs pm1(SM2_WORDS);
    (void)mp_sub(pm1.data(), p.data(), one_plain.data(), SM2_WORDS);
    // R mod p = 2^256 - p = 2^224 + 2^96 - 2^64 + 1.
    const limbs r_mod_p = words("100000000000000000000000000000000ffffffff0000000000000001");
    std::mt19937_64 rng(3);
    field f(m.ops);
    // (-1)^2 = 1: both give R^-1 mod p, the product of the words 1 and 1.
    const limbs r_inv = f.mul(one_plain, one_plain);
    EXPECT_EQ(f.mul(pm1, pm1), r_inv) << m.name;
    limbs s(SM2_WORDS);
    m.ops->field_sqr(s.data(), pm1.data(), &f.ctx);
    EXPECT_EQ(s, r_inv) << m.name;
    EXPECT_EQ(f.mul(limbs(sm2_consts::R2, sm2_consts::R2 + 8), one_plain), r_mod_p) << m.name;
    limbs one(SM2_WORDS);
    sm2_field_one(one.data(), &f.ctx);
    EXPECT_EQ(one, r_mod_p) << m.name;
    for (int t = 0; t < 10; t++) {
        const limbs a = random_below(rng, kP);
        EXPECT_EQ(f.mul(a, r_mod_p), a) << m.name;
        EXPECT_EQ(f.mul(zero, a), zero) << m.name;
        // a inv(a) = one, for a of any value other than 0.
        limbs inv(SM2_WORDS);
        sm2_field_inv(inv.data(), a.data(), &f.ctx);
        EXPECT_EQ(f.mul(a, inv), r_mod_p) << m.name;
    }
    limbs inv(SM2_WORDS, 7);
    sm2_field_inv(inv.data(), r_mod_p.data(), &f.ctx);
    EXPECT_EQ(inv, r_mod_p) << m.name;
    sm2_field_inv(inv.data(), zero.data(), &f.ctx);
    EXPECT_EQ(inv, zero) << m.name;
}

TEST(Sm2Field, AddAndSub)
{
    const limbs p = words(kP), zero(SM2_WORDS, 0), one = words("1");
    limbs pm1(SM2_WORDS), r(SM2_WORDS);
    (void)mp_sub(pm1.data(), p.data(), one.data(), SM2_WORDS);
    sm2_field_add(r.data(), pm1.data(), one.data());
    EXPECT_EQ(r, zero);
    sm2_field_sub(r.data(), zero.data(), one.data());
    EXPECT_EQ(r, pm1);
    sm2_field_add(r.data(), pm1.data(), pm1.data());
    EXPECT_EQ(hex(r), "fffffffeffffffffffffffffffffffffffffffff00000000fffffffffffffffd");
    // Against integers, and in place.
    std::mt19937_64 rng(4);
    field f(&sm2_ops_generic);
    for (int t = 0; t < 200; t++) {
        const limbs a = random_below(rng, kP), b = random_below(rng, kP);
        limbs sum(SM2_WORDS + 1, 0), want(SM2_WORDS);
        sum[SM2_WORDS] = mp_add(sum.data(), a.data(), b.data(), SM2_WORDS);
        mp_mod(want.data(), sum.data(), SM2_WORDS + 1, p.data(), SM2_WORDS);
        limbs got = a;
        sm2_field_add(got.data(), got.data(), b.data());
        EXPECT_EQ(got, want);
        limbs diff = a;
        sm2_field_sub(diff.data(), diff.data(), b.data());
        limbs back(SM2_WORDS);
        sm2_field_add(back.data(), diff.data(), b.data());
        EXPECT_EQ(back, a);
        EXPECT_LT(mp_cmp(diff.data(), SM2_WORDS, p.data(), SM2_WORDS), 0);
    }
}

// The SSE2 field scratch starts at the first 16-byte boundary; from a
// pointer 0, 4, 8 or 12 bytes past one, nothing beyond 143 words moves.
// The plain field stays within its 32 words.
TEST(Sm2Field, ScratchStaysWithinItsWords)
{
    std::mt19937_64 rng(5);
    const limbs x = random_below(rng, kP), y = random_below(rng, kP);
    for (const member& m : members()) {
        if (!available(m) || m.kind == ADX)
            continue;
        const uint32_t size = m.kind == SSE2 ? SM2_FIELD_SCRATCH_SSE2 : SM2_FIELD_SCRATCH_GENERIC;
        for (uint32_t skew = 0; skew < 4; skew++) {
            alignas(16) mp_limb buf[4 + 143 + 16];
            for (auto& w : buf)
                w = 0x5a5a5a5a;
            mp_limb* s = buf + skew;
            ecp_field_ctx ctx{&sm2_curve, m.ops->field_mul, m.ops->field_sqr, s};
            limbs r(SM2_WORDS);
            m.ops->field_mul(r.data(), x.data(), y.data(), &ctx);
            m.ops->field_sqr(r.data(), x.data(), &ctx);
            for (uint32_t i = 0; i < skew; i++)
                EXPECT_EQ(buf[i], 0x5a5a5a5au) << m.name << " before, skew " << skew;
            for (uint32_t i = skew + size; i < sizeof buf / sizeof buf[0]; i++)
                EXPECT_EQ(buf[i], 0x5a5a5a5au) << m.name << " word " << i - skew << " skew " << skew;
        }
    }
}

}  // namespace
