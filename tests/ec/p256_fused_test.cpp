// P-256's 64-bit products and squares that finish with a small multiple (3/2
// among them) or a subtraction, against the portable product followed by the separate
// modular steps they replace: same words for random reduced values and for
// those where the carries and the corrections turn (0, 1, p - 1, p - 2, ...).
#include "crypto/ec/fixed/fixed_field_internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/fixed/fixed_mulx_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using C = p256_consts;
using A = fx<C>;
using fe = std::array<mp_limb, 8>;

// Builds 21 reduced operands: nine edge values, then twelve random ones from a fixed seed. Other
// tests pick entries by position, so inserting or reordering values changes what they cover.
std::vector<fe> values()
{
    std::vector<fe> v;
    for (uint32_t d : {1u, 2u, 3u, 0xFFFFFFFFu}) {
        fe e;
        mp_limb small[8] = {d};
        mp_sub(e.data(), C::P, small, 8);  // p - d
        v.push_back(e);
    }
    v.push_back(fe{});
    v.push_back(fe{1});
    v.push_back(fe{2});
    v.push_back(fe{0, 0, 0, 0, 0, 0, 0, 0x80000000u});
    v.push_back(fe{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0});
    std::mt19937 rng(2561);
    for (int i = 0; i < 12; i++) {
        fe e;
        for (mp_limb& w : e)
            w = (mp_limb)rng();
        // One subtraction is enough, because p is above 2^255 and so a 256-bit value is below 2p.
        if (mp_cmp(e.data(), 8, C::P, 8) >= 0)
            mp_sub(e.data(), e.data(), C::P, 8);
        v.push_back(e);
    }
    return v;
}

fe portable_mul(const fe& x, const fe& y)
{
    fe r;
    fx_mont_32<C, false>(r.data(), x.data(), y.data());
    return r;
}

// Skips each test on a machine without BMI2 or ADX, where the instructions behind the mulx
// routines would fault. A skip in SetUp keeps the test body from running.
class P256Fused : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
            GTEST_SKIP() << "p256 adx: the machine lacks BMI2 or ADX";
    }
};

TEST_F(P256Fused, MultiplesAfterTheProductAndTheSquare)
{
    const std::vector<fe> v = values();
    for (const fe& x : v) {
        for (const fe& y : v) {
            const fe m = portable_mul(x, y), s = portable_mul(x, x);
            // The expected values take the plain product or square and apply the multiple as a
            // separate modular step. The comparisons are word for word, so a result that is only
            // congruent modulo p fails.
            fe want2 = m, want3 = m, want4 = m, want8 = s, got;
            A::dbl(want2.data(), want2.data());
            A::mul3(want3.data(), want3.data());
            A::shl<2>(want4.data(), want4.data());
            A::shl<3>(want8.data(), want8.data());
            fx_p256_mul_k_mulx<1>(got.data(), x.data(), y.data());
            ASSERT_EQ(got, m);
            fx_p256_mul_k_mulx<2>(got.data(), x.data(), y.data());
            ASSERT_EQ(got, want2);
            fx_p256_mul_k_mulx<3>(got.data(), x.data(), y.data());
            ASSERT_EQ(got, want3);
            fx_p256_mul_k_mulx<4>(got.data(), x.data(), y.data());
            ASSERT_EQ(got, want4);
            fx_p256_sqr_k_mulx<8>(got.data(), x.data());
            ASSERT_EQ(got, want8);
            // 3/2 x y: reduced, and twice it is 3 x y.
            fx_p256_mul_k_mulx<FX_THREE_HALVES>(got.data(), x.data(), y.data());
            // Doubling modulo the odd p is one-to-one on values below p, so this range check and
            // the doubled comparison together fix the result. For a product of 1 the only passing
            // value is (p + 3) / 2, which doubles to p + 3, that is 3.
            ASSERT_LT(mp_cmp(got.data(), 8, C::P, 8), 0);
            A::dbl(got.data(), got.data());
            ASSERT_EQ(got, want3);
        }
    }
}

TEST_F(P256Fused, SubtractionsAfterTheProductAndTheSquare)
{
    const std::vector<fe> v = values();
    for (const fe& x : v) {
        for (const fe& z : v) {
            // Pairs z with the operand five places further on, wrapping at the end: z = v[0] = p -
            // 1 goes with y = v[5] = 1. The index comes from the address of z, so z must stay a
            // reference into v and not become a copy.
            const fe& y = v[(&z - v.data() + 5) % v.size()];
            fe want = portable_mul(x, y), got;
            A::sub(want.data(), want.data(), z.data());
            fx_p256_mul_sub_mulx(got.data(), x.data(), y.data(), z.data());
            ASSERT_EQ(got, want);
            want = portable_mul(x, x);
            // The square is paired with A::sub2, not the A::sub used for the product, so the two
            // expectations are not interchangeable.
            A::sub2(want.data(), want.data(), z.data());
            fx_p256_sqr_sub2_mulx(got.data(), x.data(), z.data());
            ASSERT_EQ(got, want);
        }
    }
}

// In place: the result may be either operand.
TEST_F(P256Fused, ResultOverAnOperand)
{
    const std::vector<fe> v = values();
    // Positions 14 and 15 fall among the random entries, which start at index 9.
    const fe& x = v[14];
    const fe& y = v[15];
    fe want = portable_mul(x, y);
    A::mul3(want.data(), want.data());
    // Works on a copy, since x is needed unchanged for the second call, where the result
    // overwrites the other operand.
    fe a = x;
    fx_p256_mul_k_mulx<3>(a.data(), a.data(), y.data());
    EXPECT_EQ(a, want);
    fe b = y;
    fx_p256_mul_k_mulx<3>(b.data(), x.data(), b.data());
    EXPECT_EQ(b, want);
}

}  // namespace
