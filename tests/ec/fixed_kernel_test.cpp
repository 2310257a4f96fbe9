// The 64-bit kernels of P-224, P-256 and P-384 (MULX/ADX multiply and square,
// the modular addition and subtraction on 64-bit limbs) against the portable
// 32-bit path and the Python model, on random words and on the values where
// carries and the final correction turn: near p, near 2^(32W), single words
// and limb halves at their extremes.
#include "tests/ec/fixed_curve_util.h"

#include "crypto/ec/fixed/fixed_impl_internal.h"

#include <random>

namespace {

using namespace fixed_test;

class FixedKernel : public ::testing::TestWithParam<size_t> {
protected:
    const curve& c() const { return curves()[GetParam()]; }
    uint32_t W() const { return c().W; }
    const member& adx() const { return c().members[2]; }
    const member& plain() const { return c().members[0]; }
    ecp_field_ctx ctx_of(const member& m)
    {
        return ecp_field_ctx{c().desc, m.ops->field_mul, m.ops->field_sqr, field_scratch_.data()};
    }
    limbs field_scratch_ = limbs(256, 0);

    // p + d for a small signed d, modulo 2^(32W).
    limbs p_plus(int64_t d) const
    {
        limbs r = c().p(), v(W(), 0);
        v[0] = (mp_limb)(d < 0 ? -d : d);
        if (d < 0)
            mp_sub(r.data(), r.data(), v.data(), W());
        else
            mp_add(r.data(), r.data(), v.data(), W());
        return r;
    }
    // Values where the carry chains and the final choice turn.
    std::vector<limbs> edges() const
    {
        std::vector<limbs> e;
        for (int64_t d : {-3, -2, -1, 0, 1, 2})
            e.push_back(p_plus(d));
        limbs v(W(), 0);
        e.push_back(v);
        v[0] = 1;
        e.push_back(v);
        e.push_back(limbs(W(), 0xFFFFFFFFu));  // 2^(32W) - 1
        limbs low(W(), 0xFFFFFFFFu);
        low[W() - 1] = 0;
        e.push_back(low);  // 2^(32(W-1)) - 1
        limbs high(W(), 0xFFFFFFFFu);
        for (uint32_t i = 0; i < W() / 2; i++)
            high[i] = 0;
        e.push_back(high);  // all-ones upper words over zeros
        // R - p, one in Montgomery form: a product with it is T = x exactly,
        // so with the values near p above T lands on either side of p.
        limbs one_m(W(), 0);
        mp_sub(one_m.data(), one_m.data(), c().p().data(), W());
        e.push_back(one_m);
        for (uint32_t i = 0; i < W(); i++) {
            limbs one_word(W(), 0);
            one_word[i] = 0xFFFFFFFFu;
            e.push_back(one_word);
            limbs top_bit(W(), 0);
            top_bit[i] = 0x80000000u;
            e.push_back(top_bit);
        }
        // Alternating limb halves: carries in every other word.
        limbs alt(W());
        for (uint32_t i = 0; i < W(); i++)
            alt[i] = i % 2 ? 0xFFFFFFFFu : 0;
        e.push_back(alt);
        for (auto& w : alt)
            w = ~w;
        e.push_back(alt);
        return e;
    }
    // Reference x + y and x - y mod p by whole-number steps, for x, y < p.
    limbs ref_add(const limbs& x, const limbs& y) const
    {
        limbs r(W());
        const limbs p = c().p();
        const mp_limb carry = mp_add(r.data(), x.data(), y.data(), W());
        if (carry || mp_cmp(r.data(), W(), p.data(), W()) >= 0)
            mp_sub(r.data(), r.data(), p.data(), W());
        return r;
    }
    limbs ref_sub(const limbs& x, const limbs& y) const
    {
        limbs r(W());
        if (mp_sub(r.data(), x.data(), y.data(), W())) {
            const limbs p = c().p();
            mp_add(r.data(), r.data(), p.data(), W());
        }
        return r;
    }
};

TEST_P(FixedKernel, MulxProductsMatchThePortablePathAndTheModel)
{
    if (!adx().runs)
        GTEST_SKIP() << c().name << " adx: the machine lacks BMI2 or ADX";
    std::mt19937_64 rng(101 + GetParam());
    std::vector<limbs> vals = edges();
    // Random words, and random values just below and above p.
    for (int i = 0; i < 24; i++) {
        limbs a(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        vals.push_back(a);
        vals.push_back(p_plus(-(int64_t)(rng() % 1000) - 1));
    }
    ecp_field_ctx cx = ctx_of(adx()), cp = ctx_of(plain());
    batch model_batch;
    size_t n = 0;
    auto check = [&](const limbs& a, const limbs& b) {
        limbs got(W()), want(W()), sq(W()), sq_want(W());
        adx().ops->field_mul(got.data(), a.data(), b.data(), &cx);
        plain().ops->field_mul(want.data(), a.data(), b.data(), &cp);
        ASSERT_EQ(hex(got), hex(want)) << c().name << " mul " << hex(a) << " " << hex(b);
        adx().ops->field_sqr(sq.data(), a.data(), &cx);
        plain().ops->field_sqr(sq_want.data(), a.data(), &cp);
        ASSERT_EQ(hex(sq), hex(sq_want)) << c().name << " sqr " << hex(a);
        // In place: r = x = y.
        limbs al = a;
        adx().ops->field_sqr(al.data(), al.data(), &cx);
        ASSERT_EQ(hex(al), hex(sq));
        if (n++ % 7 == 0)
            model_batch.add(std::string("mont ") + c().name + " " + hex(a) + " " + hex(b), hex(got),
                            "mulx");
    };
    for (const limbs& a : vals)
        for (const limbs& b : vals)
            check(a, b);
    // Many random pairs against the portable path alone.
    for (int i = 0; i < 20000; i++) {
        limbs a(W()), b(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        for (auto& w : b)
            w = (mp_limb)rng();
        if (i % 3 == 0)
            a[W() - 1] = 0xFFFFFFFFu;  // at or above p for most of these
        check(a, b);
    }
    model_batch.check();
}

// Squares whose T before the final subtraction is p + d for small d, from
// the model (x is a square root of d R mod p): the final choice turns right
// there, and no product with R - p reaches these from a square. Every
// member gives d mod p, as a square and as a product.
TEST_P(FixedKernel, SquaresLandingNextToP)
{
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed for the model";
    std::vector<std::string> cases;
    std::vector<int> ds;
    for (int d = -8; d <= 8; d++)
        if (d != 0) {
            cases.push_back("square_at " + std::string(c().name) + " " + std::to_string(d));
            ds.push_back(d);
        }
    const std::vector<std::string> xs = model(cases);
    ASSERT_EQ(xs.size(), cases.size()) << "model failed";
    int found = 0;
    for (size_t i = 0; i < xs.size(); i++) {
        if (xs[i] == "-")  // d R is not a square mod p
            continue;
        found++;
        const limbs x = ec_test::words_of(xs[i], W());
        limbs want(W(), 0), small(W(), 0);
        small[0] = (mp_limb)(ds[i] < 0 ? -ds[i] : ds[i]);
        if (ds[i] < 0)
            mp_sub(want.data(), c().p().data(), small.data(), W());
        else
            want = small;
        for (const member& m : c().members)
            if (m.runs) {
                ecp_field_ctx cx = ctx_of(m);
                limbs got(W());
                m.ops->field_sqr(got.data(), x.data(), &cx);
                EXPECT_EQ(hex(got), hex(want)) << c().name << " " << m.name << " square, d = " << ds[i];
                m.ops->field_mul(got.data(), x.data(), x.data(), &cx);
                EXPECT_EQ(hex(got), hex(want)) << c().name << " " << m.name << " product, d = " << ds[i];
            }
    }
    // Half of the d are squares on average; these curves give at least six.
    EXPECT_GE(found, 6) << c().name;
}

TEST_P(FixedKernel, LimbAdditionAndSubtractionMatchWholeNumberSteps)
{
    std::mt19937_64 rng(202 + GetParam());
    std::vector<limbs> vals;
    for (const limbs& e : edges())
        if (mp_cmp(e.data(), W(), c().desc->mont.modulus, W()) < 0)
            vals.push_back(e);
    for (int i = 0; i < 40; i++) {
        limbs a(W()), r(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        mp_mod(r.data(), a.data(), W(), c().desc->mont.modulus, W());
        vals.push_back(r);
    }
    auto run = [&](auto ops) {
        for (const limbs& a : vals)
            for (const limbs& b : vals) {
                limbs r(W());
                decltype(ops)::add(r.data(), a.data(), b.data());
                ASSERT_EQ(hex(r), hex(ref_add(a, b))) << c().name << " add " << hex(a) << " " << hex(b);
                decltype(ops)::sub(r.data(), a.data(), b.data());
                ASSERT_EQ(hex(r), hex(ref_sub(a, b))) << c().name << " sub " << hex(a) << " " << hex(b);
                // r aliasing x, then y.
                limbs x = a;
                decltype(ops)::add(x.data(), x.data(), b.data());
                ASSERT_EQ(hex(x), hex(ref_add(a, b)));
                limbs y = b;
                decltype(ops)::sub(y.data(), a.data(), y.data());
                ASSERT_EQ(hex(y), hex(ref_sub(a, b)));
            }
    };
    if (W() == 7)
        run(fx<p224_consts>{});
    else if (W() == 8)
        run(fx<p256_consts>{});
    else
        run(fx<p384_consts>{});
}

INSTANTIATE_TEST_SUITE_P(Curves, FixedKernel, ::testing::Values(size_t{0}, size_t{1}, size_t{2}),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(curves()[i.param].name);
                         });

}  // namespace
