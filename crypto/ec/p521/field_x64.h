// The 64-bit P-521 field, inline for the point routines of its variant.
// The 29-bit limbs are paired into nine limbs of 58 bits inside the
// routine, so a product takes 81 (a square 45) 64 x 64 -> 128-bit
// multiplications instead of 324 of 32 x 32 bits. In and out the limbs are
// the working form of the other variants; the values agree, the limbs may
// differ.
#pragma once

#include "crypto/ec/p521/internal.h"

namespace p521_x64 {

using u128 = unsigned __int128;
constexpr uint64_t MASK58 = (1ull << 58) - 1;

// Limb pairs below 2^58 (1 + 2^-22) for working-form input.
inline void pack(uint64_t* w, const mp_limb* a) noexcept
{
    for (int i = 0; i < 9; i++)
        w[i] = a[2 * i] + ((uint64_t)a[2 * i + 1] << 29);
}

// w holds nine 58-bit limbs and carry the bits above 2^522, which re-enter
// doubled; then each limb splits into two of 29 bits.
inline void finish(mp_limb* r, uint64_t* w, u128 carry) noexcept
{
    const u128 t = 2 * carry + w[0];
    w[0] = (uint64_t)t & MASK58;
    w[1] += (uint64_t)(t >> 58);
    for (int k = 0; k < 9; k++) {
        r[2 * k] = (mp_limb)w[k] & P521_MASK29;
        r[2 * k + 1] = (mp_limb)(w[k] >> 29);
    }
}

inline void mul(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    uint64_t x[9], y[9], y2[9];
    pack(x, a);
    pack(y, b);
    for (int i = 0; i < 9; i++)
        y2[i] = 2 * y[i];
    // Column k: products of weight 2^(58k), and those of weight 2^(58(k + 9))
    // doubled (2^522 = 2 mod p), summed in one accumulator with the carry.
    uint64_t w[9];
    u128 acc = 0;
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
#pragma GCC unroll 9
        for (int i = 0; i < 9; i++)
            acc += i <= k ? (u128)x[i] * y[k - i] : (u128)x[i] * y2[9 + k - i];
        w[k] = (uint64_t)acc & MASK58;
        acc >>= 58;
    }
    finish(r, w, acc);
}

inline void sqr(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9], x2[9], x4[9];
    pack(x, a);
    for (int i = 0; i < 9; i++) {
        x2[i] = 2 * x[i];
        x4[i] = 4 * x[i];
    }
    uint64_t w[9];
    u128 acc = 0;
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
#pragma GCC unroll 9
        for (int i = 0; i < 9; i++) {
            if (i <= k) {
                const int j = k - i;
                if (i < j)
                    acc += (u128)x[i] * x2[j];
                else if (i == j)
                    acc += (u128)x[i] * x[i];
            } else {
                const int j = k + 9 - i;
                if (i < j)
                    acc += (u128)x[i] * x4[j];
                else if (i == j)
                    acc += (u128)x[i] * x2[i];
            }
        }
        w[k] = (uint64_t)acc & MASK58;
        acc >>= 58;
    }
    finish(r, w, acc);
}

}  // namespace p521_x64
