// Brainpool point formulas on t1: doubling, mixed and full addition against
// Python's affine formulas on random points, and their special cases.
#include "tests/ec/brainpool/bp_util.h"

using namespace bp_test;

namespace {

// Working state for one size: field scratch fs, point scratch ps of 6W words, the Montgomery one
// and a context built on the generic kernels. ctx.scratch points into fs, so a copied setup would
// still use the original's buffer.
struct setup {
    const size& s;
    uint32_t W;
    limbs fs, ps, one;
    ecp_field_ctx ctx;
    explicit setup(const size& sz)
        : s(sz), W(sz.W), fs(brainpool_field_scratch_words(sz.W)), ps(6 * sz.W), one(sz.W),
          ctx{sz.t1.desc, sz.mul_generic, sz.sqr_generic, nullptr}
    {
        // Has to precede the first kernel call, which takes its scratch from the context.
        ctx.scratch = fs.data();
        limbs i(W, 0);
        i[0] = 1;
        // A Montgomery product divides by R, so R^2 times the integer 1 gives R mod p, the
        // Montgomery form of one.
        s.mul_generic(one.data(), s.r2, i.data(), &ctx);
    }
    // [k]G on t1, affine in Montgomery form.
    limbs affine_mont(const limbs& k)
    {
        limbs scratch(s.scratch_words()), jac(3 * W), xy(2 * W), m(2 * W);
        s.t1.mul_fixed(jac.data(), k.data(), s.table(), scratch.data());
        // A k that is 0 modulo n has no affine form and fails here.
        EXPECT_TRUE(s.to_affine(xy.data(), jac.data(), scratch.data()));
        // to_affine returns plain coordinates. Multiplying by R^2 and dividing by R turns x into x
        // R, the form the point formulas take.
        s.mul_generic(m.data(), xy.data(), s.r2, &ctx);
        s.mul_generic(m.data() + W, xy.data() + W, s.r2, &ctx);
        return m;
    }
    // (x l^2, y l^3, l) for a Montgomery-form l.
    limbs jacobian(const limbs& a, const limbs& l)
    {
        limbs j(3 * W), l2(W);
        // l2 holds l^2 until x has been scaled and is then multiplied in place to l^3 for y, so
        // the order of these four products matters. l must not be 0, or the triple stands for
        // infinity.
        s.mul_generic(l2.data(), l.data(), l.data(), &ctx);
        s.mul_generic(j.data(), a.data(), l2.data(), &ctx);
        s.mul_generic(l2.data(), l2.data(), l.data(), &ctx);
        s.mul_generic(j.data() + W, a.data() + W, l2.data(), &ctx);
        std::copy(l.begin(), l.end(), j.begin() + 2 * W);
        return j;
    }
    limbs neg(const limbs& a)
    {
        // Copies x and replaces y by p - y. The borrow can be ignored because y lies below p, and
        // y is never 0 because the group has odd order and so no point of order two.
        limbs r = a, zero(W, 0);
        (void)mp_sub(r.data() + W, s.p, a.data() + W, W);
        return r;
    }
    // Goes through affine coordinates, so two triples with different Z for the same point give the
    // same text.
    std::string text(const limbs& jac)
    {
        limbs scratch(s.scratch_words()), xy(2 * W);
        return point_text(s.to_affine(xy.data(), jac.data(), scratch.data()), xy.data(), W);
    }
    limbs z(const limbs& jac) { return limbs(jac.begin() + 2 * W, jac.end()); }
};

}  // namespace

TEST(BrainpoolPoints, FormulasEqualPython)
{
    mp_test::batch b;
    mp_test::operands ops(0x9017);
    for (const size& s : sizes()) {
        setup t(s);
        const uint32_t W = s.W;
        for (int i = 0; i < 4; i++) {
            const limbs k1 = ops.below_mod(s.n_words()), k2 = ops.below_mod(s.n_words());
            const limbs a1 = t.affine_mont(k1), a2 = t.affine_mont(k2);
            // Random Z values, so that the formulas are not tried merely on points with Z = one.
            const limbs l1 = ops.below_mod(s.p_words()), l2 = ops.below_mod(s.p_words());
            const limbs j1 = t.jacobian(a1, l1), j2 = t.jacobian(a2, l2);
            // Results of the first member that runs. They go to Python, and the later members must
            // match them in all 3W words, which is stricter than being the same point.
            limbs first_d, first_m, first_a;
            for (const member& m : s.members) {
                if (!m.runs)
                    continue;
                limbs d(3 * W), ma(3 * W), fa(3 * W);
                m.dbl(d.data(), j1.data(), &t.ctx, t.ps.data());
                limbs in = j1;
                m.dbl(in.data(), in.data(), &t.ctx, t.ps.data());
                EXPECT_EQ(in, d) << "in place";
                // For two unrelated points the flag must not matter: the return is 0 in both
                // modes. ma keeps the result of the last pass, with the flag set, and that one is
                // compared further down.
                for (bool flag : {false, true}) {
                    EXPECT_EQ(m.add_mixed(ma.data(), j1.data(), a2.data(), t.one.data(), &t.ctx,
                                          t.ps.data(), flag),
                              0u);
                    in = j1;
                    (void)m.add_mixed(in.data(), in.data(), a2.data(), t.one.data(), &t.ctx,
                                      t.ps.data(), flag);
                    EXPECT_EQ(in, ma);
                }
                m.add(fa.data(), j1.data(), j2.data(), &t.ctx, t.ps.data());
                in = j2;
                m.add(in.data(), j1.data(), in.data(), &t.ctx, t.ps.data());
                EXPECT_EQ(in, fa) << "out = in2";
                if (first_d.empty()) {
                    first_d = d;
                    first_m = ma;
                    first_a = fa;
                    // Python gets the scalars instead of coordinates and works out the point from
                    // k1 and k2. The mixed and the full sum differ in Z but must yield the same
                    // affine text.
                    b.add("dbl", {s.label() + "t1", hex(k1)}, t.text(d), "dbl");
                    b.add("add", {s.label() + "t1", hex(k1), hex(k2)}, t.text(ma), "mixed");
                    b.add("add", {s.label() + "t1", hex(k1), hex(k2)}, t.text(fa), "full");
                } else {
                    EXPECT_EQ(d, first_d) << m.name;
                    EXPECT_EQ(ma, first_m) << m.name;
                    EXPECT_EQ(fa, first_a) << m.name;
                }
            }
        }
    }
    b.check();
}

// The special cases of the mixed addition (both modes), the full addition
// and the doubling, as tables of inputs and expected outcomes.
TEST(BrainpoolPoints, SpecialCases)
{
    mp_test::operands ops(0x5bc);
    for (const size& s : sizes()) {
        setup t(s);
        const uint32_t W = s.W;
        const limbs zero(W, 0), a = t.affine_mont(scalar(s, 7)),
                    l = ops.below_mod(s.p_words());
        // j and jneg share the same Z, so they have equal X and opposite Y.
        const limbs j = t.jacobian(a, l), jneg = t.jacobian(t.neg(a), l);
        limbs inf = j;
        // Only Z is cleared. X and Y keep the words of a real point, so infinity has to be
        // recognised by Z alone.
        std::fill(inf.begin() + 2 * W, inf.end(), 0);
        const limbs one_j = t.jacobian(a, t.one);  // a with Z = one
        for (const member& m : s.members) {
            if (!m.runs)
                continue;
            limbs dbl(3 * W), out(3 * W);
            m.dbl(dbl.data(), j.data(), &t.ctx, t.ps.data());
            // Mixed, flag set.
            limbs ps_before = t.ps;
            // Filled with a marker first, so words the call fails to write cannot pass for a
            // result.
            out.assign(3 * W, 9);
            EXPECT_EQ(m.add_mixed(out.data(), inf.data(), a.data(), t.one.data(), &t.ctx,
                                  t.ps.data(), true), 0u);
            EXPECT_EQ(out, one_j) << "infinity + Q";
            // Infinity plus Q is answered by copying Q with Z = one, and the point scratch must
            // stay as it was.
            EXPECT_EQ(t.ps, ps_before) << "no scratch written";
            EXPECT_EQ(m.add_mixed(out.data(), j.data(), a.data(), t.one.data(), &t.ctx,
                                  t.ps.data(), true), 0u);
            EXPECT_EQ(out, dbl) << "equal points double";
            out = j;
            // P + (-P) in place: Z becomes 0 while X and Y keep the input's words, which the next
            // two checks pin down.
            EXPECT_EQ(m.add_mixed(out.data(), out.data(), t.neg(a).data(), t.one.data(), &t.ctx,
                                  t.ps.data(), true), 0u);
            EXPECT_EQ(t.z(out), zero);
            EXPECT_EQ(limbs(out.begin(), out.begin() + 2 * W), limbs(j.begin(), j.begin() + 2 * W));
            // Mixed, flag clear.
            EXPECT_EQ(m.add_mixed(out.data(), j.data(), a.data(), t.one.data(), &t.ctx,
                                  t.ps.data(), false), 0xffffffffu);
            EXPECT_EQ(out, limbs(3 * W, 0));
            EXPECT_EQ(m.add_mixed(out.data(), j.data(), t.neg(a).data(), t.one.data(), &t.ctx,
                                  t.ps.data(), false), 0u);
            EXPECT_EQ(t.z(out), zero);
            // With the flag clear, infinity plus Q is not repaired either: the result has Z = 0
            // and the return is 0, so the mask does not report this case.
            EXPECT_EQ(m.add_mixed(out.data(), inf.data(), a.data(), t.one.data(), &t.ctx,
                                  t.ps.data(), false), 0u);
            EXPECT_EQ(t.z(out), zero);
            const limbs allzero(3 * W, 0);
            // For the all-zero triple both x2 Z^2 - X and y2 Z^3 - Y are 0, just as for equal
            // points, so the mask is set. inf above has a nonzero X and does not trigger it.
            EXPECT_EQ(m.add_mixed(out.data(), allzero.data(), a.data(), t.one.data(), &t.ctx,
                                  t.ps.data(), false), 0xffffffffu);
            // Full addition.
            m.add(out.data(), j.data(), inf.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(out, j);
            m.add(out.data(), inf.data(), j.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(out, j);
            limbs inf2 = inf;
            // Changing X makes the two infinities distinguishable: the sum must be the first
            // operand's words, not the second's.
            inf2[0] ^= 5;
            m.add(out.data(), inf2.data(), inf.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(out, inf2) << "both at infinity";
            // The same point with another Z has different X and Y words, so equality shows up only
            // after scaling to a common Z. The doubled result may have a different Z than dbl,
            // hence the comparison as text.
            const limbs other = t.jacobian(a, ops.below_mod(s.p_words()));
            m.add(out.data(), j.data(), other.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(t.text(out), t.text(dbl)) << "same point, other representative";
            out = j;
            // Opposite points with the output over the first operand: Z is 0 and the X and Y of
            // that operand survive.
            m.add(out.data(), out.data(), jneg.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(t.z(out), zero);
            EXPECT_EQ(limbs(out.begin(), out.begin() + 2 * W), limbs(j.begin(), j.begin() + 2 * W));
            // Doubling: Z = 0 stays at infinity; Y = 0 gives Z = 0; zeros stay zeros.
            m.dbl(out.data(), inf.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(t.z(out), zero);
            limbs y0 = j;
            // No curve point has Y = 0, so this is a made-up input. The doubled Z is 2 Y Z and
            // must vanish with Y.
            std::fill(y0.begin() + W, y0.begin() + 2 * W, 0);
            m.dbl(out.data(), y0.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(t.z(out), zero);
            m.dbl(out.data(), allzero.data(), &t.ctx, t.ps.data());
            EXPECT_EQ(out, allzero);
        }
    }
}
