// The 64-bit products and squares of P-256 and P-384 that finish with a
// small multiple (3/2 among them) or a subtraction, against the portable
// product followed by the separate modular steps they replace: same words
// for random reduced values and for those where the carries and the
// corrections turn (0, 1, p - 1, p - 2, R - p, p/3 and 2p/3 for the 3/2
// multiple, a subtrahend equal to the product or one above it, ...).
#include "crypto/ec/fixed/fixed_field_internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/fixed/fixed_mulx_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "crypto/mp/mp.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

// Each curve's fused kernels; P-384 has the multiples 1 and 3/2 only.
template <class C>
struct kernels;
template <>
struct kernels<p256_consts> {
    static constexpr bool small_multiples = true;  // K = 2, 3, 4, and 8 for the square
    template <int K>
    static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y) { fx_p256_mul_k_mulx<K>(r, x, y); }
    template <int K>
    static void sqr(mp_limb* r, const mp_limb* x) { fx_p256_sqr_k_mulx<K>(r, x); }
    static void mul_sub(mp_limb* r, const mp_limb* x, const mp_limb* y, const mp_limb* z)
    {
        fx_p256_mul_sub_mulx(r, x, y, z);
    }
    static void sqr_sub2(mp_limb* r, const mp_limb* x, const mp_limb* z) { fx_p256_sqr_sub2_mulx(r, x, z); }
    // The point formulas' steps around a square (the doubling's X1 -+ Z1^2,
    // the mixed addition's X3 and its Y3 factor).
    static void sqr_diff_sum(mp_limb* d, mp_limb* s, const mp_limb* z, const mp_limb* x)
    {
        fx_p256_sqr_diff_sum_mulx(d, s, z, x);
    }
    static void sqr_sub_sub2(mp_limb* r, mp_limb* w, const mp_limb* x, const mp_limb* y, const mp_limb* z)
    {
        fx_p256_sqr_sub_sub2_mulx(r, w, x, y, z);
    }
    static void sqr_sub2_back(mp_limb* r, mp_limb* w, const mp_limb* x, const mp_limb* z)
    {
        fx_p256_sqr_sub2_back_mulx(r, w, x, z);
    }
};
template <>
struct kernels<p384_consts> {
    static constexpr bool small_multiples = false;
    template <int K>
    static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y) { fx_p384_mul_k_mulx<K>(r, x, y); }
    static void mul_sub(mp_limb* r, const mp_limb* x, const mp_limb* y, const mp_limb* z)
    {
        fx_p384_mul_sub_mulx(r, x, y, z);
    }
    static void sqr_sub2(mp_limb* r, const mp_limb* x, const mp_limb* z) { fx_p384_sqr_sub2_mulx(r, x, z); }
};

template <class C>
class FixedFused : public ::testing::Test {
protected:
    static constexpr uint32_t W = C::W;
    using field = fx<C>;
    using kern = kernels<C>;
    using fe = std::array<mp_limb, W>;

    void SetUp() override
    {
        if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
            GTEST_SKIP() << "adx kernels: the machine lacks BMI2 or ADX";
    }

    static fe p_minus(mp_limb d)
    {
        fe e, small{d};
        mp_sub(e.data(), C::P, small.data(), W);
        return e;
    }
    // Reduced values where the carries and the corrections turn.
    static std::vector<fe> values()
    {
        std::vector<fe> v;
        for (mp_limb d : {1u, 2u, 3u, 0xFFFFFFFFu})
            v.push_back(p_minus(d));
        v.push_back(fe{});
        v.push_back(fe{1});
        v.push_back(fe{2});
        fe e{};
        e[W - 1] = 0x80000000u;
        v.push_back(e);
        e = fe{};
        for (uint32_t i = 0; i < W / 2; i++)
            e[i] = 0xFFFFFFFFu;
        v.push_back(e);
        // R - p, one in Montgomery form: a product with it is T = x exactly,
        // so the values here are also the products' T.
        e = fe{};
        mp_sub(e.data(), e.data(), C::P, W);
        v.push_back(e);
        // p/3 and 2p/3 and their neighbours: 3T/2 of an odd T, (3T + p)/2,
        // crosses p at p/3, and of an even one at 2p/3.
        for (mp_limb k : {1u, 2u}) {
            fe third;
            std::copy(C::P, C::P + W, third.begin());
            mp_divrem_word(third.data(), W, 3);
            if (k == 2)
                mp_add(third.data(), third.data(), third.data(), W);
            for (mp_limb d : {0u, 1u, 2u, 3u}) {
                fe n = third, small{d};
                mp_add(n.data(), n.data(), small.data(), W);
                v.push_back(n);
            }
        }
        std::mt19937 rng(2561);
        for (int i = 0; i < 12; i++) {
            for (mp_limb& w : e)
                w = (mp_limb)rng();
            if (mp_cmp(e.data(), W, C::P, W) >= 0)
                mp_sub(e.data(), e.data(), C::P, W);
            v.push_back(e);
        }
        return v;
    }
    static fe portable_mul(const fe& x, const fe& y)
    {
        fe r;
        fx_mont_32<C, false>(r.data(), x.data(), y.data());
        return r;
    }
};

using fused_curves = ::testing::Types<p256_consts, p384_consts>;
class curve_names {
public:
    template <class C>
    static std::string GetName(int)
    {
        return C::W == 8 ? "p256" : "p384";
    }
};
TYPED_TEST_SUITE(FixedFused, fused_curves, curve_names);

TYPED_TEST(FixedFused, MultiplesAfterTheProductAndTheSquare)
{
    using T = TestFixture;
    using A = typename T::field;
    using K = typename T::kern;
    constexpr uint32_t words = T::W;
    const auto v = T::values();
    for (const auto& x : v) {
        for (const auto& y : v) {
            const auto m = T::portable_mul(x, y), s = T::portable_mul(x, x);
            auto want3 = m, got = m;
            A::mul3(want3.data(), want3.data());
            K::template mul<1>(got.data(), x.data(), y.data());
            ASSERT_EQ(got, m);
            // 3/2 x y: reduced, and twice it is 3 x y.
            K::template mul<FX_THREE_HALVES>(got.data(), x.data(), y.data());
            ASSERT_LT(mp_cmp(got.data(), words, TypeParam::P, words), 0);
            A::dbl(got.data(), got.data());
            ASSERT_EQ(got, want3);
            if constexpr (K::small_multiples) {
                auto want2 = m, want4 = m, want8 = s;
                A::dbl(want2.data(), want2.data());
                A::template shl<2>(want4.data(), want4.data());
                A::template shl<3>(want8.data(), want8.data());
                K::template mul<2>(got.data(), x.data(), y.data());
                ASSERT_EQ(got, want2);
                K::template mul<3>(got.data(), x.data(), y.data());
                ASSERT_EQ(got, want3);
                K::template mul<4>(got.data(), x.data(), y.data());
                ASSERT_EQ(got, want4);
                K::template sqr<8>(got.data(), x.data());
                ASSERT_EQ(got, want8);
            }
        }
    }
}

TYPED_TEST(FixedFused, SubtractionsAfterTheProductAndTheSquare)
{
    using T = TestFixture;
    using A = typename T::field;
    using K = typename T::kern;
    const auto v = T::values();
    for (const auto& x : v) {
        for (size_t j = 0; j < v.size(); j++) {
            const auto& y = v[(j + 5) % v.size()];
            const auto m = T::portable_mul(x, y), s = T::portable_mul(x, x);
            // z from the table, and the product itself and one above it
            // (results 0 and p - 1, where the borrow turns).
            auto m1 = m, s1 = s;
            const typename T::fe one{1};
            A::add(m1.data(), m1.data(), one.data());
            A::add(s1.data(), s1.data(), one.data());
            const typename T::fe* mz[] = {&v[j], &m, &m1};
            for (const auto* z : mz) {
                auto want = m, got = m;
                A::sub(want.data(), want.data(), z->data());
                K::mul_sub(got.data(), x.data(), y.data(), z->data());
                ASSERT_EQ(got, want);
            }
            const typename T::fe* sz[] = {&v[j], &s, &s1};
            for (const auto* z : sz) {
                auto want = s, got = s;
                A::sub2(want.data(), want.data(), z->data());
                K::sqr_sub2(got.data(), x.data(), z->data());
                ASSERT_EQ(got, want);
            }
        }
    }
}

// P-256's member has them alone.
class FixedFusedP256 : public FixedFused<p256_consts> {
};

TEST_F(FixedFusedP256, PointStepsAroundTheSquare)
{
    using T = FixedFused<p256_consts>;
    using A = T::field;
    using K = T::kern;
    const auto v = T::values();
    const T::fe one{1}, zero{};
    for (const auto& x : v) {
        for (size_t j = 0; j < v.size(); j++) {
            const auto s = T::portable_mul(x, x);
            // Values next to the square, and to p minus it, where the
            // borrow of x - z^2 and the carry of x + z^2 past p turn.
            auto s_plus = s, s_minus = s, neg = zero, neg_minus = zero;
            A::add(s_plus.data(), s_plus.data(), one.data());
            A::sub(s_minus.data(), s_minus.data(), one.data());
            A::sub(neg.data(), neg.data(), s.data());
            A::sub(neg_minus.data(), neg.data(), one.data());
            const T::fe* xs[] = {&v[j], &s, &s_plus, &s_minus, &neg, &neg_minus};
            for (const auto* u : xs) {
                T::fe want_d, want_s, got_d, got_s;
                A::sub(want_d.data(), u->data(), s.data());
                A::add(want_s.data(), u->data(), s.data());
                K::sqr_diff_sum(got_d.data(), got_s.data(), x.data(), u->data());
                ASSERT_EQ(got_d, want_d);
                ASSERT_EQ(got_s, want_s);
            }
            // r = x^2 - y - 2z, w = z - r: y from the table, the square
            // and one above it; w also in place over z.
            const auto& z = v[(j + 3) % v.size()];
            const T::fe* ys[] = {&v[j], &s, &s_plus};
            for (const auto* y : ys) {
                T::fe want_r = s, want_w = z, got_r, got_w, zw = z;
                A::sub(want_r.data(), want_r.data(), y->data());
                A::sub2(want_r.data(), want_r.data(), z.data());
                A::sub(want_w.data(), want_w.data(), want_r.data());
                K::sqr_sub_sub2(got_r.data(), got_w.data(), x.data(), y->data(), z.data());
                ASSERT_EQ(got_r, want_r);
                ASSERT_EQ(got_w, want_w);
                K::sqr_sub_sub2(got_r.data(), zw.data(), x.data(), y->data(), zw.data());
                ASSERT_EQ(got_r, want_r);
                ASSERT_EQ(zw, want_w);
            }
            // r = x^2 - 2z, w = z - r: z from the table, the square and
            // one above it (r = p - s and p - s - 1; w where z - r turns).
            const T::fe* zs[] = {&z, &s, &s_plus, &s_minus};
            for (const auto* zz : zs) {
                T::fe want_r = s, want_w = *zz, got_r, got_w, zw = *zz;
                A::sub2(want_r.data(), want_r.data(), zz->data());
                A::sub(want_w.data(), want_w.data(), want_r.data());
                K::sqr_sub2_back(got_r.data(), got_w.data(), x.data(), zz->data());
                ASSERT_EQ(got_r, want_r);
                ASSERT_EQ(got_w, want_w);
                K::sqr_sub2_back(got_r.data(), zw.data(), x.data(), zw.data());
                ASSERT_EQ(got_r, want_r);
                ASSERT_EQ(zw, want_w);
            }
        }
    }
}

// In place: the result may be either operand.
TYPED_TEST(FixedFused, ResultOverAnOperand)
{
    using T = TestFixture;
    using A = typename T::field;
    using K = typename T::kern;
    const auto v = T::values();
    const auto& x = v[v.size() - 2];
    const auto& y = v[v.size() - 1];
    const auto& z = v[v.size() - 3];
    const auto m = T::portable_mul(x, y);
    auto want = m;
    A::mul3(want.data(), want.data());
    auto a = x;
    K::template mul<FX_THREE_HALVES>(a.data(), a.data(), y.data());
    A::dbl(a.data(), a.data());
    EXPECT_EQ(a, want);
    auto b = y;
    K::template mul<FX_THREE_HALVES>(b.data(), x.data(), b.data());
    A::dbl(b.data(), b.data());
    EXPECT_EQ(b, want);
    if constexpr (K::small_multiples) {
        a = x;
        K::template mul<3>(a.data(), a.data(), y.data());
        EXPECT_EQ(a, want);
        b = y;
        K::template mul<3>(b.data(), x.data(), b.data());
        EXPECT_EQ(b, want);
    }
    want = m;
    A::sub(want.data(), want.data(), z.data());
    a = x;
    K::mul_sub(a.data(), a.data(), y.data(), z.data());
    EXPECT_EQ(a, want);
    b = y;
    K::mul_sub(b.data(), x.data(), b.data(), z.data());
    EXPECT_EQ(b, want);
    want = T::portable_mul(x, x);
    A::sub2(want.data(), want.data(), z.data());
    a = x;
    K::sqr_sub2(a.data(), a.data(), z.data());
    EXPECT_EQ(a, want);
}

}  // namespace
