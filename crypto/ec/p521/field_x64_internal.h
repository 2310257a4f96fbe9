// The 64-bit P-521 field with the 29-bit limbs at its interface, inline for
// the point routines of the x64 variant. The 29-bit limbs are paired into
// nine limbs of 58 bits inside the routine, so a product takes 81 (a square
// 45) 64 x 64 -> 128-bit multiplications instead of 324 of 32 x 32 bits. In
// and out the limbs are the working form of the other variants; the values
// agree, the limbs may differ.
#pragma once

#include "crypto/ec/p521/field58_internal.h"

namespace p521_x64 {

// Packed 29-bit working-form limbs (below 2^58 + 2^37) keep every column
// sum of the 58-bit products below 2^128.
inline void mul(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    uint64_t x[9], y[9], w[9];
    p521_f58::pack(x, a);
    p521_f58::pack(y, b);
    p521_f58::mul_limbs(w, x, y);
    p521_f58::unpack(r, w);
}

inline void sqr(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9], w[9];
    p521_f58::pack(x, a);
    p521_f58::sqr_limbs(w, x);
    p521_f58::unpack(r, w);
}

}  // namespace p521_x64
