// The x86-64 field pair as the table's slots 0 and 1.
#include "crypto/ec/p521/field_x64_internal.h"

void p521_field_mul_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,
                        const ecp_field_ctx*) noexcept
{
    p521_x64::mul(r, a, b);
}

void p521_field_sqr_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
{
    p521_x64::sqr(r, a);
}
