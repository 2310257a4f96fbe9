// Fixed-base tables, [k]G, [k]P and [u1]G + [u2]Q against the Python model,
// per-size routines against the generic ones word for word, under every
// combination of field table and selection form.
#include "tests/ec/ec_util.h"
#include "tests/support/cpu.h"
#include "tests/support/sanitizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using ec_test::curve_fixture;
using ec_test::curve_named;
using ec_test::limbs;
using ec_test::named_curve;
using mp_test::hex;

// The base point's table, a scratch area and the affine conversion.
struct engine {
    // f is declared first because the initialisers of n, m, table and scratch read it, and members
    // are initialised in declaration order.
    curve_fixture f;
    uint32_t n, m;
    limbs table, scratch;
    explicit engine(const named_curve& c)
        : f(c), n(c.words), m(c.order_words), table(ecp_fixed_table_words(&f.curve)),
          scratch(ecp_scratch_words(&f.curve))
    {
        // The table is built with whichever field table is in force at this moment, so an engine
        // must be created after the slot overrides it is meant to test.
        limbs ts(ecp_fixed_table_scratch_words(&f.curve));
        ecp_fixed_table_build(table.data(), f.g().data(), &f.curve, ts.data());
    }
    limbs fixed(const limbs& k)
    {
        // The result is 3n words, X, Y and Z in Montgomery form. It is returned in its own vector
        // because the shared scratch is overwritten by the next call.
        limbs out(3 * n);
        ecp_mul_fixed(out.data(), k.data(), table.data(), &f.curve, scratch.data());
        return out;
    }
    limbs var(const limbs& k, const limbs& pt, const mp_limb* blind = nullptr)
    {
        // A null blind asks for the unblinded run; otherwise blind points to n words holding a
        // non-zero field element.
        limbs out(3 * n);
        ecp_mul_var(out.data(), k.data(), pt.data(), blind, &f.curve, scratch.data());
        return out;
    }
    limbs muladd(const limbs& u1, const limbs& u2, const limbs& q)
    {
        // The non-zero fill matters to the z_zero checks: a Z of zero must have been written by
        // the routine and cannot be left over from a fresh vector.
        limbs out(3 * n, 0x77u);
        ecp_muladd(out.data(), u1.data(), table.data(), u2.data(), q.data(), &f.curve);
        return out;
    }
    // The affine point, or empty for the point at infinity (out untouched).
    limbs affine(const limbs& jac)
    {
        // A failed conversion is compared with the copy in keep, so each test that converts the
        // point at infinity also checks that the output was left alone.
        limbs out(2 * n, 0x5Au), keep = out;
        if (!ecp_point_to_affine(out.data(), jac.data(), &f.curve, scratch.data())) {
            EXPECT_EQ(out, keep) << "out written for the point at infinity";
            return {};
        }
        return out;
    }
    // The order minus a small value, as a scalar.
    limbs order_minus(uint32_t v) const
    {
        // The borrow is dropped, so v must not exceed the order. The callers pass at most twice a
        // 7-bit value, 254.
        limbs k = f.order;
        mp_sub_word(k.data(), m, v);
        return k;
    }
    limbs scalar(uint64_t v) const
    {
        limbs k(m, 0);
        // On a one-word order the upper half of v is discarded.
        k[0] = (mp_limb)v;
        if (m > 1)
            k[1] = (mp_limb)(v >> 32);
        return k;
    }
    std::string args(const limbs& pt) const
    {
        // Four model arguments are joined in one string: p, a, then the x and y of pt. Callers put
        // it first in their argument list and add the scalars after it.
        return hex(f.p) + " " + hex(f.a) + " " + hex(pt.data(), n) + " " + hex(pt.data() + n, n);
    }
};

// The curves the model checks visit: all of them, or under the sanitizers
// (an unoptimised build) one per kind of size.
std::vector<named_curve> scalar_curves()
{
    // The names must match those of named_curves() exactly; a misspelt one would silently drop
    // that curve from sanitizer runs.
    const std::set<std::string> light = {"secp112r1", "secp160r1", "P-256", "brainpoolP320r1",
                                         "P-521/18"};
    std::vector<named_curve> v;
    for (const auto& c : ec_test::named_curves())
        if (!tarn_test::asan_build || light.count(c.name))
            v.push_back(c);
    return v;
}

std::string scalar_affine_hex(const limbs& a, uint32_t n)
{
    // The empty vector that engine::affine returns for the point at infinity becomes "-", the form
    // in which the model's answer is compared.
    return a.empty() ? "-" : hex(a.data(), n) + " " + hex(a.data() + n, n);
}

bool z_zero(const limbs& jac, uint32_t n)
{
    // Z occupies the last n of the 3n words. X and Y are not looked at, since Z = 0 alone marks
    // the point at infinity.
    for (uint32_t i = 0; i < n; i++)
        if (jac[2 * n + i])
            return false;
    return true;
}

// The routines of one row, when the row exists.
const ecp_scalar_row* row_of(uint32_t n)
{
    // A null result tells the tests that this size has no per-size routine, and they then skip the
    // comparison with the generic one.
    const ecp_scalar_row* r = &ecp_scalar_table[n];
    return r->mul_var ? r : nullptr;
}

// Field table and selection form, forced together; the mixed combinations
// are held to the same words by SameWordsInEveryCombination.
struct tier {
    bool sse2_field, sse2_select;
};

class EcScalarTier : public ::testing::TestWithParam<tier> {
protected:
    void SetUp() override
    {
        const tier t = GetParam();
        // The skip returns from SetUp before any slot is changed, and the test body does not run.
        if ((t.sse2_field || t.sse2_select) && !tarn_test::machine_has(CPU_SSE2))
            GTEST_SKIP() << "the SSE2 forms need SSE2";
        field_ = std::make_unique<tarn_test::slot_override<fp_get_size_table_fn>>(
            fp_get_size_table_slot, t.sse2_field ? fp_get_size_table_sse2 : fp_get_size_table_plain);
        select_ = std::make_unique<tarn_test::slot_override<ecp_select_fn>>(
            ecp_select_slot, t.sse2_select ? ecp_select_sse2 : ecp_select_plain);
        select16_ = std::make_unique<tarn_test::slot_override<ecp_select16_fn>>(
            ecp_select16_slot, t.sse2_select ? ecp_select16_sse2 : ecp_select16_plain);
    }
    // The overrides are held by pointer because they are made in SetUp, after the skip check. They
    // live as long as the fixture object, which GoogleTest creates anew for each test.
    std::unique_ptr<tarn_test::slot_override<fp_get_size_table_fn>> field_;
    std::unique_ptr<tarn_test::slot_override<ecp_select_fn>> select_;
    std::unique_ptr<tarn_test::slot_override<ecp_select16_fn>> select16_;
};
std::string tier_name(const ::testing::TestParamInfo<tier>& param)
{
    // GoogleTest accepts only letters, digits and underscores in a parameter name, hence the
    // joined words.
    return std::string(param.param.sse2_field ? "field_sse2" : "field_plain") +
           (param.param.sse2_select ? "_select_sse2" : "_select_plain");
}
INSTANTIATE_TEST_SUITE_P(Tiers, EcScalarTier,
                         ::testing::Values(tier{true, true}, tier{false, false}),
                         tier_name);

// Every entry of the table out of Montgomery form against the model, and
// the per-size builder against the generic one.
void check_table(const curve_fixture& f, const limbs& g, mp_test::batch* batch, const char* name)
{
    const uint32_t n = f.n;
    const uint32_t words = ecp_fixed_table_words(&f.curve);
    const uint32_t scratch_words = ecp_fixed_table_scratch_words(&f.curve);
    const uint32_t canary = 16;
    // Both buffers get 16 extra words of a known value, and a builder that writes just past its
    // stated size changes them.
    limbs table(words + canary, 0xC0FFEEu), scratch(scratch_words + canary, 0xBADC0DEu);
    ecp_fixed_table_build(table.data(), g.data(), &f.curve, scratch.data());
    for (uint32_t i = 0; i < canary; i++) {
        EXPECT_EQ(table[words + i], 0xC0FFEEu) << name << " table overrun";
        EXPECT_EQ(scratch[scratch_words + i], 0xBADC0DEu) << name << " scratch overrun";
    }
    // The extra words are cut off so that the comparison with the generic table, which has none,
    // is between equal lengths.
    table.resize(words);
    ec_test::field fl(&f.curve);
    if (row_of(n)) {
        limbs generic(words);
        // The scratch is reused as the first builder left it, so the generic builder also has to
        // work from dirty memory.
        ecp_fixed_table_build_generic(generic.data(), g.data(), &fl.ctx, scratch.data());
        EXPECT_EQ(generic, table) << name << " generic builder";
    }
    // Without a batch the function stops after the overrun and builder comparisons, which saves
    // the model the work of a whole table.
    if (!batch)
        return;
    std::string got;
    // A Montgomery product with plain 1 strips the factor R: xR * 1 / R = x.
    const limbs plain_one(ecp_plain_one, ecp_plain_one + n);
    for (uint32_t e = 0; e < words / (2 * n); e++) {
        // An entry is x followed by y, n words each. For n = 8, entry 3 has its x at word 48 and
        // its y at word 56, and ends before word 64.
        limbs x(table.begin() + 2 * n * e, table.begin() + 2 * n * e + n);
        limbs y(table.begin() + 2 * n * e + n, table.begin() + 2 * n * (e + 1));
        limbs pt = fl.mul(x, plain_one), py = fl.mul(y, plain_one);
        pt.insert(pt.end(), py.begin(), py.end());
        if (e > 0)
            got += " ";
        got += scalar_affine_hex(pt, n);
    }
    // The model is given the order's bit length because the number of windows, and so the list of
    // entries, depends on it.
    batch->add("table",
              {hex(f.p), hex(f.a), hex(g.data(), n), hex(g.data() + n, n),
               hex(limbs{f.curve.order_bits})},
              got, name);
}

TEST_P(EcScalarTier, TablesMatchModel)
{
    mp_test::batch batch;
    // Every entry against the model on a curve per window width and order
    // word count; the per-size builders against the generic one everywhere.
    const std::set<std::string> modelled = {"secp112r1", "secp160r1", "secp224k1", "P-256",
                                            "brainpoolP320r1", "brainpoolP384r1", "P-521/18"};
    for (const auto& nc : scalar_curves()) {
        curve_fixture f(nc);
        check_table(f, f.g(), modelled.count(nc.name) ? &batch : nullptr, nc.name);
    }
    // A 258-bit order (w = 6 divides it): 44 windows, one more than 258 / 6.
    curve_fixture f(curve_named("P-521"));
    limbs order258(17, 0);
    // Word 8 starts at bit 256, so the value 2 there sets bit 257. With the low word the order is
    // 2^257 + 1, odd and 258 bits long.
    order258[8] = 2;
    order258[0] = 1;
    limbs buffer(3 * 17);
    prime_curve_descriptor d{};
    ASSERT_TRUE(ecp_curve_setup(&d, f.p.data(), f.a.data(), f.b.data(), 17, order258.data(), 9,
                                buffer.data()));
    // 44 windows of 32 entries, each entry two coordinates of 17 words: 44 * 32 * 34 = 47872
    // words.
    EXPECT_EQ(ecp_fixed_table_words(&d), 44u * 32 * 34);
    // check_table takes the sizes and the order's bit length from f.curve, so the new descriptor
    // has to go in there. The field and the coefficients stay those of P-521, so f.p, f.a and the
    // base point still fit.
    f.curve = d;
    check_table(f, f.g(), &batch, "P-521 with a 258-bit order");
    batch.check();
}

// Scalars that matter for every curve: the ends, small values, the recoding
// cases of both routines and the scalars whose last addition meets equal
// points when the order's bit w - 1 is clear (and their neighbours).
std::vector<limbs> scalars_for(const engine& e, uint32_t w, mp_test::operands& gen)
{
    // Some of these scalars may not be below the order, so the callers compare each with the order
    // and skip those that are not.
    std::vector<limbs> ks = {e.scalar(0), e.scalar(1), e.scalar(2), e.order_minus(2),
                             e.order_minus(1), e.scalar(31), e.scalar(16), e.scalar(32),
                             e.scalar(1u << (w - 1)), e.scalar(0xFFFFFFFFu)};
    // r is the order's low w bits. Take k = order - 2r = (order - r) - r: if the last digit is -r,
    // the sum so far is [order - r]P, which is [-r]P, the very point about to be added. With w = 5
    // and r = 7, k is order - 14, whose low five bits are 25, or -7 as a signed digit.
    const uint32_t r = e.f.order[0] & ((1u << w) - 1);
    for (uint32_t delta : {0u, 1u, 2u})
        for (int sign : {-1, 1}) {
            limbs k = e.order_minus(2 * r);
            if (sign < 0)
                mp_sub_word(k.data(), e.m, delta);
            else
                mp_add_word(k.data(), e.m, delta);
            // Delta 0 puts the same scalar in twice, which does no harm. With r = 1 and delta 2
            // the sum is the order itself, one of the values the callers skip.
            ks.push_back(k);
        }
    for (int i = 0; i < 3; i++)
        ks.push_back(ec_test::below(gen, e.f.order));
    return ks;
}

TEST_P(EcScalarTier, FixedBaseMatchesModel)
{
    mp_test::operands gen(2024);
    mp_test::batch batch;
    for (const auto& nc : scalar_curves()) {
        engine e(nc);
        const uint32_t n = e.n;
        // This must agree with the window width of the fixed-base table. With another width the
        // test would still pass, but the scalars built around the order's low w bits would miss
        // the equal-point case.
        const uint32_t w = e.f.curve.order_bits <= 320 ? 6 : 7;
        const limbs g = e.f.g();
        ec_test::field fl(&e.f.curve);
        ecp_field_ctx ctx;
        // The generic routine works at the start of e.scratch while the field layer gets the part
        // from word 18n on. The two areas must not overlap, or a field multiplication would
        // overwrite the routine's own values.
        ecp_field_ctx_init(&ctx, &e.f.curve, e.scratch.data() + 18 * n);
        for (const limbs& k : scalars_for(e, w, gen)) {
            if (mp_cmp(k.data(), e.m, e.f.order.data(), e.m) >= 0)
                continue;
            limbs jac = e.fixed(k);
            if (row_of(n)) {
                limbs generic(3 * n);
                ecp_mul_fixed_generic(generic.data(), k.data(), e.table.data(), &ctx,
                                      e.scratch.data());
                EXPECT_EQ(generic, jac) << nc.name << " generic member, k = " << hex(k);
            }
            batch.add("mul", {e.args(g), hex(k)}, scalar_affine_hex(e.affine(jac), n), nc.name);
        }
        // k = 0 is the point at infinity, all 3n words zero.
        EXPECT_EQ(e.fixed(e.scalar(0)), limbs(3 * n, 0)) << nc.name;
        // k = 1 is entry 0 of window 0 with Z = one.
        limbs one_g = fl.affine_mont(g), one = fl.one();
        one_g.insert(one_g.end(), one.begin(), one.end());
        EXPECT_EQ(e.fixed(e.scalar(1)), one_g) << nc.name;
    }
    batch.check();
}

TEST_P(EcScalarTier, VariableBaseMatchesModel)
{
    mp_test::operands gen(77);
    mp_test::batch batch;
    for (const auto& nc : scalar_curves()) {
        engine e(nc);
        const uint32_t n = e.n;
        // P: G and a random multiple of it.
        const limbs g = e.f.g();
        // The random multiple is converted to affine because the variable-base routine takes plain
        // 2n-word points. Should the scalar be 0 there would be no affine point, which the
        // assertion below catches.
        const limbs p2 = e.affine(e.fixed(ec_test::below(gen, e.f.order)));
        ASSERT_FALSE(p2.empty());
        ecp_field_ctx ctx;
        // As in the fixed-base test, the field scratch sits above the routine's own working area,
        // here from word 70n on.
        ecp_field_ctx_init(&ctx, &e.f.curve, e.scratch.data() + 70 * n);
        limbs lambda1(n, 0);
        lambda1[0] = 1;
        // blinded counts over both points, so the 1st, 4th, 7th scalar and so on get the blinding
        // checks. checked_p2 grows just for the second point, because the || below stops early for
        // G; its 1st, 5th and 9th scalars go to the model.
        int checked_p2 = 0, blinded = 0;
        for (const limbs* pt : {&g, &p2}) {
            for (const limbs& k : scalars_for(e, 5, gen)) {
                if (mp_cmp(k.data(), e.m, e.f.order.data(), e.m) >= 0)
                    continue;
                limbs jac = e.var(k, *pt);
                const limbs aff = e.affine(jac);
                if (row_of(n)) {
                    limbs generic(3 * n);
                    ecp_mul_var_generic(generic.data(), k.data(), pt->data(), nullptr, &ctx,
                                        e.scratch.data());
                    EXPECT_EQ(generic, jac) << nc.name << " generic member, k = " << hex(k);
                }
                if (++blinded % 3 == 1) {
                    // Blinding by 1 changes nothing, so the projective words themselves have to
                    // match the unblinded run.
                    EXPECT_EQ(e.var(k, *pt, lambda1.data()), jac) << nc.name << " blind 1";
                    limbs lambda = ec_test::below(gen, e.f.p);
                    // The blind must not be zero, which would turn Z into 0; setting the low bit
                    // rules that out.
                    lambda[0] |= 1;
                    // A random blind gives another representative of the same point, so the
                    // comparison has to be made on affine coordinates and not on the projective
                    // words.
                    EXPECT_EQ(e.affine(e.var(k, *pt, lambda.data())), aff) << nc.name << " blinded";
                }
                // P2 against the model at a few scalars; all of them agree with G's.
                if (pt == &g || ++checked_p2 % 4 == 1)
                    batch.add("mul", {e.args(*pt), hex(k)}, scalar_affine_hex(aff, n), nc.name);
            }
        }
        // k = order - 1 gives -P.
        limbs neg = g;
        // The negative of (x, y) is (x, p - y), so the x half of the copy stays as it is.
        mp_sub(neg.data() + n, e.f.p.data(), g.data() + n, n);
        EXPECT_EQ(e.affine(e.var(e.order_minus(1), g)), neg) << nc.name;
    }
    batch.check();
}

// [0]G and [0]P reach the conversion as the point at infinity, which fails
// and leaves its output untouched (engine::affine checks that).
TEST_P(EcScalarTier, ZeroScalarsReportInfinity)
{
    for (const char* name : {"P-256", "P-521/18", "brainpoolP320r1"}) {
        engine e(curve_named(name));
        EXPECT_TRUE(e.affine(e.fixed(e.scalar(0))).empty()) << name;
        EXPECT_TRUE(e.affine(e.var(e.scalar(0), e.f.g())).empty()) << name;
        limbs blind(e.n, 0);
        // Scaling by a non-zero blind must leave the Z of the point at infinity at 0.
        blind[0] = 12345;
        EXPECT_TRUE(e.affine(e.var(e.scalar(0), e.f.g(), blind.data())).empty()) << name;
        // [n]P through the double-scalar routine (the subgroup check).
        limbs jac = e.muladd(e.scalar(0), e.f.order, e.f.g());
        EXPECT_TRUE(z_zero(jac, e.n)) << name;
        EXPECT_TRUE(e.affine(jac).empty()) << name;
    }
}

TEST_P(EcScalarTier, DoubleScalarMatchesModel)
{
    mp_test::operands gen(5150);
    mp_test::batch batch;
    for (const auto& nc : scalar_curves()) {
        engine e(nc);
        const uint32_t n = e.n, m = e.m;
        const limbs g = e.f.g();
        const limbs q = e.affine(e.fixed(ec_test::below(gen, e.f.order)));
        ecp_field_ctx ctx;
        // The generic double-scalar routine takes no scratch argument of its own, so this buffer
        // serves the field layer alone.
        limbs fs(ECP_FIELD_SCRATCH_MAX);
        ecp_field_ctx_init(&ctx, &e.f.curve, fs.data());
        // Each call checks the dispatched result against the generic routine, queues the affine
        // point for the model, and returns the projective words so that callers can test Z.
        auto run = [&](const limbs& u1, const limbs& u2, const limbs& pt, const char* what) {
            limbs jac = e.muladd(u1, u2, pt);
            limbs generic(3 * n, 0x77u);
            ecp_muladd_generic(generic.data(), u1.data(), e.table.data(), u2.data(), pt.data(), &ctx);
            EXPECT_EQ(generic, jac) << nc.name << " generic member: " << what;
            const limbs aff = e.affine(jac);
            batch.add("muladd", {e.args(g), hex(u1), hex(pt.data(), n),
                                 hex(pt.data() + n, n), hex(u2)},
                      scalar_affine_hex(aff, n), std::string(nc.name) + ": " + what);
            return jac;
        };
        for (int i = 0; i < 4; i++)
            run(ec_test::below(gen, e.f.order), ec_test::below(gen, e.f.order), q, "random");
        const limbs zero = e.scalar(0);
        EXPECT_TRUE(z_zero(run(zero, zero, q, "u1 = u2 = 0"), n)) << nc.name;
        limbs plus5 = e.f.order;
        // The carry is non-zero when order + 5 does not fit in m words; the value would then have
        // wrapped, so the case is skipped.
        if (mp_add_word(plus5.data(), m, 5) == 0) {
            // Comparing projective words is stricter than comparing points: u1 = order + 5 has to
            // follow the same additions as u1 = 5.
            limbs a = e.muladd(plus5, e.scalar(7), q), b = e.muladd(e.scalar(5), e.scalar(7), q);
            EXPECT_EQ(a, b) << nc.name << " u1 = order + 5 acts as 5";
            run(plus5, e.scalar(7), q, "u1 = order + 5");
        }
        EXPECT_EQ(e.muladd(e.f.order, e.scalar(9), q), e.muladd(zero, e.scalar(9), q)) << nc.name;
        run(e.f.order, e.scalar(9), q, "u1 = order");
        EXPECT_TRUE(z_zero(run(zero, e.f.order, q, "(0, order)"), n)) << nc.name;
        const limbs u = ec_test::below(gen, e.f.order);
        // Both halves are the same point [u]G here, so the combined sum runs into doublings in
        // place of ordinary additions.
        run(u, u, g, "Q = G, u2 = u1");
        limbs minus(m);
        mp_sub(minus.data(), e.f.order.data(), u.data(), m);
        // [u]G + [order - u]G = [order]G, so the two halves cancel and Z must be 0.
        EXPECT_TRUE(z_zero(run(u, minus, g, "Q = G, u2 = order - u1"), n)) << nc.name;
        run(e.scalar(32), e.scalar(31), q, "u1 = 32, u2 = 31");
        // 2^32 - 1 is a run of 32 ones, which a signed recoding can turn into -1 at bit 0 and a
        // carry up to bit 32, in the second word.
        run(e.scalar(0xFFFFFFFFu), e.scalar(0xFFFFFFFFu), q, "2^32 - 1");
        run(zero, e.scalar(1), q, "u2 = 1");
        run(e.scalar(1), zero, q, "u1 = 1");
    }
    batch.check();
}

// A curve from the model with a point T of small order r over P-256's prime,
// and a point G of large order whose table stands in for the base point's.
TEST_P(EcScalarTier, DoubleScalarWithSmallOrderPoints)
{
    const named_curve& nc = curve_named("P-256");
    const limbs p = ec_test::words_of(nc.p, 8), order = ec_test::words_of(nc.order, 8);
    std::vector<std::string> cases;
    // The position in this array ties each order to its curve: cases, curves and the later
    // orders[c] share the same index.
    const uint32_t orders[] = {2, 3, 5, 7, 9};
    for (uint32_t r : orders)
        cases.push_back("torsion " + hex(p) + " " + hex(limbs{r}) + " 1");
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed for the model";
    std::vector<std::string> curves = mp_test::oracle(cases);
    ASSERT_EQ(curves.size(), cases.size());
    mp_test::operands gen(9);
    mp_test::batch batch;
    for (size_t c = 0; c < curves.size(); c++) {
        std::istringstream in(curves[c]);
        // The model answers with six hex fields: the coefficients a and b, then the point T, then
        // the point G.
        std::string ah, bh, tx, ty, gx, gy;
        in >> ah >> bh >> tx >> ty >> gx >> gy;
        limbs a = ec_test::words_of(ah, 8), b = ec_test::words_of(bh, 8), buffer(24);
        prime_curve_descriptor d{};
        // The order passed in is P-256's and not that of G on this curve. The random scalars are
        // below it, so reducing u1 modulo this order does not change it.
        ASSERT_TRUE(ecp_curve_setup(&d, p.data(), a.data(), b.data(), 8, order.data(), 8, buffer.data()));
        limbs g = ec_test::words_of(gx, 8), gyw = ec_test::words_of(gy, 8);
        g.insert(g.end(), gyw.begin(), gyw.end());
        limbs t = ec_test::words_of(tx, 8), tyw = ec_test::words_of(ty, 8);
        t.insert(t.end(), tyw.begin(), tyw.end());
        ASSERT_TRUE(ecp_point_on_curve(t.data(), &d));
        limbs table(ecp_fixed_table_words(&d)), ts(ecp_fixed_table_scratch_words(&d));
        ecp_fixed_table_build(table.data(), g.data(), &d, ts.data());
        limbs scratch(ecp_scratch_words(&d));
        for (int i = 0; i < 6; i++) {
            limbs u1 = ec_test::below(gen, order), u2 = ec_test::below(gen, order);
            // With u2 = r, [u2]T is the point at infinity and the sum must be [u1]G alone. The
            // next round uses r + 1, where [u2]T is T again: for r = 3, [4]T = T. The random
            // scalars that follow also keep meeting the few multiples of T, so equal, opposite and
            // infinite operands are common.
            if (i == 0)
                u2 = limbs{orders[c], 0, 0, 0, 0, 0, 0, 0};
            if (i == 1)
                u2 = limbs{orders[c] + 1, 0, 0, 0, 0, 0, 0, 0};
            limbs out(24), aff(16, 0);
            ecp_muladd(out.data(), u1.data(), table.data(), u2.data(), t.data(), &d);
            std::string got = "-";
            if (ecp_point_to_affine(aff.data(), out.data(), &d, scratch.data()))
                got = scalar_affine_hex(aff, 8);
            batch.add("muladd",
                      {hex(p), ah, hex(g.data(), 8), hex(g.data() + 8, 8), hex(u1), tx, ty, hex(u2)},
                      got, "order " + std::to_string(orders[c]));
        }
    }
    batch.check();
}

// A point outside the base point's subgroup on a curve with cofactor 4
// survives [order]Q; a point inside does not.
TEST_P(EcScalarTier, SubgroupCheckOnCofactorCurve)
{
    engine e(curve_named("secp112r2"));
    mp_test::operands gen(4);
    mp_test::batch batch;
    int outside = 0;
    // With cofactor 4 about a quarter of the points lie in the subgroup, so three outside it
    // usually turn up after a few x values. The limit of 40 keeps the loop finite.
    for (int i = 0; i < 40 && outside < 3; i++) {
        limbs x = ec_test::below(gen, e.f.p), pt(8);
        // About half of the x values belong to no point on the curve; those fail to decompress and
        // are passed over.
        if (!ecp_point_decompress(pt.data(), x.data(), 0, &e.f.curve))
            continue;
        // u2 must be used as given. Reduced modulo the order it would become 0, and each point
        // would seem to lie in the subgroup.
        limbs jac = e.muladd(e.scalar(0), e.f.order, pt);
        if (!z_zero(jac, e.n))
            outside++;
        batch.add("muladd", {e.args(e.f.g()), "0", hex(pt.data(), 4), hex(pt.data() + 4, 4), hex(e.f.order)},
                  scalar_affine_hex(e.affine(jac), e.n), "secp112r2 subgroup");
    }
    // Without at least one such point the loop would have shown just the vanishing case, so the
    // test must not pass.
    EXPECT_GT(outside, 0) << "no point outside the subgroup met";
    EXPECT_TRUE(z_zero(e.muladd(e.scalar(0), e.f.order, e.f.g()), e.n));
    batch.check();
}

// A one-word curve: u2 = 2^32 - 1 carries out of the top word onto the last
// NAF digit.
TEST_P(EcScalarTier, OneWordScalars)
{
    // y^2 = x^3 + 7 over 2^31 - 1, with a made-up odd 32-bit order.
    limbs p = {0x7FFFFFFFu}, a = {0}, b = {7}, order = {0xFFFFFFF1u}, buffer(3);
    prime_curve_descriptor d{};
    ASSERT_TRUE(ecp_curve_setup(&d, p.data(), a.data(), b.data(), 1, order.data(), 1, buffer.data()));
    mp_test::operands gen(1);
    limbs g(2), q(2);
    // Each try draws a new x, until one of them decompresses to a point.
    for (limbs* pt : {&g, &q})
        while (!ecp_point_decompress(pt->data(), ec_test::below(gen, p).data(), 0, &d)) {
        }
    limbs table(ecp_fixed_table_words(&d)), ts(ecp_fixed_table_scratch_words(&d));
    ecp_fixed_table_build(table.data(), g.data(), &d, ts.data());
    limbs scratch(ecp_scratch_words(&d));
    mp_test::batch batch;
    const std::string args = "7fffffff 0 " + hex(g.data(), 1) + " " + hex(g.data() + 1, 1);
    // 0xFFFFFFFF is 2^32 - 1, so its signed form needs a digit at bit 32, one past the word.
    // 0x80000000 has just the top bit set and checks the end of the word without that run of ones.
    for (mp_limb u2 : {0xFFFFFFFFu, 31u, 16u, 0x80000000u}) {
        // u1 is kept below the made-up order, so reducing it modulo that order changes nothing,
        // although the order is not the curve's real one.
        limbs u1 = {gen.word() % 0xFFFFFFF1u}, u2w = {u2}, out(3), aff(2);
        ecp_muladd(out.data(), u1.data(), table.data(), u2w.data(), q.data(), &d);
        std::string got = ecp_point_to_affine(aff.data(), out.data(), &d, scratch.data())
                              ? scalar_affine_hex(aff, 1) : "-";
        batch.add("muladd", {args, hex(u1), hex(q.data(), 1), hex(q.data() + 1, 1), hex(u2w)}, got,
                  "one word");
    }
    batch.check();
}

// Every combination of field table and selection gives the same words.
TEST(EcScalarTiers, SameWordsInEveryCombination)
{
    mp_test::operands gen(11);
    for (const char* name : {"P-256", "P-521/18", "brainpoolP320r1", "secp160r1"}) {
        const named_curve& nc = curve_named(name);
        std::vector<limbs> results;
        curve_fixture f(nc);
        // The scalars and the blind are drawn once, before the loops, since results can be
        // compared between combinations only when the inputs are the same.
        const limbs k = ec_test::below(gen, f.order), u = ec_test::below(gen, f.order);
        limbs blind = ec_test::below(gen, f.p);
        blind[0] |= 1;
        for (bool sse2_field : {false, true})
            for (bool sse2_select : {false, true}) {
                if ((sse2_field || sse2_select) && !tarn_test::machine_has(CPU_SSE2))
                    continue;
                tarn_test::slot_override<fp_get_size_table_fn> field(
                    fp_get_size_table_slot, sse2_field ? fp_get_size_table_sse2 : fp_get_size_table_plain);
                tarn_test::slot_override<ecp_select_fn> sel(ecp_select_slot,
                                                            sse2_select ? ecp_select_sse2 : ecp_select_plain);
                tarn_test::slot_override<ecp_select16_fn> sel16(
                    ecp_select16_slot, sse2_select ? ecp_select16_sse2 : ecp_select16_plain);
                // The engine is created inside the loop, after the overrides, so the table is also
                // built under the combination being tested.
                engine e(nc);
                // The table and the three results are joined in one vector, so a single comparison
                // per combination covers them.
                limbs r = e.table;
                limbs v = e.fixed(k);
                r.insert(r.end(), v.begin(), v.end());
                v = e.var(k, e.f.g(), blind.data());
                r.insert(r.end(), v.begin(), v.end());
                v = e.muladd(k, u, e.f.g());
                r.insert(r.end(), v.begin(), v.end());
                results.push_back(r);
            }
        // Entry 0 is the all-plain run, as false comes first in both loops. Then 1 is SSE2
        // selection alone, 2 the SSE2 field alone and 3 both. Without SSE2 there is just entry 0
        // and nothing is compared.
        for (size_t i = 1; i < results.size(); i++)
            EXPECT_EQ(results[i], results[0]) << name << " combination " << i;
    }
}

// Both selection forms against a direct copy, for every index and for
// indexes past the end, with entry sizes of 4n and 4n + 2 words.
TEST(EcSelect, FormsAgree)
{
    mp_test::operands gen(3);
    // An affine entry has 2n words and an SSE2 register holds four. For n = 5 that is 10 words,
    // two full registers and two words over, so the odd sizes test the tail.
    for (uint32_t words : {2u, 8u, 10u, 16u, 18u, 34u, 42u}) {
        for (uint32_t count : {1u, 16u, 32u, 64u}) {
            limbs table = gen.random(count * words);
            for (uint32_t index : {0u, 1u, count - 1, count, 0xFFFFFFFFu}) {
                // An index past the end selects nothing, so the expected entry is all zeros. With
                // count = 1 that already applies to index 1.
                limbs want(words, 0);
                if (index < count)
                    want.assign(table.begin() + words * index, table.begin() + words * (index + 1));
                // The first extra word must keep its fill; a form that rounded the entry size up
                // to a full register would overwrite it.
                limbs got(words + 2, 0xABu);
                ecp_select_plain(got.data(), table.data(), count, words, index);
                EXPECT_EQ(limbs(got.begin(), got.begin() + words), want);
                EXPECT_EQ(got[words], 0xABu);
                if (tarn_test::machine_has(CPU_SSE2)) {
                    ecp_select_sse2(got.data(), table.data(), count, words, index);
                    EXPECT_EQ(limbs(got.begin(), got.begin() + words), want) << words << " " << count;
                    EXPECT_EQ(got[words], 0xABu);
                    // The 16-entry forms take no count, so they can be compared only when the
                    // table has exactly 16 entries.
                    if (count == 16) {
                        ecp_select16_sse2(got.data(), table.data(), words, index);
                        EXPECT_EQ(limbs(got.begin(), got.begin() + words), want);
                    }
                }
                if (count == 16) {
                    ecp_select16_plain(got.data(), table.data(), words, index);
                    EXPECT_EQ(limbs(got.begin(), got.begin() + words), want);
                }
            }
        }
    }
}

TEST(EcSelect, ChoiceTable)
{
    // Just the chosen pointers are compared and no selection is run, so the SSE2 answers can be
    // checked on a machine without it.
    EXPECT_EQ(ecp_select_choose(tarn_test::fake_cpu({CPU_SSE2})), ecp_select_sse2);
    EXPECT_EQ(ecp_select_choose(tarn_test::fake_cpu({})), ecp_select_plain);
    EXPECT_EQ(ecp_select16_choose(tarn_test::fake_cpu({CPU_SSE2})), ecp_select16_sse2);
    EXPECT_EQ(ecp_select16_choose(tarn_test::fake_cpu({})), ecp_select16_plain);
}

}  // namespace
