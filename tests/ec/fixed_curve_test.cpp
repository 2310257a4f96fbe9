// P-256 and P-384: field, points, tables and the three scalar
// multiplications of every member against the Python model, with the edge
// cases of each operation.
#include "tests/ec/fixed_curve_util.h"

#include "crypto/ec/fixed/fixed_impl_internal.h"

#include <cstring>
#include <random>

namespace {

using namespace fixed_test;

// Fixture whose parameter is an index into curves(). Its helpers move values between plain and
// Montgomery form and between affine and Jacobian points, using member 0 for the arithmetic, so
// that each test can feed one member's functions directly. Tests usually compare the running
// members word for word, then queue the result in a batch that the Python model settles at the end
// of the test.
class FixedCurve : public ::testing::TestWithParam<size_t> {
protected:
    const curve& c() const { return curves()[GetParam()]; }
    uint32_t W() const { return c().W; }
    // A field record over the member, with a field scratch of its own.
    ecp_field_ctx ctx_of(const member& m)
    {
        // Contexts made here share field_scratch_, so two of them may exist side by side but their
        // field calls must not overlap in time.
        return ecp_field_ctx{c().desc, m.ops->field_mul, m.ops->field_sqr, field_scratch_.data()};
    }
    limbs random_below_p(std::mt19937_64& rng) const
    {
        limbs a(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        limbs r(W());
        // Full random words can exceed p, so they are reduced. Callers seed rng with fixed values,
        // which makes a failure repeatable.
        mp_mod(r.data(), a.data(), W(), c().desc->mont.modulus, W());
        return r;
    }
    limbs random_scalar(std::mt19937_64& rng) const
    {
        limbs a(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        limbs r(W());
        mp_mod(r.data(), a.data(), W(), c().desc->order, W());
        return r;
    }
    // Montgomery form of a plain value, and back.
    limbs to_mont(const limbs& a)
    {
        limbs r(W());
        const member& m = c().members[0];
        ecp_field_ctx ctx = ctx_of(m);
        // The field product is a * b / R mod p with R = 2^(32W), so multiplying by r2 = R^2 gives
        // a * R.
        m.ops->field_mul(r.data(), a.data(), c().desc->mont.r2, &ctx);
        return r;
    }
    limbs from_mont(const mp_limb* a)
    {
        limbs r(W()), one(W(), 0);
        one[0] = 1;
        const member& m = c().members[0];
        ecp_field_ctx ctx = ctx_of(m);
        // Multiplying by a plain 1 leaves only the division by R, which undoes to_mont.
        m.ops->field_mul(r.data(), a, one.data(), &ctx);
        return r;
    }
    // Jacobian (Montgomery) of an affine plain point with Z = z * R.
    limbs jacobian(const limbs& xy, const limbs& z_plain)
    {
        const member& m = c().members[0];
        ecp_field_ctx ctx = ctx_of(m);
        // The Jacobian triple (X, Y, Z) stands for (X / Z^2, Y / Z^3), so x is scaled by z^2 and y
        // by z^3. With z = 2 the point (x, y) becomes (4x, 8y, 2). A zero z would give infinity
        // instead.
        limbs z = to_mont(z_plain), z2(W()), z3(W());
        m.ops->field_sqr(z2.data(), z.data(), &ctx);
        m.ops->field_mul(z3.data(), z2.data(), z.data(), &ctx);
        limbs x = to_mont(limbs(xy.begin(), xy.begin() + W()));
        limbs y = to_mont(limbs(xy.begin() + W(), xy.end()));
        limbs out(3 * W());
        m.ops->field_mul(out.data(), x.data(), z2.data(), &ctx);
        m.ops->field_mul(out.data() + W(), y.data(), z3.data(), &ctx);
        std::copy(z.begin(), z.end(), out.begin() + 2 * W());
        return out;
    }
    // Affine text of a Jacobian result, through the to-affine wrapper.
    std::string affine_text(const mp_limb* pt)
    {
        limbs out(2 * W()), scratch(c().scratch_words());
        // to_affine returns false for infinity, and ok carries that into the text, so infinity can
        // be compared like any other result.
        bool ok = c().to_affine(out.data(), pt, scratch.data());
        return point_text(ok, out.data(), W());
    }
    // The order is that of c().members on each call, so result i collected in a loop over
    // running() belongs to running()[i], which the failure messages rely on.
    std::vector<const member*> running() const
    {
        std::vector<const member*> r;
        for (const auto& m : c().members)
            if (m.runs)
                r.push_back(&m);
        return r;
    }
    // One buffer for the field functions of whichever member is under test, so it has to cover the
    // largest field scratch among them.
    limbs field_scratch_ = limbs(256, 0);
};

// A small fixed scalar helper: v as W words.
limbs small(uint32_t W, uint64_t v)
{
    limbs r(W, 0);
    r[0] = (mp_limb)v;
    // The guard keeps r[1] in bounds for W = 1, which the table test uses to print plain numbers.
    // For W of 2 or more, v = 0x100000002 gives the words {2, 1}.
    if (W > 1)
        r[1] = (mp_limb)(v >> 32);
    return r;
}

limbs minus(const limbs& a, uint64_t v)
{
    limbs r(a.size()), b = small((uint32_t)a.size(), v);
    // The borrow is dropped, so v must not exceed a; otherwise the result wraps.
    mp_sub(r.data(), a.data(), b.data(), (uint32_t)a.size());
    return r;
}

TEST_P(FixedCurve, FieldAgreesWithModelInEveryMember)
{
    std::mt19937_64 rng(7 + GetParam());
    const limbs p = c().p();
    limbs pm1 = minus(p, 1);
    // The edges include operands that are not reduced: p itself, which stands for zero, and all
    // ones, the largest value W words can hold.
    std::vector<std::pair<limbs, limbs>> inputs = {{pm1, pm1}, {limbs(W(), 0), pm1}, {p, p}};
    limbs all_ones(W(), 0xFFFFFFFFu);
    inputs.push_back({all_ones, all_ones});
    inputs.push_back({all_ones, p});
    for (int i = 0; i < 40; i++) {
        limbs a(W()), b(W());
        for (auto& w : a)
            w = (mp_limb)rng();
        for (auto& w : b)
            w = (mp_limb)rng();
        // Every fourth a is reduced below p; the other operands are raw words that may be p or
        // more.
        if (i % 4 == 0)
            a = random_below_p(rng);
        inputs.push_back({a, b});
    }
    batch model_batch;
    for (const auto& [a, b] : inputs) {
        std::vector<std::string> got;
        for (const member* m : running()) {
            ecp_field_ctx ctx = ctx_of(*m);
            limbs r(W()), s(W());
            m->ops->field_mul(r.data(), a.data(), b.data(), &ctx);
            got.push_back(hex(r));
            m->ops->field_sqr(s.data(), a.data(), &ctx);
            limbs s2(W());
            m->ops->field_mul(s2.data(), a.data(), a.data(), &ctx);
            // Squaring has code of its own in the ops, so it is held to the product of a with
            // itself.
            EXPECT_EQ(hex(s), hex(s2)) << m->name;
            // Aliasing: r = x, r = y, r = x = y.
            limbs al = a;
            // The output shares storage with an input here, so a function that wrote r before it
            // had finished reading its operands would give a different result.
            m->ops->field_mul(al.data(), al.data(), b.data(), &ctx);
            EXPECT_EQ(hex(al), hex(r)) << m->name;
            limbs bl = b;
            m->ops->field_mul(bl.data(), a.data(), bl.data(), &ctx);
            EXPECT_EQ(hex(bl), hex(r)) << m->name;
            limbs sq = a;
            m->ops->field_sqr(sq.data(), sq.data(), &ctx);
            EXPECT_EQ(hex(sq), hex(s)) << m->name;
        }
        // With the members equal to one another, sending only got[0] to the model covers them all.
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_EQ(got[i], got[0]) << running()[i]->name;
        model_batch.add(std::string("mont ") + c().name + " " + hex(a) + " " + hex(b), got[0], "mul");
    }
    model_batch.check();
}

TEST_P(FixedCurve, FieldOneInverseAndEdgeValues)
{
    const limbs p = c().p();
    // R mod p = 2^(32W) - p, and p - 1 squared is R^-1 mod p.
    limbs r_mod_p(W()), zero(W(), 0);
    // 0 - p wraps to 2^(32W) - p. That is already R mod p, because p has its top bit set on these
    // curves and the difference is therefore below p.
    mp_sub(r_mod_p.data(), zero.data(), p.data(), W());
    for (const member* m : running()) {
        ecp_field_ctx ctx = ctx_of(*m);
        limbs one(W()), inv(W());
        c().field_one(one.data(), &ctx);
        EXPECT_EQ(hex(one), hex(r_mod_p)) << m->name;
        // one is R mod p, the Montgomery form of 1, and so is its own inverse.
        c().field_inv(inv.data(), one.data(), &ctx);
        EXPECT_EQ(hex(inv), hex(one)) << m->name;
        // Zero has no inverse; the routine is expected to return zero for it rather than fail.
        c().field_inv(inv.data(), zero.data(), &ctx);
        EXPECT_EQ(hex(inv), "0") << m->name;
        // x * x^-1 = one for a random element; in place.
        std::mt19937_64 rng(3);
        limbs x = random_below_p(rng), xi = x, prod(W());
        c().field_inv(xi.data(), xi.data(), &ctx);
        m->ops->field_mul(prod.data(), x.data(), xi.data(), &ctx);
        EXPECT_EQ(hex(prod), hex(one)) << m->name;
        // Multiplying by one returns x; by zero gives zero.
        m->ops->field_mul(prod.data(), x.data(), one.data(), &ctx);
        EXPECT_EQ(hex(prod), hex(x));
        m->ops->field_mul(prod.data(), x.data(), zero.data(), &ctx);
        EXPECT_EQ(hex(prod), "0");
        // (p - 1)^2 / R = R^-1 mod p: R^-1 * R = 1 (times R in Montgomery form).
        limbs pm1 = minus(p, 1), sq(W()), back(W());
        m->ops->field_sqr(sq.data(), pm1.data(), &ctx);
        m->ops->field_mul(back.data(), sq.data(), c().desc->mont.r2, &ctx);  // R^-1 * R^2 / R = 1
        EXPECT_EQ(hex(back), "1") << m->name;
    }
    if (W() == 8) {
        // The checks above take p from the curve itself, so a literal pins P-256's value
        // independently. Its top word is zero, and hex prints no leading zeros, hence seven words
        // of digits.
        EXPECT_EQ(hex(r_mod_p), "fffffffeffffffffffffffffffffffff000000000000000000000001");
    }
}

TEST_P(FixedCurve, Sse2FieldStaysInsideItsScratchAtEveryAlignment)
{
    const member& m = c().members[1];
    // Three more words than the declared size, the most that rounding a word pointer up to a
    // 16-byte boundary can skip.
    const uint32_t bound = c().field_scratch_sse2 + 3;
    std::mt19937_64 rng(11);
    limbs a = random_below_p(rng), b = random_below_p(rng), want(W());
    {
        // Member 0 supplies the expected product, using the fixture's scratch so that area is left
        // to the member under test.
        ecp_field_ctx ctx = ctx_of(c().members[0]);
        c().members[0].ops->field_mul(want.data(), a.data(), b.data(), &ctx);
    }
    alignas(16) mp_limb area[300];
    // area is 16-byte aligned, so these offsets put the scratch 4, 8, 12 and 0 bytes past a
    // boundary, the four positions a word pointer can have.
    for (uint32_t offset_words : {1u, 2u, 3u, 4u}) {
        // The pattern is laid down again for each offset, since the last round has written into
        // the area.
        for (auto& w : area)
            w = 0xA5A5A5A5u;
        ecp_field_ctx ctx{c().desc, m.ops->field_mul, m.ops->field_sqr, area + offset_words};
        limbs r(W());
        m.ops->field_mul(r.data(), a.data(), b.data(), &ctx);
        EXPECT_EQ(hex(r), hex(want));
        m.ops->field_sqr(r.data(), a.data(), &ctx);
        // Both the product and the square have run by now, so a word changed at or past the bound
        // was written by one of them.
        for (uint32_t i = offset_words + bound; i < 300; i++) {
            ASSERT_EQ(area[i], 0xA5A5A5A5u) << "word " << i - offset_words << " at offset " << offset_words;
        }
    }
}

TEST_P(FixedCurve, PointFormulasAgreeWithModelAndSpecialCases)
{
    std::mt19937_64 rng(21);
    const limbs g = c().g();
    batch model_batch;
    limbs one_plain = small(W(), 1);
    for (const member* m : running()) {
        ecp_field_ctx ctx = ctx_of(*m);
        limbs scratch(6 * W()), one(W());
        c().field_one(one.data(), &ctx);
        // Points kG with random Z.
        for (int t = 0; t < 6; t++) {
            // k1 runs over 2 to 7 and k2 over 40, 47, ... 75, so the two points are neither equal
            // nor opposite and the additions take the ordinary path.
            limbs k1 = small(W(), 2 + t), k2 = small(W(), 40 + 7 * t);
            limbs p1(3 * W()), p2(3 * W()), sc(c().scratch_words());
            c().mul_var(p1.data(), k1.data(), g.data(), nullptr, sc.data());
            c().mul_var(p2.data(), k2.data(), g.data(), nullptr, sc.data());
            limbs a1(2 * W()), a2(2 * W());
            ASSERT_TRUE(c().to_affine(a1.data(), p1.data(), sc.data()));
            ASSERT_TRUE(c().to_affine(a2.data(), p2.data(), sc.data()));
            // The points are rebuilt with random Z, so a formula that worked only for Z = 1, or
            // for the Z the multiplication happened to leave, would fail.
            limbs j1 = jacobian(a1, random_below_p(rng)), j2 = jacobian(a2, random_below_p(rng));
            limbs q2(2 * W());
            std::copy(j2.begin(), j2.begin() + 2 * W(), q2.begin());
            // The mixed addition takes its second point as affine x then y in Montgomery form,
            // with no Z.
            limbs aff2m = to_mont(limbs(a2.begin(), a2.begin() + W()));
            limbs aff2y = to_mont(limbs(a2.begin() + W(), a2.end()));
            aff2m.insert(aff2m.end(), aff2y.begin(), aff2y.end());
            const std::string base = std::string(c().name) + " " + hex(a1.data(), W()) + " " +
                                     hex(a1.data() + W(), W());
            const std::string other = hex(a2.data(), W()) + " " + hex(a2.data() + W(), W());
            limbs out(3 * W());
            m->dbl(out.data(), j1.data(), &ctx, scratch.data());
            model_batch.add("double " + base, affine_text(out.data()), m->name);
            // For ordinary points the flag makes no difference: both settings return 0 and give
            // the same sum.
            for (bool flag : {false, true}) {
                EXPECT_EQ(m->add_mixed(out.data(), j1.data(), aff2m.data(), one.data(), &ctx,
                                       scratch.data(), flag), 0u);
                model_batch.add("add " + base + " " + other, affine_text(out.data()), m->name);
            }
            m->add(out.data(), j1.data(), j2.data(), &ctx, scratch.data());
            model_batch.add("add " + base + " " + other, affine_text(out.data()), m->name);
            // out = P and out = Q.
            limbs inplace = j1;
            m->dbl(inplace.data(), inplace.data(), &ctx, scratch.data());
            model_batch.add("double " + base, affine_text(inplace.data()), m->name);
            inplace = j1;
            m->add_mixed(inplace.data(), inplace.data(), aff2m.data(), one.data(), &ctx, scratch.data(), false);
            model_batch.add("add " + base + " " + other, affine_text(inplace.data()), m->name);
            inplace = j2;
            m->add(inplace.data(), j1.data(), inplace.data(), &ctx, scratch.data());
            model_batch.add("add " + base + " " + other, affine_text(inplace.data()), m->name);

            // Special cases. Equal points: P1 against its own affine form.
            limbs aff1 = to_mont(limbs(a1.begin(), a1.begin() + W()));
            limbs aff1y = to_mont(limbs(a1.begin() + W(), a1.end()));
            aff1.insert(aff1.end(), aff1y.begin(), aff1y.end());
            // With the flag clear, equal points are reported and not added: the mask of all ones
            // comes back and out is zeroed, so the caller has to double. With the flag set the
            // same input is doubled inside the call and 0 is returned.
            EXPECT_EQ(m->add_mixed(out.data(), j1.data(), aff1.data(), one.data(), &ctx, scratch.data(), false),
                      0xFFFFFFFFu);
            EXPECT_EQ(hex(out), "0");
            EXPECT_EQ(m->add_mixed(out.data(), j1.data(), aff1.data(), one.data(), &ctx, scratch.data(), true), 0u);
            model_batch.add("double " + base, affine_text(out.data()), m->name);
            // The same point under another Z has different words, so the full addition must find
            // the equality from values scaled to a common Z before it doubles.
            limbs j1b = jacobian(a1, random_below_p(rng));
            m->add(out.data(), j1.data(), j1b.data(), &ctx, scratch.data());
            model_batch.add("double " + base, affine_text(out.data()), m->name);
            // Opposite points: Z = 0, X and Y left as out held them (flag set / full).
            limbs neg1 = aff1;
            limbs pw = c().p();
            // p - y in Montgomery form is the Montgomery form of -y, so a plain subtraction
            // negates the point. No borrow arises as y is below p.
            mp_sub(neg1.data() + W(), pw.data(), aff1.data() + W(), W());
            // The marker shows whether X and Y were written: for opposite points only Z may
            // change.
            limbs marker(3 * W(), 0x5Au);
            out = marker;
            EXPECT_EQ(m->add_mixed(out.data(), j1.data(), neg1.data(), one.data(), &ctx, scratch.data(), true), 0u);
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), "0");
            EXPECT_EQ(hex(out.data(), 2 * W()), hex(marker.data(), 2 * W()));
            out.assign(3 * W(), 0x5Au);
            EXPECT_EQ(m->add_mixed(out.data(), j1.data(), neg1.data(), one.data(), &ctx, scratch.data(), false), 0u);
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), "0");
            limbs negj(3 * W());
            std::copy(j1.begin(), j1.end(), negj.begin());
            // Only Y is negated and Z is kept, so this is -P1 in the same scaling as j1.
            mp_sub(negj.data() + W(), pw.data(), j1.data() + W(), W());
            out = marker;
            m->add(out.data(), j1.data(), negj.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), "0");
            EXPECT_EQ(hex(out.data(), 2 * W()), hex(marker.data(), 2 * W()));
            // Infinity: flag set gives (X2, Y2, one); full addition passes the other.
            limbs inf(3 * W(), 0);
            // X is nonzero while Z is zero, so infinity has to be recognised by Z alone.
            inf[0] = 7;
            EXPECT_EQ(m->add_mixed(out.data(), inf.data(), aff2m.data(), one.data(), &ctx, scratch.data(), true), 0u);
            EXPECT_EQ(hex(out.data(), 2 * W()), hex(aff2m));
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), hex(one));
            m->add(out.data(), inf.data(), j2.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out), hex(j2));
            m->add(out.data(), j2.data(), inf.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out), hex(j2));
            limbs inf2(3 * W(), 0);
            // With both operands at infinity the first is returned: out shows X = 7 from inf, not
            // the zeros of inf2.
            m->add(out.data(), inf.data(), inf2.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out), hex(inf));
            // Flag clear: the all-zero point gives all ones; (X, Y, 0) nonzero gives 0 and Z = 0.
            limbs zero3(3 * W(), 0);
            // In the mixed formulas H = X2 * Z1^2 - X1 and R = Y2 * Z1^3 - Y1. The all-zero triple
            // makes both zero, which looks like equal points, hence the mask. With X1 = 7 and Z1 =
            // 0, H is nonzero, so the ordinary path runs and Z3 = Z1 * H = 0.
            EXPECT_EQ(m->add_mixed(out.data(), zero3.data(), aff2m.data(), one.data(), &ctx, scratch.data(), false),
                      0xFFFFFFFFu);
            EXPECT_EQ(hex(out), "0");
            EXPECT_EQ(m->add_mixed(out.data(), inf.data(), aff2m.data(), one.data(), &ctx, scratch.data(), false), 0u);
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), "0");
            // Doubling keeps infinity; the all-zero point doubles to itself.
            m->dbl(out.data(), inf.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out.data() + 2 * W(), W()), "0");
            m->dbl(out.data(), zero3.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out), "0");
        }
    }
    model_batch.check();
}

TEST_P(FixedCurve, ZeroTestsSeeEveryWord)
{
    for (const member* m : running()) {
        ecp_field_ctx ctx = ctx_of(*m);
        limbs scratch(6 * W()), one(W()), out(3 * W());
        c().field_one(one.data(), &ctx);
        const limbs g = c().g();
        limbs gm = to_mont(limbs(g.begin(), g.begin() + W()));
        limbs gy = to_mont(limbs(g.begin() + W(), g.end()));
        gm.insert(gm.end(), gy.begin(), gy.end());
        for (uint32_t i = 0; i < W(); i++) {
            // Z with one nonzero word is not infinity for the flag-set addition.
            limbs pt(3 * W(), 0);
            // One set bit per round, moved through the words of Z, so a zero test that skipped a
            // word is caught at that word.
            pt[2 * W() + i] = 1;
            // Were the set word missed, pt would pass for infinity and the flag-set addition would
            // return gm itself.
            m->add_mixed(out.data(), pt.data(), gm.data(), one.data(), &ctx, scratch.data(), true);
            EXPECT_NE(hex(out.data(), 2 * W()), hex(gm)) << "word " << i;
            // The full addition treats it as finite too.
            limbs q(3 * W(), 0);
            // q is infinity, so the sum has to be pt. Were pt taken for infinity too, the first
            // operand, all zeros, would come back.
            m->add(out.data(), q.data(), pt.data(), &ctx, scratch.data());
            EXPECT_EQ(hex(out), hex(pt)) << "word " << i;
        }
    }
}

TEST_P(FixedCurve, AddOfValuesSummingToPIsZero)
{
    // P + (-P) in the full addition: H = 0 from U2 - U1 and R = S2 - S1 = 2 S2;
    // a sum equal to p appears in the doubling of a point with Y = p - Y'.
    const limbs p = c().p();
    // a + b = (p - 5) + 5 is exactly p, which has to come out as 0 and not as p; a reduction that
    // only subtracted for sums above p would fail here.
    limbs a = minus(p, 5), b = small(W(), 5), r(W());
    // The argument only carries its type: decltype(ops) selects the curve's field class, whose add
    // and sub are static.
    auto check = [&](auto ops) {
        decltype(ops)::add(r.data(), a.data(), b.data());
        EXPECT_EQ(hex(r), "0");
        decltype(ops)::sub(r.data(), a.data(), a.data());
        EXPECT_EQ(hex(r), "0");
    };
    // The word count tells the curves apart: 7 for P-224, 8 for P-256, and the remaining one is
    // P-384.
    if (W() == 7)
        check(fx<p224_consts>{});
    else if (W() == 8)
        check(fx<p256_consts>{});
    else
        check(fx<p384_consts>{});
}

TEST_P(FixedCurve, ScratchSizesFollowTheChosenMember)
{
    // The sizes themselves are held to what the entries use by the
    // fixed-curve suite's guard pages (tests/ec/fixed).
    for (const member& m : c().members) {
        // Members this processor cannot run are included, since only the size is read here and no
        // entry is called.
        tarn_test::slot_override<const fixed_curve_ops> force(*c().slot, m.ops);
        EXPECT_EQ(c().scratch_words(), m.ops->scratch_words) << m.name;
    }
    {
        // A null slot stands for no choice made yet. The scratch below has a fixed size so that
        // mul_fixed is the first call made on the curve in this state.
        tarn_test::slot_override<const fixed_curve_ops> force(*c().slot, nullptr);
        // An entry called first makes the choice.
        limbs out(3 * W()), k = small(W(), 3), scratch(2000);
        c().mul_fixed(out.data(), k.data(), scratch.data());
        ASSERT_NE(c().slot->get(), nullptr);
        EXPECT_EQ(c().scratch_words(), c().slot->get()->scratch_words);
        // Member 2 is preferred where it runs, and member 1 is the choice otherwise.
        EXPECT_EQ(c().slot->get(), c().members[2].runs ? c().members[2].ops : c().members[1].ops);
    }
    // The choosers are given made-up processors: no features gives the generic ops, SSE2 alone the
    // SSE2 ops, and the ADX ops are chosen with BMI2 and ADX both present. BMI2 without ADX stays
    // on SSE2.
    EXPECT_EQ(p256_ops_choose(tarn_test::fake_cpu({})), &p256_ops_generic);
    EXPECT_EQ(p256_ops_choose(tarn_test::fake_cpu({CPU_SSE2})), &p256_ops_sse2);
    EXPECT_EQ(p256_ops_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX})), &p256_ops_adx);
    EXPECT_EQ(p384_ops_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_BMI2})), &p384_ops_sse2);
}

TEST_P(FixedCurve, TableEntriesAreOnTheCurveAndFollowTheRule)
{
    // Signed digits need only half the multiples, so a window of width w holds 2^(w-1) entries of
    // 2W words, and entry i of window j starts at word (j * per + i) * ew. For w = 5 that is 16
    // entries per window.
    const uint32_t per = 1u << (c().table_w - 1), ew = 2 * W(), last = per - 1;
    const mp_limb* t = c().table;
    const limbs p = c().p();
    const member& m = c().members[0];
    ecp_field_ctx ctx = ctx_of(m);
    limbs scratch(6 * W());
    for (uint32_t j = 0; j < c().table_windows; j++) {
        for (uint32_t i = 0; i < per; i++) {
            const mp_limb* e = t + (j * per + i) * ew;
            // Entries must be fully reduced, not merely right modulo p; this is checked on the
            // stored Montgomery words before they are converted.
            ASSERT_LT(mp_cmp(e, W(), p.data(), W()), 0);
            ASSERT_LT(mp_cmp(e + W(), W(), p.data(), W()), 0);
            limbs xy = from_mont(e), y = from_mont(e + W());
            xy.insert(xy.end(), y.begin(), y.end());
            ASSERT_TRUE(c().on_curve(xy.data())) << j << " " << i;
        }
        // Doubling links the windows: for w = 5 window 0 ends with [16]G, and twice that, [32]G,
        // has to open window 1. The last window has no successor to compare with.
        if (j + 1 < c().table_windows) {
            // Entry 0 of window j + 1 is twice the last entry of window j.
            limbs pt(3 * W()), out(3 * W());
            std::copy(t + (j * per + last) * ew, t + (j * per + per) * ew, pt.begin());
            // Z is one in Montgomery form, which lifts the affine entry to a Jacobian point as dbl
            // expects.
            c().field_one(pt.data() + 2 * W(), &ctx);
            m.dbl(out.data(), pt.data(), &ctx, scratch.data());
            limbs a(2 * W()), sc(c().scratch_words());
            ASSERT_TRUE(c().to_affine(a.data(), out.data(), sc.data()));
            limbs ex = from_mont(t + (j + 1) * per * ew), ey = from_mont(t + (j + 1) * per * ew + W());
            EXPECT_EQ(hex(a.data(), W()), hex(ex)) << j;
            EXPECT_EQ(hex(a.data() + W(), W()), hex(ey)) << j;
        }
    }
    // Window 0 entry 0 is G; first, last and random entries against the model.
    limbs g0 = from_mont(t), g0y = from_mont(t + W());
    g0.insert(g0.end(), g0y.begin(), g0y.end());
    EXPECT_EQ(hex(g0), hex(c().g()));
    batch model_batch;
    std::mt19937_64 rng(5);
    for (uint32_t j = 0; j < c().table_windows; j++) {
        // The random index may repeat the first or last entry, which only repeats a check.
        for (uint32_t i : {0u, last, (uint32_t)(rng() % per)}) {
            const mp_limb* e = t + (j * per + i) * ew;
            // The width, window and index go to the model as one- or two-word numbers in hex,
            // while the expected x and y are the stored words, still in Montgomery form.
            model_batch.add(std::string("entry ") + c().name + " " + hex(small(1, c().table_w)) + " " +
                                hex(small(1, j)) + " " +
                                hex(small(1, i)),
                            hex(e, W()) + " " + hex(e + W(), W()), "entry");
        }
    }
    model_batch.check();
}

}  // namespace

// The values are indices into curves() and have to stay in step with it. The lambda names each
// instance after its curve, and gtest needs those names to be distinct.
INSTANTIATE_TEST_SUITE_P(Curves, FixedCurve, ::testing::Values(size_t{0}, size_t{1}, size_t{2}),
                         [](const ::testing::TestParamInfo<size_t>& tp) { return std::string(curves()[tp.param].name); });

namespace {

using namespace fixed_test;

// Adds the scalar lists for the multiplication tests to the fixture's helpers. As a suite of its
// own it needs its own instantiation, and the tests of FixedCurve are not run again under it.
class FixedScalar : public FixedCurve {
protected:
    // Scalars: the edges of the signed-window recoding (small values, values
    // near n, a negative digit in every window) and random values.
    std::vector<limbs> scalars()
    {
        const uint32_t w = W();
        const limbs n = c().n();
        auto sub_n = [&](uint64_t v) {
            limbs r(w), b(w, 0);
            b[0] = (mp_limb)v;
            b[1] = (mp_limb)(v >> 32);
            // n - v for a small v; the results serve as scalars just below the order.
            mp_sub(r.data(), n.data(), b.data(), w);
            return r;
        };
        auto num = [&](uint64_t v) {
            limbs r(w, 0);
            r[0] = (mp_limb)v;
            r[1] = (mp_limb)(v >> 32);
            return r;
        };
        // 31 and 32 sit at the edge of a 5-bit window: 31 recodes as 32 - 1, a digit of -1 with a
        // carry into the next window.
        std::vector<limbs> ks = {num(0), num(1), num(2), num(3), num(31), num(32), num(64),
                                 num(65), sub_n(1), sub_n(2), sub_n(3)};
        // Around n - 2 (n mod 2^w) for the widths used.
        for (uint32_t width : {5u, c().table_w}) {
            // Let t = n mod 2^width. Then n - 2t = (n - t) - t, where n - t fills only the windows
            // above the lowest. As [n - t]P = [-t]P, adding a lowest digit of -t can meet an equal
            // point. n is odd, so t is at least 1 and v + d does not go below 0.
            uint64_t v = 2 * (n[0] & ((1u << width) - 1));
            for (int64_t d = -2; d <= 2; d++)
                ks.push_back(sub_n((uint64_t)((int64_t)v + d)));
        }
        // Every w-bit group 2^(w-1): negative digits in every window, for both widths.
        for (uint32_t width : {5u, c().table_w}) {
            limbs k(w, 0);
            // Sets the top bit of each window, bits 4, 9, 14 and so on for width 5. Stopping short
            // of the top 8 bits keeps k below n.
            for (uint32_t bit = width - 1; bit + 8 < 32 * w; bit += width)
                k[bit / 32] |= 1u << (bit % 32);
            ks.push_back(k);
        }
        std::mt19937_64 rng(99 + GetParam());
        for (int i = 0; i < 8; i++) {
            limbs a(w);
            for (auto& x : a)
                x = (mp_limb)rng();
            limbs r(w);
            mp_mod(r.data(), a.data(), w, n.data(), w);
            ks.push_back(r);
        }
        return ks;
    }
};

TEST_P(FixedScalar, FixedAndVariableBaseAgreeWithModelInEveryMember)
{
    const limbs g = c().g();
    // A second base point: [5]G.
    limbs p5(3 * W()), pt(2 * W()), scratch(c().scratch_words());
    limbs five(W(), 0);
    five[0] = 5;
    // The base point is converted to affine because mul_var takes it as plain x then y.
    c().mul_fixed(p5.data(), five.data(), scratch.data());
    ASSERT_TRUE(c().to_affine(pt.data(), p5.data(), scratch.data()));
    const std::string pt_text = hex(pt.data(), W()) + " " + hex(pt.data() + W(), W());
    std::mt19937_64 rng(4);
    limbs lambda(W());
    for (auto& x : lambda)
        x = (mp_limb)rng();
    // Clearing the top bit keeps lambda below p, as p has its top bit set on these curves.
    lambda[W() - 1] &= 0x7FFFFFFFu;
    limbs lambda_one(W(), 0);
    lambda_one[0] = 1;
    batch model_batch;
    for (const limbs& k : scalars()) {
        std::vector<std::string> fixed_words, var_words;
        for (const member* m : running()) {
            // The override comes before the scratch is sized, since scratch_words() answers for
            // the member in the slot.
            tarn_test::slot_override<const fixed_curve_ops> force(*c().slot, m->ops);
            // One spare word lets the calls below start at sc + 1 and still have the full size
            // behind them.
            limbs sc(c().scratch_words() + 1);
            limbs out(3 * W()), out_var(3 * W()), out_blind(3 * W()), out_one(3 * W());
            // Unaligned scratch on purpose.
            c().mul_fixed(out.data(), k.data(), sc.data() + 1);
            // The raw Jacobian words are kept, so the members are held to the same representation
            // and not just to the same point.
            fixed_words.push_back(hex(out));
            c().mul_var(out_var.data(), k.data(), pt.data(), nullptr, sc.data() + 1);
            var_words.push_back(hex(out_var));
            // A lambda changes the scaling of the result but not the point, so this one is
            // compared in affine form, while lambda = 1 has to reproduce the words of the call
            // without one.
            c().mul_var(out_blind.data(), k.data(), pt.data(), lambda.data(), sc.data() + 1);
            c().mul_var(out_one.data(), k.data(), pt.data(), lambda_one.data(), sc.data() + 1);
            EXPECT_EQ(hex(out_one), hex(out_var)) << m->name;
            EXPECT_EQ(affine_text(out_blind.data()), affine_text(out_var.data())) << m->name;
            if (hex(k) == "0") {
                EXPECT_EQ(hex(out), "0") << "[0]G is the all-zero triple";
                EXPECT_EQ(hex(out_var.data() + 2 * W(), W()), "0");
                limbs a(2 * W(), 0x77u);
                // to_affine refuses infinity and leaves its output alone, which the 0x77 filling
                // shows.
                EXPECT_FALSE(c().to_affine(a.data(), out.data(), sc.data()));
                EXPECT_EQ(a[0], 0x77u);
            }
        }
        for (size_t i = 1; i < fixed_words.size(); i++) {
            EXPECT_EQ(fixed_words[i], fixed_words[0]) << running()[i]->name;
            EXPECT_EQ(var_words[i], var_words[0]) << running()[i]->name;
        }
        limbs out(3 * W()), sc(c().scratch_words());
        // The override has ended, so this runs whichever member the slot selects. One model query
        // per scalar is enough, as the members were just found equal.
        c().mul_fixed(out.data(), k.data(), sc.data());
        model_batch.add(std::string("mulg ") + c().name + " " + hex(k), affine_text(out.data()), "[k]G");
        c().mul_var(out.data(), k.data(), pt.data(), nullptr, sc.data());
        model_batch.add(std::string("mul ") + c().name + " " + hex(k) + " " + pt_text,
                        affine_text(out.data()), "[k]P");
    }
    model_batch.check();
    (void)g;
}

TEST_P(FixedScalar, DoubleScalarAgreesWithModelAndEdgeCases)
{
    const uint32_t w = W();
    const limbs g = c().g(), n = c().n();
    limbs p7(3 * W()), q(2 * W()), scratch(c().scratch_words());
    limbs seven(w, 0);
    seven[0] = 7;
    c().mul_fixed(p7.data(), seven.data(), scratch.data());
    // Q is [7]G, so the expected sums are multiples of G as well.
    ASSERT_TRUE(c().to_affine(q.data(), p7.data(), scratch.data()));
    const std::string q_text = hex(q.data(), w) + " " + hex(q.data() + w, w);
    auto num = [&](uint64_t v) {
        limbs r(w, 0);
        r[0] = (mp_limb)v;
        r[1] = (mp_limb)(v >> 32);
        return r;
    };
    auto plus_n = [&](uint64_t v) {
        limbs r(w), b = num(v);
        mp_add(r.data(), n.data(), b.data(), w);
        return r;
    };
    limbs all_ones(w, 0xFFFFFFFFu);
    // The scalars need not be below n: n acts as 0, n + 1 as 1, and {n + 5, 3} has to give [5]G +
    // [3]Q. All ones is the largest value W words can hold.
    std::vector<std::pair<limbs, limbs>> cases = {
        {num(0), num(0)}, {num(0), n}, {num(0), plus_n(1)}, {plus_n(5), num(3)}, {n, num(9)},
        {num(0), all_ones}, {num(11), all_ones}, {num(1), num(1)}, {num(31), num(31)},
    };
    std::mt19937_64 rng(17 + GetParam());
    for (int i = 0; i < 10; i++) {
        limbs a(w), b(w);
        for (auto& x : a)
            x = (mp_limb)rng();
        for (auto& x : b)
            x = (mp_limb)rng();
        mp_mod(a.data(), a.data(), w, n.data(), w);
        mp_mod(b.data(), b.data(), w, n.data(), w);
        cases.push_back({a, b});
    }
    batch model_batch;
    for (const auto& [u1, u2] : cases) {
        std::vector<std::string> words;
        for (const member* m : running()) {
            tarn_test::slot_override<const fixed_curve_ops> force(*c().slot, m->ops);
            limbs out(3 * w);
            // Unlike the other two multiplications, muladd is passed no scratch.
            c().muladd(out.data(), u1.data(), u2.data(), q.data());
            words.push_back(hex(out));
        }
        for (size_t i = 1; i < words.size(); i++)
            EXPECT_EQ(words[i], words[0]) << running()[i]->name;
        limbs out(3 * w);
        c().muladd(out.data(), u1.data(), u2.data(), q.data());
        model_batch.add(std::string("muladd ") + c().name + " " + hex(u1) + " " + hex(u2) + " " + q_text,
                        affine_text(out.data()), "muladd");
    }
    // Q = G with u1 = u2 doubles at the end; [u2]Q = -[u1]G gives infinity.
    limbs out(3 * w), k = num(12345);
    c().muladd(out.data(), k.data(), k.data(), g.data());
    model_batch.add(std::string("muladd ") + c().name + " " + hex(k) + " " + hex(k) + " " +
                        hex(g.data(), w) + " " + hex(g.data() + w, w),
                    affine_text(out.data()), "Q = G");
    limbs nk(w);
    // [k]G + [n - k]G = [n]G, which is infinity. Only Z is checked, since X and Y carry no meaning
    // there.
    mp_sub(nk.data(), n.data(), k.data(), w);
    c().muladd(out.data(), k.data(), nk.data(), g.data());
    EXPECT_EQ(hex(out.data() + 2 * w, w), "0");
    model_batch.check();
}

}  // namespace

// The same indices and names as for FixedCurve; the suite name keeps the two sets of tests apart.
INSTANTIATE_TEST_SUITE_P(Curves, FixedScalar, ::testing::Values(size_t{0}, size_t{1}, size_t{2}),
                         [](const ::testing::TestParamInfo<size_t>& tp) { return std::string(curves()[tp.param].name); });
