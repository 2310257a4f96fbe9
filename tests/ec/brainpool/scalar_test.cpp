// Brainpool [k]G, [k]P and [u1]G + [u2]Q against Python on r1 and t1, in
// both members and both square paths; the edge scalars of the equal-point
// repairs; the table; the choice of member and tuning flag; scratch sizes.
#include "tests/ec/brainpool/bp_util.h"

using namespace bp_test;

namespace {

// Affine text of a Jacobian result, through the size's conversion.
std::string affine(const size& s, const limbs& jac)
{
    limbs scratch(s.scratch_words()), xy(2 * s.W);
    return point_text(s.to_affine(xy.data(), jac.data(), scratch.data()), xy.data(), s.W);
}

limbs random_scalar(const size& s, mp_test::operands& ops) { return ops.below_mod(s.n_words()); }

// [j]G on a curve, plain affine, from the entry under test (checked too).
limbs point_of(const size& s, const curve_entries& c, const limbs& j)
{
    limbs scratch(s.scratch_words()), jac(3 * s.W), xy(2 * s.W);
    c.mul_fixed(jac.data(), j.data(), s.table(), scratch.data());
    EXPECT_TRUE(s.to_affine(xy.data(), jac.data(), scratch.data()));
    return xy;
}

}  // namespace

// Every (member, tuning flag) gives the same Jacobian words; the first run is
// checked against the model.
TEST(BrainpoolScalar, MultiplicationsEqualPython)
{
    mp_test::batch b;
    mp_test::operands ops(0x5eed);
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        const int64_t var_edge = -2 * (int64_t)(s.n[0] % 32);  // n - 14, n - 10, n - 18
        std::vector<limbs> ks = {scalar(s, 0), scalar(s, 1), scalar(s, 2), n_plus(s, -1),
                                 n_plus(s, -78), n_plus(s, var_edge)};
        for (int i = 0; i < 4; i++)
            ks.push_back(random_scalar(s, ops));
        const limbs j = random_scalar(s, ops);
        for (const curve_entries* c : {&s.r1, &s.t1}) {
            const limbs q = point_of(s, *c, j);
            for (const limbs& k : ks) {
                limbs first_g, first_p, first_b;
                for (const member& m : s.members) {
                    if (!m.runs)
                        continue;
                    for (uint8_t flag : {0, 1}) {
                        force f(s, m, flag);
                        limbs scratch(s.scratch_words()), g(3 * W), p(3 * W), blind(W, 0);
                        blind[0] = 0x1234567;
                        blind[W - 1] = 0x1;
                        c->mul_fixed(g.data(), k.data(), s.table(), scratch.data());
                        c->mul_var(p.data(), k.data(), q.data(), nullptr, scratch.data());
                        limbs pb(3 * W);
                        c->mul_var(pb.data(), k.data(), q.data(), blind.data(), scratch.data());
                        if (first_g.empty()) {
                            first_g = g;
                            first_p = p;
                            first_b = pb;
                            b.add("mulg", {c->name, hex(k)}, affine(s, g), "mulg");
                            b.add("mul", {c->name, hex(k), hex(j)}, affine(s, p), "mul");
                            b.add("mul", {c->name, hex(k), hex(j)}, affine(s, pb), "mul blinded");
                        } else {
                            EXPECT_EQ(g, first_g) << m.name << " " << c->name;
                            EXPECT_EQ(p, first_p) << m.name << " " << c->name;
                            EXPECT_EQ(pb, first_b) << m.name << " " << c->name;
                        }
                    }
                }
            }
            // k = 0: the all-zero triple; k = n for [k]P: Z = 0.
            limbs scratch(s.scratch_words()), out(3 * W, 7), zero(3 * W, 0);
            c->mul_fixed(out.data(), scalar(s, 0).data(), s.table(), scratch.data());
            EXPECT_EQ(limbs(out.begin() + 2 * W, out.end()), limbs(W, 0));
            c->mul_var(out.data(), s.n, q.data(), nullptr, scratch.data());
            EXPECT_EQ(limbs(out.begin() + 2 * W, out.end()), limbs(W, 0));
            // k above n: [k mod n]P.
            limbs big = n_plus(s, 5);
            c->mul_var(out.data(), big.data(), q.data(), nullptr, scratch.data());
            b.add("mul", {c->name, "5", hex(j)}, affine(s, out), "k = n + 5");
        }
    }
    b.check();
}

// t1 results of k = 1 and the first table entry: the base point with Z = R.
TEST(BrainpoolScalar, TableEntriesEqualPython)
{
    mp_test::batch b;
    for (const size& s : sizes()) {
        const uint32_t W = s.W, windows = brainpool_windows(s.bits);
        EXPECT_EQ(s.table_words(), windows * 128 * W);
        for (auto [w, i] : {std::pair<uint32_t, uint32_t>{0, 0}, {0, 63}, {1, 5}, {windows / 2, 31},
                            {windows - 1, 0}, {windows - 1, 63}}) {
            const mp_limb* e = s.table() + ((size_t)w * 64 + i) * 2 * W;
            b.add("entry", {s.label(), hex((mp_limb*)&w, 1), hex((mp_limb*)&i, 1)},
                  hex(e, W) + " " + hex(e + W, W), "entry");
        }
        // The builders of both members agree word for word.
        limbs t(s.table_words()), scratch(s.table_scratch_words()), fs(brainpool_field_scratch_words(W));
        ecp_field_ctx ctx{s.t1.desc, s.mul_generic, s.sqr_generic, fs.data()};
        s.members[0].ops->table_build(t.data(), s.t1.g, &ctx, scratch.data());
        EXPECT_EQ(t, limbs(s.table(), s.table() + s.table_words())) << s.bits;
    }
    b.check();
}

TEST(BrainpoolScalar, MuladdEqualsPython)
{
    mp_test::batch b;
    mp_test::operands ops(0xadd);
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        const limbs j = random_scalar(s, ops), zero(W, 0);
        std::vector<std::pair<limbs, limbs>> cases = {
            {random_scalar(s, ops), random_scalar(s, ops)},
            {s.n_words(), random_scalar(s, ops)},                  // u1 = n reduces to 0
            {random_scalar(s, ops), zero},                         // no Q part
            {limbs(W, 0xffffffff), limbs(W, 0xffffffff)},          // u1 reduced, u2 unreduced
            {n_plus(s, -3), scalar(s, 3)},                         // j = 1: [n-3]G + [3]G
        };
        for (const curve_entries* c : {&s.r1, &s.t1}) {
            for (const auto& [u1, u2] : cases) {
                const bool opposite = u1 == n_plus(s, -3);
                const limbs jj = opposite ? scalar(s, 1) : j;
                const limbs q = point_of(s, *c, jj);
                limbs first;
                for (const member& m : s.members) {
                    if (!m.runs)
                        continue;
                    force f(s, m, 0);
                    limbs out(3 * W);
                    c->muladd(out.data(), u1.data(), s.table(), u2.data(), q.data());
                    if (first.empty()) {
                        first = out;
                        b.add("muladd", {c->name, hex(u1), hex(u2), hex(jj)}, affine(s, out),
                              "muladd");
                    } else {
                        EXPECT_EQ(out, first) << m.name;
                    }
                }
            }
            // The subgroup check: [0]G + [n]Q has Z = 0.
            const limbs q = point_of(s, *c, j);
            limbs out(3 * W);
            c->muladd(out.data(), zero.data(), s.table(), s.n, q.data());
            EXPECT_EQ(limbs(out.begin() + 2 * W, out.end()), zero);
        }
    }
    b.check();
}

// r1 results are the t1 results mapped back: x / Z^2, y / Z^3.
TEST(BrainpoolScalar, R1IsT1ThroughTheMap)
{
    mp_test::operands ops(0x151);
    for (const size& s : sizes()) {
        const uint32_t W = s.W;
        limbs k = random_scalar(s, ops), scratch(s.scratch_words()), r1(3 * W), t1(3 * W);
        s.r1.mul_fixed(r1.data(), k.data(), s.table(), scratch.data());
        s.t1.mul_fixed(t1.data(), k.data(), s.table(), scratch.data());
        limbs a1(2 * W), a2(2 * W), fs(brainpool_field_scratch_words(W));
        ASSERT_TRUE(s.to_affine(a1.data(), r1.data(), scratch.data()));
        ASSERT_TRUE(s.to_affine(a2.data(), t1.data(), scratch.data()));
        // psi(r1 point) = t1 point: x Z^2 and y Z^3 (plain times Montgomery).
        ecp_field_ctx ctx{s.t1.desc, s.mul_generic, s.sqr_generic, fs.data()};
        limbs m(2 * W);
        s.mul_generic(m.data(), a1.data(), s.iso_z + W, &ctx);
        s.mul_generic(m.data() + W, a1.data() + W, s.iso_z + 2 * W, &ctx);
        EXPECT_EQ(m, a2) << s.bits;
        EXPECT_TRUE(s.r1.desc == &brainpool256_r1_descriptor || s.bits != 256);
        // [k]P with P the r1 generator equals [k]G on r1.
        limbs p(3 * W), ap(2 * W);
        s.r1.mul_var(p.data(), k.data(), s.r1.g, nullptr, scratch.data());
        ASSERT_TRUE(s.to_affine(ap.data(), p.data(), scratch.data()));
        EXPECT_EQ(ap, a1);
        // [0]G on r1: Z = 0, no affine form.
        s.r1.mul_fixed(r1.data(), scalar(s, 0).data(), s.table(), scratch.data());
        EXPECT_FALSE(s.to_affine(a1.data(), r1.data(), scratch.data()));
        // The x test of the entries.
        s.r1.mul_fixed(r1.data(), k.data(), s.table(), scratch.data());
        ASSERT_TRUE(s.to_affine(a1.data(), r1.data(), scratch.data()));
        EXPECT_TRUE(s.check_x(r1.data(), a1.data()));
        a1[0] ^= 1;
        EXPECT_FALSE(s.check_x(r1.data(), a1.data()));
    }
}

// The member chosen by SSE2, BMI2 and ADX, and the tuning flag by vendor,
// family and model.
TEST(BrainpoolChoice, MemberAndTuningFlag)
{
    using tarn_test::fake_cpu;
    struct row {
        const char* vendor;
        uint32_t family, model;
        uint8_t flag;
    } rows[] = {{"AuthenticAMD", 0x17, 0x2f, 1}, {"AuthenticAMD", 0x17, 0x01, 1},
                {"AuthenticAMD", 0x17, 0x30, 0}, {"AuthenticAMD", 0x19, 0x01, 0},
                {"AuthenticAMD", 0x15, 0x02, 0}, {"HygonGenuine", 0x18, 0x00, 1},
                {"HygonGenuine", 0x20, 0x7f, 1}, {"GenuineIntel", 0x06, 0x55, 0},
                {"CentaurHauls", 0x17, 0x01, 0}};
    for (const row& r : rows) {
        cpu_info ci = fake_cpu({CPU_SSE2}, r.vendor, r.family, r.model);
        EXPECT_EQ(brainpool_tuning_choose(ci), r.flag) << r.vendor << " " << r.family << " " << r.model;
    }
    EXPECT_EQ(brainpool256_ops_choose(fake_cpu({CPU_SSE2})), &brainpool256_ops_sse2);
    EXPECT_EQ(brainpool384_ops_choose(fake_cpu({})), &brainpool384_ops_generic);
    EXPECT_EQ(brainpool512_ops_choose(fake_cpu({CPU_SSE2, CPU_AVX2})), &brainpool512_ops_sse2);
    EXPECT_EQ(brainpool256_ops_choose(fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX})), &brainpool256_ops_adx);
    EXPECT_EQ(brainpool384_ops_choose(fake_cpu({CPU_SSE2, CPU_BMI2})), &brainpool384_ops_sse2);
    EXPECT_EQ(brainpool512_ops_choose(fake_cpu({CPU_BMI2, CPU_ADX})), &brainpool512_ops_adx);
    // The scratch query follows the member in use; the sizes themselves are
    // held to what the entries use by the fixed-curve suite's guard pages.
    for (const size& s : sizes()) {
        for (const member& m : s.members) {
            force f(s, m, 0);
            EXPECT_EQ(s.scratch_words(), m.ops->scratch_words) << s.bits << " " << m.name;
        }
    }
}
