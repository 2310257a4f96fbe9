// Constant-time divsteps for inverses on signed 62-bit limbs: batches of
// sixty whose matrix is scaled by 2^62, as the limb updates divide. Shared
// by the mp module's inverse and the field inverse of GF(2^255 - 19).
#pragma once

#include <stdint.h>

// Transition matrix of a batch: f' 2^62 = u f + v g, g' 2^62 = q f + r g.
struct matrix62 {
    int64_t u, v, q, r;
};

// m^-1 mod 2^62 for odd m (Newton: 3, 6, 12, 24, 48, 96 bits).
constexpr int64_t inverse62(uint64_t m0) noexcept
{
    uint64_t x = (2 - m0 * m0) * m0;
    for (int i = 0; i < 4; i++)
        x *= 2 - m0 * x;
    return (int64_t)(x & (((uint64_t)1 << 62) - 1));
}

// Thirty divsteps in constant time on the low 64 bits of f (odd) and g:
// masks and arithmetic only; zeta is -(delta + 1/2). Each row of the
// matrix lives in one word, u + 2^32 v and q + 2^32 r: every step is linear
// in the rows, and after thirty steps |u| + |v| <= 2^30, so the halves come
// apart exactly. A step then costs two thirds of the separate entries' work.
static inline int64_t divsteps_30_packed(int64_t zeta, uint64_t f, uint64_t g, matrix62* t) noexcept
{
    uint64_t uv = 1, qr = (uint64_t)1 << 32;
    for (int i = 0; i < 30; i++) {
        // g odd: g += f, or g -= f when delta > 0, then with delta > 0 the
        // halves swap (f takes the old g); always g /= 2.
        uint64_t c1 = (uint64_t)(zeta >> 63);
        const uint64_t c2 = 0 - (g & 1);
        const uint64_t x = (f ^ c1) - c1, y = (uv ^ c1) - c1;
        g += x & c2;
        qr += y & c2;
        c1 &= c2;
        zeta = (zeta ^ (int64_t)c1) - 1;
        f += g & c1;
        uv += qr & c1;
        g >>= 1;
        uv <<= 1;
    }
    t->u = (int64_t)(int32_t)(uint32_t)uv;
    t->v = ((int64_t)uv - t->u) >> 32;
    t->q = (int64_t)(int32_t)(uint32_t)qr;
    t->r = ((int64_t)qr - t->q) >> 32;
    return zeta;
}

// Sixty divsteps as two packed halves; the matrix is scaled by 2^62 (four
// times the product of the halves), as the 62-bit limb updates divide.
static inline int64_t divsteps_60(int64_t zeta, uint64_t f, uint64_t g, matrix62* t) noexcept
{
    matrix62 a, b;
    zeta = divsteps_30_packed(zeta, f, g, &a);
    // The low bits of f and g after the first half (the sums are exact
    // multiples of 2^30): the second half reads 30 of them, which the low
    // 60 bits of f and g fix.
    const uint64_t f1 = ((uint64_t)a.u * f + (uint64_t)a.v * g) >> 30;
    const uint64_t g1 = ((uint64_t)a.q * f + (uint64_t)a.r * g) >> 30;
    zeta = divsteps_30_packed(zeta, f1, g1, &b);
    t->u = 4 * (b.u * a.u + b.v * a.q);
    t->v = 4 * (b.u * a.v + b.v * a.r);
    t->q = 4 * (b.q * a.u + b.r * a.q);
    t->r = 4 * (b.q * a.v + b.r * a.r);
    return zeta;
}
