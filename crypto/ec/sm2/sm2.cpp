// SM2 front: the curve record, the members' point formulas and scalar
// multiplications (from the fixed-curve templates), the operation tables
// and their once-per-process choice, the scalar entries and the engine
// wrappers.
#include "crypto/ec/sm2/internal.h"

#include "crypto/ec/fixed/fixed_defs_internal.h"

#include <string.h>

using C = sm2_consts;

// [k]G with 6-bit windows needs no repair (bit 5 of n is set); [k]P with
// 5-bit windows does (bit 4 is clear), and the templates make it.
static_assert((C::N[0] >> 5) & 1, "width 6 needs bit 5 of n");
static_assert(!((C::N[0] >> 4) & 1), "n = 3 mod 32: [n - 6]P meets equal points");

const prime_curve_descriptor sm2_curve = {
    {C::P, const_cast<mp_limb*>(C::R2), C::M0INV, C::W, 256}, C::A, C::B, C::N, C::W, 256,
    ECP_A_MINUS3};

uint32_t sm2_fixed_window_bits(uint32_t order_bits) noexcept { return order_bits > 320 ? 7 : 6; }

void sm2_field_one(mp_limb* r, const ecp_field_ctx* ctx) noexcept
{
    ctx->mul(r, ctx->curve->mont.r2, C::ONE, ctx);
}

void sm2_field_inv(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    // a = x R, so a^-1 = x^-1 R^-1: each product by R^2 adds one factor R.
    (void)mp_mod_inverse_vartime(r, a, ctx->curve->mont.modulus, C::W);
    ctx->mul(r, r, ctx->curve->mont.r2, ctx);
    ctx->mul(r, r, ctx->curve->mont.r2, ctx);
}

TARN_FIXED_MEMBER_DEFS(sm2, C, generic, sm2_fixed_window_bits(ctx->curve->order_bits),
                       SM2_VAR_WORK + SM2_FIELD_SCRATCH_GENERIC, sm2_field_mul_generic,
                       sm2_field_sqr_generic)
TARN_FIXED_MEMBER_DEFS(sm2, C, sse2, sm2_fixed_window_bits(ctx->curve->order_bits),
                       SM2_VAR_WORK + SM2_FIELD_SCRATCH_SSE2, sm2_field_mul_sse2,
                       sm2_field_sqr_sse2)
// The 64-bit pair needs no field scratch; the table announces the SSE2
// size all the same, so callers size their scratch alike on every x86-64.
TARN_FIXED_MEMBER_DEFS(sm2, C, adx, sm2_fixed_window_bits(ctx->curve->order_bits),
                       SM2_VAR_WORK + SM2_FIELD_SCRATCH_SSE2, sm2_field_mul_adx,
                       sm2_field_sqr_adx)

constinit dispatch_slot<const fixed_curve_ops> sm2_ops_slot{nullptr};

const fixed_curve_ops* sm2_ops_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_ADX))
        return &sm2_ops_adx;
    return cpu_has(ci, CPU_SSE2) ? &sm2_ops_sse2 : &sm2_ops_generic;
}

const fixed_curve_ops* sm2_ops() noexcept { return sm2_ops_slot.get_or_choose(sm2_ops_choose); }

namespace {

ecp_field_ctx field_ctx(const fixed_curve_ops* ops, mp_limb* field_scratch) noexcept
{
    return {&sm2_curve, ops->field_mul, ops->field_sqr, field_scratch};
}

}  // namespace

uint32_t sm2_scratch_words() noexcept { return sm2_ops()->scratch_words; }

void sm2_mul_var(mp_limb* result, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                 mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = sm2_ops();
    const ecp_field_ctx ctx = field_ctx(ops, scratch + SM2_VAR_WORK);
    ops->mul_var(result, k, point, blind, &ctx, scratch);
}

void sm2_mul_fixed(mp_limb* result, const mp_limb* k, const mp_limb* table,
                   mp_limb* scratch) noexcept
{
    const fixed_curve_ops* ops = sm2_ops();
    const ecp_field_ctx ctx = field_ctx(ops, scratch + SM2_FIXED_WORK);
    ops->mul_fixed(result, k, table, &ctx, scratch);
}

void sm2_muladd(mp_limb* result, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                const mp_limb* q) noexcept
{
    const fixed_curve_ops* ops = sm2_ops();
    mp_limb field_scratch[SM2_MULADD_FIELD_SCRATCH];
    const ecp_field_ctx ctx = field_ctx(ops, field_scratch);
    ops->muladd(result, u1, table, u2, q, &ctx);
}

bool sm2_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept
{
    return ecp_point_to_affine(out, point, &sm2_curve, scratch);
}

int sm2_point_on_curve(const mp_limb* point) noexcept
{
    return ecp_point_on_curve(point, &sm2_curve) ? 1 : 0;
}

bool sm2_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept
{
    return ecp_point_decompress(out, x, (uint8_t)(parity & 0xff), &sm2_curve);
}

int sm2_point_check_x(const mp_limb* point, const mp_limb* r) noexcept
{
    return ecp_point_check_x(point, r, &sm2_curve) ? 1 : 0;
}
