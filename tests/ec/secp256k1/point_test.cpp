// The point formulas of both variants at their special cases: infinity,
// equal and opposite operands, in-place use, and the masked step's slots.
#include "tests/ec/secp256k1/secp256k1_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace k1_test;

struct formulas {
    void (*dbl)(mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
    uint32_t (*mixed)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*,
                      const ecp_field_ctx*, mp_limb*, uint8_t) noexcept;
    void (*masked)(mp_limb**, mp_limb**, const mp_limb*, const mp_limb*, uint32_t,
                   const ecp_field_ctx*, mp_limb*) noexcept;
    void (*add)(mp_limb*, const mp_limb*, const mp_limb*, const ecp_field_ctx*, mp_limb*) noexcept;
};
formulas of(const variant& v)
{
    if (v.sse2)
        return {secp256k1_point_double_sse2, secp256k1_point_add_mixed_sse2,
                secp256k1_point_add_masked_sse2, secp256k1_point_add_sse2};
    if (v.ops == &secp256k1_ops_x64)
        return {secp256k1_point_double_x64, secp256k1_point_add_mixed_x64,
                secp256k1_point_add_masked_x64, secp256k1_point_add_x64};
    return {secp256k1_point_double_generic, secp256k1_point_add_mixed_generic,
            secp256k1_point_add_masked_generic, secp256k1_point_add_generic};
}

// The Jacobian form of an affine point with Z = z: (x z^2, y z^3, z).
limbs with_z(const limbs& xy, const limbs& z, const field& f)
{
    limbs r(24), z2(8), z3(8);
    f.ctx.sqr(z2.data(), z.data(), &f.ctx);
    f.ctx.mul(z3.data(), z2.data(), z.data(), &f.ctx);
    f.ctx.mul(r.data(), xy.data(), z2.data(), &f.ctx);
    f.ctx.mul(r.data() + 8, xy.data() + 8, z3.data(), &f.ctx);
    std::copy(z.begin(), z.end(), r.begin() + 16);
    return r;
}
limbs negated(const limbs& xy)
{
    limbs r = xy;
    (void)mp_sub(r.data() + 8, words(kP).data(), xy.data() + 8, 8);
    return r;
}
bool z_zero(const limbs& pt) { return std::all_of(pt.begin() + 16, pt.end(), [](mp_limb w) { return !w; }); }

TARN_TEST_EACH_TIER(Secp256k1Points, SpecialCases, ::k1_test::variants(), v)
{
    const limbs& g = g_affine();
    const limbs one = words("1"), z = words("1234567890abcdef1122334455667788");
    forced_ops force(v.ops);
    const formulas fm = of(v);
    field f(v.ops);
    mp_limb ps[48];
    const limbs gz = with_z(g, z, f);
    // 2G computed three ways.
    limbs two(24), tmp(24);
    fm.dbl(two.data(), gz.data(), &f.ctx, ps);
    const std::string two_hex = affine_hex(two.data());
    tmp = gz;
    fm.dbl(tmp.data(), tmp.data(), &f.ctx, ps);
    EXPECT_EQ(tmp, two) << v.name << " in place";
    // Doubling infinity keeps Z = 0.
    limbs inf(24, 0);
    inf[0] = 5;
    inf[8] = 9;
    fm.dbl(tmp.data(), inf.data(), &f.ctx, ps);
    EXPECT_TRUE(z_zero(tmp)) << v.name;

    // Mixed, flag set: infinity gives (Q, one); P = Q doubles; P = -Q gives Z = 0.
    limbs r(24, 0xee);
    EXPECT_EQ(fm.mixed(r.data(), inf.data(), g.data(), one.data(), &f.ctx, ps, 1), 0u);
    EXPECT_EQ(limbs(r.begin(), r.begin() + 16), limbs(g.begin(), g.begin() + 16));
    EXPECT_EQ(limbs(r.begin() + 16, r.end()), one);
    EXPECT_EQ(fm.mixed(r.data(), gz.data(), g.data(), one.data(), &f.ctx, ps, 1), 0u);
    EXPECT_EQ(affine_hex(r.data()), two_hex) << v.name;
    r = limbs(24, 0xee);
    EXPECT_EQ(fm.mixed(r.data(), gz.data(), negated(g).data(), one.data(), &f.ctx, ps, 1), 0u);
    EXPECT_TRUE(z_zero(r));
    EXPECT_EQ(r[0], 0xeeu);  // X and Y untouched
    // Mixed, flag clear: P = Q gives all ones and Z = 0; P = -Q gives 0
    // and Z = 0; infinity gives Z = 0.
    EXPECT_EQ(fm.mixed(r.data(), gz.data(), g.data(), one.data(), &f.ctx, ps, 0), ~0u);
    EXPECT_TRUE(z_zero(r));
    EXPECT_EQ(fm.mixed(r.data(), gz.data(), negated(g).data(), one.data(), &f.ctx, ps, 0), 0u);
    EXPECT_TRUE(z_zero(r));
    EXPECT_EQ(fm.mixed(r.data(), inf.data(), g.data(), one.data(), &f.ctx, ps, 0), 0u);
    EXPECT_TRUE(z_zero(r));
    // In place: 2G + G = 3G either way.
    limbs three(24), acc = two;
    fm.mixed(three.data(), two.data(), g.data(), one.data(), &f.ctx, ps, 0);
    fm.mixed(acc.data(), acc.data(), g.data(), one.data(), &f.ctx, ps, 0);
    EXPECT_EQ(acc, three) << v.name;

    // Full addition: infinity on either side, both, equal, opposite, aliasing.
    fm.add(r.data(), inf.data(), gz.data(), &f.ctx, ps);
    EXPECT_EQ(r, gz);
    fm.add(r.data(), gz.data(), inf.data(), &f.ctx, ps);
    EXPECT_EQ(r, gz);
    fm.add(r.data(), inf.data(), inf.data(), &f.ctx, ps);
    EXPECT_EQ(r, inf);
    fm.add(r.data(), gz.data(), jacobian(g).data(), &f.ctx, ps);
    EXPECT_EQ(affine_hex(r.data()), two_hex) << v.name;
    fm.add(r.data(), gz.data(), jacobian(negated(g)).data(), &f.ctx, ps);
    EXPECT_TRUE(z_zero(r));
    acc = two;
    fm.add(acc.data(), acc.data(), gz.data(), &f.ctx, ps);
    EXPECT_EQ(affine_hex(acc.data()), affine_hex(three.data()));
    acc = gz;
    fm.add(acc.data(), two.data(), acc.data(), &f.ctx, ps);
    EXPECT_EQ(affine_hex(acc.data()), affine_hex(three.data()));
}

TARN_TEST_EACH_TIER(Secp256k1Points, MaskedStep, ::k1_test::variants(), v)
{
    const limbs& g = g_affine();
    const limbs one = words("1");
    forced_ops force(v.ops);
    const formulas fm = of(v);
    field f(v.ops);
    mp_limb ps[48];
    limbs a(24, 0), b(24, 0x99);
    mp_limb *acc = a.data(), *spare = b.data();
    // At infinity with keep clear: (Q, one).
    fm.masked(&acc, &spare, g.data(), one.data(), 0, &f.ctx, ps);
    EXPECT_EQ(acc, b.data());
    EXPECT_EQ(spare, a.data());
    EXPECT_EQ(b, jacobian(g));
    // Keep all ones: the old value, slots swapped anyway.
    fm.masked(&acc, &spare, g.data(), one.data(), ~0u, &f.ctx, ps);
    EXPECT_EQ(acc, a.data());
    EXPECT_EQ(a, jacobian(g));
    EXPECT_EQ(b, jacobian(g));  // the spare still holds the previous accumulator
    // A sum: G + 2G.
    limbs two(24);
    fm.dbl(two.data(), jacobian(g).data(), &f.ctx, ps);
    limbs two_aff = affine_of_line(affine_hex(two.data()));
    fm.masked(&acc, &spare, two_aff.data(), one.data(), 0, &f.ctx, ps);
    limbs three(24);
    fm.add(three.data(), jacobian(g).data(), two.data(), &f.ctx, ps);
    EXPECT_EQ(affine_hex(acc), affine_hex(three.data()));
    // Equal operands come out at infinity (no doubling here).
    limbs g_again = jacobian(g);
    acc = g_again.data();
    fm.masked(&acc, &spare, g.data(), one.data(), 0, &f.ctx, ps);
    EXPECT_TRUE(std::all_of(acc + 16, acc + 24, [](mp_limb w) { return !w; }));
}

}  // namespace
