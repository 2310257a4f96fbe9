// The 64-bit multiply and square as functions, for tests and the slot-0 wrapper.
#include "crypto/ecx/fe448_x64_internal.h"

void fe448_mul_x64(fe448* out, const fe448* a, const fe448* b, fe448_scratch*) noexcept
{
    fe448_mul_x64_inline(out, a, b);
}

void fe448_sqr_x64(fe448* out, const fe448* a, fe448_scratch*) noexcept
{
    fe448_sqr_x64_inline(out, a);
}
