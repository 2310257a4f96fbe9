// GF(2^448 - 2^224 - 1) on seven 64-bit limbs (the same fourteen words read
// two at a time), as static inline functions for the files of the 64-bit
// row: baseline x86-64 MUL and ADC, results below 2^448 like the 32-bit forms.
#pragma once

#include "crypto/ecx/curve448.h"

#include <string.h>
#include <x86intrin.h>

typedef unsigned __int128 fe448_u128;

// r + c (2^224 + 1): c at limb 0 and c << 32 at limb 3; a carry out of 2^448
// is folded once more and cannot carry again.
static inline void fe448_fold_x64(unsigned long long r[7], uint64_t c) noexcept
{
    for (int round = 0; round < 2; round++) {
        unsigned char k = _addcarry_u64(0, r[0], c, &r[0]);
        k = _addcarry_u64(k, r[1], 0, &r[1]);
        k = _addcarry_u64(k, r[2], 0, &r[2]);
        k = _addcarry_u64(k, r[3], c << 32, &r[3]);
        k = _addcarry_u64(k, r[4], c >> 32, &r[4]);
        k = _addcarry_u64(k, r[5], 0, &r[5]);
        k = _addcarry_u64(k, r[6], 0, &r[6]);
        c = k;
    }
}

// t = L + 2^448 (H1 + 2^224 H2) = L + A + 2^224 (A + H2), A = H1 + H2.
static inline void fe448_reduce_x64(fe448* out, const uint64_t t[14]) noexcept
{
    uint64_t h1[4] = {t[7], t[8], t[9], t[10] & 0xffffffff};
    uint64_t h2[4] = {(t[10] >> 32) | (t[11] << 32), (t[11] >> 32) | (t[12] << 32),
                      (t[12] >> 32) | (t[13] << 32), t[13] >> 32};
    unsigned long long a[4], b[4];
    unsigned char k = _addcarry_u64(0, h1[0], h2[0], &a[0]);
    k = _addcarry_u64(k, h1[1], h2[1], &a[1]);
    k = _addcarry_u64(k, h1[2], h2[2], &a[2]);
    (void)_addcarry_u64(k, h1[3], h2[3], &a[3]);  // below 2^33: no carry
    k = _addcarry_u64(0, a[0], h2[0], &b[0]);
    k = _addcarry_u64(k, a[1], h2[1], &b[1]);
    k = _addcarry_u64(k, a[2], h2[2], &b[2]);
    (void)_addcarry_u64(k, a[3], h2[3], &b[3]);   // below 2^34
    // b << 224 lands at limb 3 shifted by 32 bits.
    uint64_t s0 = b[0] << 32, s1 = (b[1] << 32) | (b[0] >> 32), s2 = (b[2] << 32) | (b[1] >> 32),
             s3 = (b[3] << 32) | (b[2] >> 32), s4 = b[3] >> 32;
    unsigned long long r[7];
    k = _addcarry_u64(0, t[0], a[0], &r[0]);
    k = _addcarry_u64(k, t[1], a[1], &r[1]);
    k = _addcarry_u64(k, t[2], a[2], &r[2]);
    k = _addcarry_u64(k, t[3], a[3], &r[3]);
    k = _addcarry_u64(k, t[4], 0, &r[4]);
    k = _addcarry_u64(k, t[5], 0, &r[5]);
    k = _addcarry_u64(k, t[6], 0, &r[6]);
    uint64_t top = k;
    k = _addcarry_u64(0, r[3], s0, &r[3]);
    k = _addcarry_u64(k, r[4], s1, &r[4]);
    k = _addcarry_u64(k, r[5], s2, &r[5]);
    k = _addcarry_u64(k, r[6], s3, &r[6]);
    top += k + s4;
    fe448_fold_x64(r, top);
    memcpy(out->v, r, 56);
}

static inline void fe448_mul_x64_inline(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint64_t x[7], y[7], t[14];
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    // Operand scanning: one row of seven products per limb of x.
    for (int i = 0; i < 14; i++)
        t[i] = 0;
    _Pragma("GCC unroll 7") for (int i = 0; i < 7; i++) {
        uint64_t carry = 0;
        _Pragma("GCC unroll 7") for (int j = 0; j < 7; j++) {
            fe448_u128 p = (fe448_u128)x[i] * y[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)p;
            carry = (uint64_t)(p >> 64);
        }
        t[i + 7] = carry;
    }
    fe448_reduce_x64(out, t);
}

static inline void fe448_sqr_x64_inline(fe448* out, const fe448* a) noexcept
{
    uint64_t x[7], t[14];
    memcpy(x, a->v, 56);
    for (int i = 0; i < 14; i++)
        t[i] = 0;
    // Cross products x_i x_j (i < j), doubled, then the diagonal squares.
    _Pragma("GCC unroll 6") for (int i = 0; i < 6; i++) {
        uint64_t carry = 0;
        _Pragma("GCC unroll 6") for (int j = i + 1; j < 7; j++) {
            fe448_u128 p = (fe448_u128)x[i] * x[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)p;
            carry = (uint64_t)(p >> 64);
        }
        t[i + 7] = carry;
    }
    t[13] = t[12] >> 63;
    for (int i = 12; i > 0; i--)
        t[i] = (t[i] << 1) | (t[i - 1] >> 63);
    t[0] <<= 1;
    unsigned char k = 0;
    _Pragma("GCC unroll 7") for (int i = 0; i < 7; i++) {
        fe448_u128 sq = (fe448_u128)x[i] * x[i];
        unsigned long long lo, hi;
        k = _addcarry_u64(k, t[2 * i], (uint64_t)sq, &lo);
        k = _addcarry_u64(k, t[2 * i + 1], (uint64_t)(sq >> 64), &hi);
        t[2 * i] = lo;
        t[2 * i + 1] = hi;
    }
    fe448_reduce_x64(out, t);
}

static inline void fe448_add_x64(fe448* out, const fe448* a, const fe448* b) noexcept
{
    unsigned long long x[7], y[7];
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    unsigned char k = 0;
    for (int i = 0; i < 7; i++)
        k = _addcarry_u64(k, x[i], y[i], &x[i]);
    fe448_fold_x64(x, k);
    memcpy(out->v, x, 56);
}

// A borrow b means 2^448 was added: take b (2^224 + 1) away, twice at most.
static inline void fe448_sub_x64(fe448* out, const fe448* a, const fe448* b) noexcept
{
    unsigned long long x[7], y[7];
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    unsigned char k = 0;
    for (int i = 0; i < 7; i++)
        k = _subborrow_u64(k, x[i], y[i], &x[i]);
    for (int round = 0; round < 2; round++) {
        uint64_t c = k;
        k = _subborrow_u64(0, x[0], c, &x[0]);
        k = _subborrow_u64(k, x[1], 0, &x[1]);
        k = _subborrow_u64(k, x[2], 0, &x[2]);
        k = _subborrow_u64(k, x[3], c << 32, &x[3]);
        k = _subborrow_u64(k, x[4], 0, &x[4]);
        k = _subborrow_u64(k, x[5], 0, &x[5]);
        k = _subborrow_u64(k, x[6], 0, &x[6]);
    }
    memcpy(out->v, x, 56);
}
