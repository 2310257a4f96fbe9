// The split of a scalar along the endomorphism (k = k1 + k2 * lambda mod n
// with halves below 2^128, against a reduced lattice basis) and the width-5
// recoding of a public half.
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// round(2^384 * b2 / n) and round(2^384 * (-b1) / n).
const mp_limb g1[8] = {0x45dbb031, 0xe893209a, 0x71e8ca7f, 0x3daa8a14,
                       0x9284eb15, 0xe86c90e4, 0xa7d46bcd, 0x3086d221};
const mp_limb g2[8] = {0x8ac47f71, 0x1571b4ae, 0x9df506c6, 0x221208ac,
                       0x0abfe4c4, 0x6f547fa9, 0x010e8828, 0xe4437ed6};
// The basis: a1 = b2, -b1, and a2 = 2^128 + a2_low.
const mp_limb a1[4] = {0x9284eb15, 0xe86c90e4, 0xa7d46bcd, 0x3086d221};
const mp_limb minus_b1[4] = {0x0abfe4c3, 0x6f547fa9, 0x010e8828, 0xe4437ed6};
const mp_limb a2_low[4] = {0x9d44cfd8, 0x57c1108d, 0xa8e2f3f6, 0x14ca50f7};

// r (8 words) = a * b for 4-word a and b, straight-line.
void mul_4x4(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    memset(r, 0, 8 * sizeof(mp_limb));
    for (uint32_t i = 0; i < 4; i++) {
        uint64_t carry = 0;
        for (uint32_t j = 0; j < 4; j++) {
            const uint64_t t = (uint64_t)a[i] * b[j] + r[i + j] + carry;
            r[i + j] = (mp_limb)t;
            carry = t >> 32;
        }
        r[i + 4] = (mp_limb)carry;
    }
}

// h's magnitude in place and its sign mask.
uint32_t magnitude(mp_limb* h) noexcept
{
    const uint32_t sign = ct_mask_u32(h[7] >> 31);
    uint64_t carry = sign & 1;
    for (uint32_t i = 0; i < 8; i++) {
        const uint64_t t = (uint64_t)(h[i] ^ sign) + carry;
        h[i] = (mp_limb)t;
        carry = t >> 32;
    }
    return sign;
}

}  // namespace

void secp256k1_scalar_mul_shift(mp_limb* c, const mp_limb* k, const mp_limb* g,
                                mp_limb* product) noexcept
{
    memset(product, 0, 16 * sizeof(mp_limb));
    for (uint32_t i = 0; i < 8; i++) {
        uint64_t carry = 0;
        for (uint32_t j = 0; j < 8; j++) {
            const uint64_t t = (uint64_t)k[i] * g[j] + product[i + j] + carry;
            product[i + j] = (mp_limb)t;
            carry = t >> 32;
        }
        product[i + 8] = (mp_limb)carry;
    }
    uint64_t carry = product[11] >> 31;
    for (uint32_t i = 0; i < 4; i++) {
        const uint64_t t = (uint64_t)product[12 + i] + carry;
        c[i] = (mp_limb)t;
        carry = t >> 32;
    }
}

uint32_t secp256k1_scalar_split(mp_limb* k1, mp_limb* k2, uint32_t* s1, uint32_t* s2,
                                const mp_limb* k, mp_limb* work) noexcept
{
    mp_limb* c1 = work;
    mp_limb* c2 = work + 4;
    mp_limb* wide = work + 8;    // 16 words
    mp_limb* nine = work + 24;   // 9 words
    work[33] = 0;
    secp256k1_scalar_mul_shift(c1, k, g1, wide);
    secp256k1_scalar_mul_shift(c2, k, g2, wide);
    // c2 * a2 = c2 * a2_low + c2 * 2^128.
    mul_4x4(nine, c2, a2_low);
    nine[8] = 0;
    uint64_t carry = 0;
    for (uint32_t i = 0; i < 5; i++) {
        const uint64_t t = (uint64_t)nine[4 + i] + (i < 4 ? c2[i] : 0) + carry;
        nine[4 + i] = (mp_limb)t;
        carry = t >> 32;
    }
    mul_4x4(wide, c1, a1);
    mul_4x4(wide + 8, c1, minus_b1);
    // k1 = k - c1 a1 - c2 a2, k2 = c1 (-b1) - c2 b2, both mod 2^256: the
    // true values lie in (-2^128, 2^128).
    (void)mp_sub(k1, k, wide, 8);
    (void)mp_sub_inplace(k1, nine, 8);
    mul_4x4(nine, c2, a1);
    (void)mp_sub(k2, wide + 8, nine, 8);
    *s1 = magnitude(k1);
    *s2 = magnitude(k2);
    return *s2;
}
