// The assembly kernels: the adx member's product against the plain kernel on
// carry-heavy and near-p / near-R inputs, and against Python; the point
// formulas' modular sum and difference (inline for 256 and 384 bits) against
// Python, with aliasing.
#include "crypto/ec/brainpool/consts_internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "tests/ec/brainpool/bp_util.h"

using namespace bp_test;

namespace {

using asm_fn = void(mp_limb*, const mp_limb*, const mp_limb*) noexcept;

// These functions take no field context, unlike the kernels in bp_util.h's size table, so the
// prime is fixed by the choice of row.
struct asm_size {
    asm_fn *mont, *add, *sub;
};

// Row z is used together with sizes()[z], so both tables must list 256, 384 and 512 bits in this
// order.
const asm_size asm_sizes[] = {
    {brainpool256_mont_mul_adx, fx<brainpool256_consts>::add, fx<brainpool256_consts>::sub},
    {brainpool384_mont_mul_adx, fx<brainpool384_consts>::add, fx<brainpool384_consts>::sub},
    {brainpool512_mont_mul_adx, brainpool512_mod_add, brainpool512_mod_sub}};

// x + d modulo R, for a small d of either sign.
limbs offset(const limbs& x, int32_t d)
{
    // d is sign-extended over all words: word 0 gets its low 32 bits, the others 0 or all ones.
    // For x = 5 and d = -1, word 0 is 5 + 0xffffffff, which leaves 4 and carries 1; that carry
    // turns each following 0 + 0xffffffff back into 0. The last carry is dropped, which is the
    // reduction modulo R.
    limbs r = x;
    uint64_t c = 0;
    for (size_t i = 0; i < r.size(); i++) {
        const uint64_t v = (uint64_t)r[i] + (i ? (d < 0 ? 0xffffffffu : 0) : (mp_limb)d) + c;
        r[i] = (mp_limb)v;
        c = v >> 32;
    }
    return r;
}

// Operands that stress carries: words drawn from 0, 1, 2^31, all ones and
// random, values within a few units of p and of R, and uniform ones.
limbs stress(mp_test::operands& ops, const limbs& p, uint32_t kind)
{
    const uint32_t W = (uint32_t)p.size();
    static const mp_limb special[] = {0, 1, 0x80000000u, 0xffffffffu, 0xfffffffeu};
    switch (kind % 5) {
    case 0: {
        limbs a(W);
        for (mp_limb& w : a)
            w = ops.below(3) ? special[ops.below(5)] : ops.word();
        return a;
    }
    case 1:
        // Gives p - 4 to p + 4, so operands at and just above p are included.
        return offset(p, (int32_t)ops.below(9) - 4);
    case 2:
        // Starting from zero, offsets of -1 to -5 wrap around to R - 1 down to R - 5.
        return offset(limbs(W, 0), -(int32_t)ops.below(5) - 1);
    case 3:
        return ops.below_mod(p);
    default:
        return ops.random(W);
    }
}

}  // namespace

TEST(BrainpoolAsm, ProductEqualsPlainKernel)
{
    if (!adx_runs())
        GTEST_SKIP() << "the processor lacks BMI2 or ADX";
    mp_test::operands ops(0xad5);
    mp_test::batch b;
    for (uint32_t z = 0; z < 3; z++) {
        const size& s = sizes()[z];
        const uint32_t W = s.W;
        const limbs p = s.p_words();
        limbs scratch(brainpool_field_scratch_words(W)), want(W), got(W);
        ecp_field_ctx ctx{s.t1.desc, nullptr, nullptr, scratch.data()};
        for (uint32_t i = 0; i < 20000; i++) {
            // x takes kind i % 5 and y kind (i / 5) % 5, so 25 consecutive values of i pair every
            // kind with every other: i = 13 gives kinds 3 and 2. Each seventh i multiplies x by
            // itself.
            const limbs x = stress(ops, p, i), y = i % 7 ? stress(ops, p, i / 5) : x;
            s.mul_generic(want.data(), x.data(), y.data(), &ctx);
            asm_sizes[z].mont(got.data(), x.data(), y.data());
            // The comparison is of words, not of residues: the two kernels must also pick the same
            // representative when the inputs are not below p.
            ASSERT_EQ(got, want) << s.bits << " " << hex(x) << " " << hex(y);
            if (i % 400 == 0)
                b.add("mont", {s.label(), hex(x), hex(y)}, hex(got), s.label());
        }
    }
    b.check();
}

TEST(BrainpoolAsm, SumAndDifferenceEqualPython)
{
    mp_test::operands ops(0x5ad);
    mp_test::batch b;
    for (uint32_t z = 0; z < 3; z++) {
        const size& s = sizes()[z];
        const uint32_t W = s.W;
        const limbs p = s.p_words(), pm1 = offset(p, -1), zero(W, 0);
        limbs one(W, 0);
        one[0] = 1;
        // All operands are below p. (p - 1) + 1 must wrap to 0 and (p - 2) + 1 must stay p - 1; (p
        // - 1) + (p - 1) also carries out of the top word, since p has its top bit set. 1 - (p -
        // 1) borrows and must give 2.
        std::vector<std::pair<limbs, limbs>> cases = {{zero, zero}, {pm1, one},     {one, pm1},
                                                      {pm1, pm1},   {zero, pm1},    {pm1, zero},
                                                      {one, zero},  {zero, one},    {offset(p, -2), one}};
        for (int i = 0; i < 200; i++) {
            limbs x = ops.below_mod(p), y = i % 4 ? ops.below_mod(p) : x;
            // This comes after y was copied, so at i = 16 y keeps the old x while x moves to p - 1
            // to p - 4.
            if (i % 5 == 1)
                x = offset(p, -(int32_t)ops.below(4) - 1);
            cases.push_back({x, y});
        }
        for (const auto& [x, y] : cases) {
            limbs sum(W), diff(W), alias = x;
            asm_sizes[z].add(sum.data(), x.data(), y.data());
            asm_sizes[z].sub(diff.data(), x.data(), y.data());
            b.add("fadd", {s.label(), hex(x), hex(y)}, hex(sum), s.label());
            b.add("fsub", {s.label(), hex(x), hex(y)}, hex(diff), s.label());
            asm_sizes[z].add(alias.data(), alias.data(), y.data());
            EXPECT_EQ(alias, sum);
            alias = y;
            // Here the output overlays the subtrahend, so a word written before it has been read
            // would spoil the difference.
            asm_sizes[z].sub(alias.data(), x.data(), alias.data());
            EXPECT_EQ(alias, diff);
        }
    }
    b.check();
}
