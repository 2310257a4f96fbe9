// The MULX/ADX multiply and square as functions, for tests and the slot-0 wrapper.
#include "crypto/ecx/fe448_mulx_internal.h"

void fe448_mul_mulx(fe448* out, const fe448* a, const fe448* b, fe448_scratch*) noexcept
{
    fe448_mul_mulx_inline(out, a, b);
}

void fe448_sqr_mulx(fe448* out, const fe448* a, fe448_scratch*) noexcept
{
    fe448_sqr_mulx_inline(out, a);
}
