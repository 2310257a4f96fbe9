// P-224: descriptor, members, variant choice and entries.
#include "crypto/ec/p224/p224_internal.h"

#include "crypto/ec/fixed/fixed_defs_internal.h"

using C = p224_consts;

// Without an equal-point correction in [k]G and [k]P, the last addition of a
// scalar below n must never meet equal points: bit w - 1 of n must be set.
static_assert((C::N[0] >> 4) & 1, "width 5 needs bit 4 of n");
static_assert((C::N[0] >> 5) & 1, "width 6 needs bit 5 of n");

uint32_t p224_fixed_window_bits(uint32_t order_bits) noexcept { return order_bits > 320 ? 7 : 6; }

const prime_curve_descriptor p224_descriptor = {
    {C::P, const_cast<mp_limb*>(C::R2), C::M0INV, C::W, 224}, C::A, C::B, C::N, C::W, 224,
    ECP_A_MINUS3};

TARN_FIXED_MULX_PAIR(p224, fx_p224_mul_mulx, fx_p224_sqr_mulx)
TARN_FIXED_CURVE_DEFS(p224, C, p224_descriptor, p224_fixed_window_bits(ctx->curve->order_bits), 525,
                      585)

void p224_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* o = p224_ops();
    const ecp_field_ctx ctx = p224_ctx(o, scratch + 18 * C::W);
    o->mul_fixed(out, k, table, &ctx, scratch);
}

void p224_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                 const mp_limb* q) noexcept
{
    const fixed_curve_ops* o = p224_ops();
    mp_limb field_scratch[97];
    const ecp_field_ctx ctx = p224_ctx(o, field_scratch);
    o->muladd(out, u1, table, u2, q, &ctx);
}
