// P-224 field pair on 64-bit limbs with MULX and ADX.
#include "crypto/ec/p224/p224_internal.h"

#include "crypto/ec/fixed/fixed_field.h"

TARN_TARGET("bmi2,adx")
void p224_field_mul_adx(mp_limb* r, const mp_limb* x, const mp_limb* y, const ecp_field_ctx*) noexcept
{
    fx_mont_64<p224_consts>(r, x, y);
}

TARN_TARGET("bmi2,adx")
void p224_field_sqr_adx(mp_limb* r, const mp_limb* x, const ecp_field_ctx*) noexcept
{
    fx_mont_64<p224_consts>(r, x, x);
}
