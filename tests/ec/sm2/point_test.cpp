// SM2 point formulas of every member: 2G, affine results against Python and
// the special cases of the doubling and of both additions.
#include "tests/ec/sm2/sm2_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace sm2_test;

// [k]G for small k from the oracle, as affine words.
std::vector<limbs> oracle_points(const std::vector<std::string>& ks)
{
    std::vector<std::string> cases;
    for (const auto& k : ks)
        cases.push_back("mulg sm2 " + k);
    std::vector<limbs> pts;
    for (const auto& line : mp_test::oracle(cases))
        pts.push_back(affine(line));
    return pts;
}

limbs random_z(std::mt19937_64& rng)
{
    limbs z(SM2_WORDS);
    for (auto& w : z)
        w = (mp_limb)rng();
    z[7] &= 0x7fffffff;  // below p
    z[0] |= 1;           // not 0
    return z;
}

limbs r_mod_p()
{
    return words("100000000000000000000000000000000ffffffff0000000000000001");
}

TARN_TEST_EACH_TIER(Sm2Point, TwoGIsPublished, ::sm2_test::members(), m)
{
    forced_ops force(m.ops);
    field f(m.ops);
    limbs out(SM2_POINT_WORDS);
    mp_limb scratch[48];
    m.dbl(out.data(), jacobian(g_affine()).data(), &f.ctx, scratch);
    EXPECT_EQ(affine_hex(out.data()),
              "56cefd60d7c87c000d58ef57fa73ba4d9c0dfa08c08a7331495c2e1da3f2bd52 "
              "31b7e7e6cc8189f668535ce0f8eaf1bd6de84c182f6c8e716f780d3a970a23c3")
        << m.name;
}

TARN_TEST_EACH_TIER(Sm2Point, FormulasMatchPython, ::sm2_test::members(), row)
{
    std::mt19937_64 rng(11);
    std::vector<std::string> ks;
    for (int i = 0; i < 8; i++)
        ks.push_back(mp_test::hex(limbs{(mp_limb)rng(), (mp_limb)rng()}));
    const std::vector<limbs> pts = oracle_points(ks);
    ASSERT_EQ(pts.size(), ks.size()) << "oracle failed";
    // The same Jacobian inputs for every member, so their words compare.
    std::vector<limbs> pa_of, pc_of;
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        pa_of.push_back(jacobian(pts[i], random_z(rng)));
        pc_of.push_back(jacobian(pts[i + 1], random_z(rng)));
    }
    mp_test::batch b;
    std::vector<limbs> reference;
    // The portable member's words (pass 0) are the reference for this member's.
    for (int pass = 0; pass < 2; pass++) {
        const member& m = pass == 0 ? members()[0] : row;
        forced_ops force(m.ops);
        field f(m.ops);
        mp_limb scratch[48];
        size_t at = 0;
        auto same = [&](const limbs& got, const char* what) {
            if (pass == 0)
                reference.push_back(got);
            else
                EXPECT_EQ(got, reference[at]) << m.name << " " << what;
            at++;
        };
        for (size_t i = 0; i + 1 < pts.size(); i++) {
            const limbs& a = pts[i];
            const limbs& c = pts[i + 1];
            const std::vector<std::string> args = {hex(a.data()), hex(a.data() + 8), hex(c.data()),
                                                   hex(c.data() + 8)};
            const limbs &pa = pa_of[i], &pc = pc_of[i];
            const limbs cm = affine_mont(c);
            limbs out(SM2_POINT_WORDS);
            m.dbl(out.data(), pa.data(), &f.ctx, scratch);
            b.add("add sm2", {args[0], args[1], args[0], args[1]}, affine_hex(out.data()), "double");
            same(out, "double");
            limbs ip = pa;
            m.dbl(ip.data(), ip.data(), &f.ctx, scratch);
            EXPECT_EQ(ip, out) << m.name << " double in place";
            for (bool flag : {false, true}) {
                EXPECT_EQ(m.mixed(out.data(), pa.data(), cm.data(), r_mod_p().data(), &f.ctx,
                                  scratch, flag),
                          0u);
                b.add("add sm2", args, affine_hex(out.data()), "mixed");
                same(out, "mixed");
                ip = pa;
                m.mixed(ip.data(), ip.data(), cm.data(), r_mod_p().data(), &f.ctx, scratch, flag);
                EXPECT_EQ(ip, out) << m.name << " mixed in place";
            }
            m.add(out.data(), pa.data(), pc.data(), &f.ctx, scratch);
            b.add("add sm2", args, affine_hex(out.data()), "add");
            same(out, "add");
            limbs op = pa, oq = pc;
            m.add(op.data(), op.data(), pc.data(), &f.ctx, scratch);
            m.add(oq.data(), pa.data(), oq.data(), &f.ctx, scratch);
            EXPECT_EQ(op, out) << m.name << " add, out = P";
            EXPECT_EQ(oq, out) << m.name << " add, out = Q";
        }
    }
    b.check();
}

// The exceptional inputs of the formulas, flag clear and set.
TARN_TEST_EACH_TIER(Sm2Point, SpecialCases, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(12);
    const limbs zero(SM2_WORDS, 0), one = r_mod_p(), p = words(kP);
    forced_ops force(m.ops);
    field f(m.ops);
    mp_limb scratch[48];
    const limbs g = affine_mont(g_affine());
    limbs neg = g;  // -G, affine Montgomery
    (void)mp_sub(neg.data() + 8, p.data(), g.data() + 8, SM2_WORDS);
    const limbs pg = jacobian(g_affine(), random_z(rng));
    limbs twice(SM2_POINT_WORDS), out(SM2_POINT_WORDS);
    m.dbl(twice.data(), pg.data(), &f.ctx, scratch);
    limbs inf = pg;
    std::fill(inf.begin() + 16, inf.end(), 0);
    const limbs origin(SM2_POINT_WORDS, 0);
    auto coords_zero = [&](const limbs& pt) { return pt == origin; };

    // Flag set. P at infinity: out = (x2, y2, one) exactly.
    out.assign(SM2_POINT_WORDS, 0xdead);
    EXPECT_EQ(m.mixed(out.data(), inf.data(), g.data(), one.data(), &f.ctx, scratch, true), 0u);
    EXPECT_EQ(limbs(out.begin(), out.begin() + 16), g) << m.name;
    EXPECT_EQ(limbs(out.begin() + 16, out.end()), one) << m.name;
    // P = Q: the doubling's words. P = -Q: Z = 0, X and Y kept.
    EXPECT_EQ(m.mixed(out.data(), pg.data(), g.data(), one.data(), &f.ctx, scratch, true), 0u);
    EXPECT_EQ(out, twice) << m.name;
    limbs keep(SM2_POINT_WORDS, 5);
    EXPECT_EQ(m.mixed(keep.data(), pg.data(), neg.data(), one.data(), &f.ctx, scratch, true),
              0u);
    EXPECT_EQ(limbs(keep.begin(), keep.begin() + 16), limbs(16, 5)) << m.name;
    EXPECT_TRUE(z_zero(keep)) << m.name;

    // Flag clear. P = Q: mask all ones and (0, 0, 0).
    EXPECT_EQ(m.mixed(out.data(), pg.data(), g.data(), one.data(), &f.ctx, scratch, false),
              0xffffffffu);
    EXPECT_TRUE(coords_zero(out)) << m.name;
    // P = -Q: mask 0, Z = 0.
    EXPECT_EQ(m.mixed(out.data(), pg.data(), neg.data(), one.data(), &f.ctx, scratch, false),
              0u);
    EXPECT_TRUE(z_zero(out)) << m.name;
    // P at infinity: Z = 0 instead of Q, mask 0; all zeros: mask all ones.
    EXPECT_EQ(m.mixed(out.data(), inf.data(), g.data(), one.data(), &f.ctx, scratch, false), 0u);
    EXPECT_TRUE(z_zero(out)) << m.name;
    EXPECT_EQ(m.mixed(out.data(), origin.data(), g.data(), one.data(), &f.ctx, scratch, false),
              0xffffffffu);
    EXPECT_TRUE(z_zero(out)) << m.name;

    // Full addition: P + infinity = P, infinity + Q = Q, word for word.
    const limbs q = jacobian(g_affine(), random_z(rng));
    limbs r(SM2_POINT_WORDS, 7);
    m.add(r.data(), inf.data(), q.data(), &f.ctx, scratch);
    EXPECT_EQ(r, q) << m.name << " infinity + Q";
    m.add(r.data(), q.data(), inf.data(), &f.ctx, scratch);
    EXPECT_EQ(r, q) << m.name << " P + infinity";
    limbs self = q;
    m.add(self.data(), self.data(), inf.data(), &f.ctx, scratch);
    EXPECT_EQ(self, q) << m.name << " P + infinity, out = P";
    limbs inf2 = q;
    std::fill(inf2.begin() + 16, inf2.end(), 0);
    m.add(r.data(), inf.data(), inf2.data(), &f.ctx, scratch);
    EXPECT_EQ(r, inf) << m.name << " infinity + infinity";
    // P + P = 2P (the same point with another Z).
    m.add(r.data(), pg.data(), q.data(), &f.ctx, scratch);
    EXPECT_EQ(affine_hex(r.data()), affine_hex(twice.data())) << m.name << " P + P";
    m.add(r.data(), pg.data(), pg.data(), &f.ctx, scratch);
    EXPECT_EQ(r, twice) << m.name << " P + P, same words";
    // P + (-P): Z = 0, X and Y kept.
    limbs negj = pg;
    (void)mp_sub(negj.data() + 8, p.data(), pg.data() + 8, SM2_WORDS);
    keep.assign(SM2_POINT_WORDS, 5);
    m.add(keep.data(), pg.data(), negj.data(), &f.ctx, scratch);
    EXPECT_TRUE(z_zero(keep)) << m.name;
    EXPECT_EQ(limbs(keep.begin(), keep.begin() + 16), limbs(16, 5)) << m.name;

    // Doubling infinity stays at infinity; all zeros stay zeros.
    m.dbl(out.data(), inf.data(), &f.ctx, scratch);
    EXPECT_TRUE(z_zero(out)) << m.name;
    m.dbl(out.data(), origin.data(), &f.ctx, scratch);
    EXPECT_TRUE(coords_zero(out)) << m.name;
}

}  // namespace
