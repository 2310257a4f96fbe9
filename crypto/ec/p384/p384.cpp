// P-384: descriptor, members, variant choice and entries.
#include "crypto/ec/p384/p384_internal.h"

#include "crypto/ec/fixed/fixed_defs_internal.h"

using C = p384_consts;

// Without an equal-point correction in [k]G and [k]P, the last addition of a
// scalar below n must never meet equal points: bit w - 1 of n must be set.
static_assert((C::N[0] >> 4) & 1, "width 5 needs bit 4 of n");
static_assert((C::N[0] >> 6) & 1, "width 7 needs bit 6 of n");

const prime_curve_descriptor p384_descriptor = {
    {C::P, const_cast<mp_limb*>(C::R2), C::M0INV, C::W, 384}, C::A, C::B, C::N, C::W, 384,
    ECP_A_MINUS3};

TARN_FIXED_MULX_PAIR(p384, fx_p384_mul_mulx, fx_p384_sqr_mulx)

// The 64-bit member's doubling and additions take the multiple 3/2 and
// their subtractions inside the product or square that makes the value.
// The doubling's kernels are forced inline, as P-256's.
namespace {
struct p384_pair_adx;
template <>
struct fx_fused<p384_pair_adx> {
    static constexpr bool on = true;
    template <int K>
    [[gnu::always_inline]] static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        fx_p384_mul_k_mulx<K>(r, x, y);
    }
    static void mul_sub(mp_limb* r, const mp_limb* x, const mp_limb* y, const mp_limb* z) noexcept
    {
        fx_p384_mul_sub_mulx(r, x, y, z);
    }
    [[gnu::always_inline]] static void sqr_sub2(mp_limb* r, const mp_limb* x, const mp_limb* z) noexcept
    {
        fx_p384_sqr_sub2_mulx(r, x, z);
    }
};
}  // namespace
TARN_FIXED_CURVE_DEFS(p384, C, p384_descriptor, 7, 888, 1047)

void p384_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* o = p384_ops();
    const ecp_field_ctx ctx = p384_ctx(o, scratch + 18 * C::W);
    o->mul_fixed(out, k, p384_base_table, &ctx, scratch);
}

void p384_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept
{
    const fixed_curve_ops* o = p384_ops();
    mp_limb field_scratch[209];
    const ecp_field_ctx ctx = p384_ctx(o, field_scratch);
    o->muladd(out, u1, p384_base_table, u2, q, &ctx);
}
