// The MULX/ADX multiply and square as functions, for tests and the slot-0 wrapper.
#include "crypto/ecx/fe25519_mulx_internal.h"

void fe25519_mul_mulx(fe25519* out, const fe25519* a, const fe25519* b, fe25519_scratch*) noexcept
{
    fe25519_mul_mulx_inline(out, a, b);
}

void fe25519_sqr_mulx(fe25519* out, const fe25519* a, fe25519_scratch*) noexcept
{
    fe25519_sqr_mulx_inline(out, a);
}
