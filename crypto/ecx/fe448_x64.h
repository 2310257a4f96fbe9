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

// One product into the three-word column accumulator (c0, c1, c2).
static inline void fe448_mac_x64(unsigned long long& c0, unsigned long long& c1,
                                 unsigned long long& c2, uint64_t x, uint64_t y) noexcept
{
    fe448_u128 p = (fe448_u128)x * y;
    unsigned char k = _addcarry_u64(0, c0, (uint64_t)p, &c0);
    k = _addcarry_u64(k, c1, (uint64_t)(p >> 64), &c1);
    c2 += k;
}

static inline void fe448_mul_x64_inline(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint64_t x[7], y[7], t[14];
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    // Product scanning: column k gathers x_i y_(k - i) in three words.
    unsigned long long c0 = 0, c1 = 0, c2 = 0;
    _Pragma("GCC unroll 13") for (int k = 0; k < 13; k++) {
        _Pragma("GCC unroll 7") for (int i = (k < 7 ? 0 : k - 6); i <= (k < 7 ? k : 6); i++)
            fe448_mac_x64(c0, c1, c2, x[i], y[k - i]);
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[13] = c0;
    fe448_reduce_x64(out, t);
}

static inline void fe448_sqr_x64_inline(fe448* out, const fe448* a) noexcept
{
    uint64_t x[7], t[14];
    memcpy(x, a->v, 56);
    // Per column: the cross products x_i x_j (i < j) in three words, doubled,
    // then the diagonal square and the carry of the previous column.
    unsigned long long r0 = 0, r1 = 0, r2 = 0;
    _Pragma("GCC unroll 13") for (int k = 0; k < 13; k++) {
        unsigned long long d0 = 0, d1 = 0, d2 = 0;
        _Pragma("GCC unroll 6") for (int i = (k < 7 ? 0 : k - 6); 2 * i < k; i++)
            fe448_mac_x64(d0, d1, d2, x[i], x[k - i]);
        d2 = (d2 << 1) | (d1 >> 63);
        d1 = (d1 << 1) | (d0 >> 63);
        d0 <<= 1;
        if ((k & 1) == 0)
            fe448_mac_x64(d0, d1, d2, x[k / 2], x[k / 2]);
        unsigned char c = _addcarry_u64(0, d0, r0, &d0);
        c = _addcarry_u64(c, d1, r1, &d1);
        d2 += c;
        t[k] = d0;
        r0 = d1;
        r1 = d2;
    }
    t[13] = r0;
    (void)r2;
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

// Add, subtract, negate and double of the 64-bit rows.
struct fe448_words64 {
    static void add(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_add_x64(o, a, b); }
    static void sub(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_sub_x64(o, a, b); }
    static void neg(fe448* o, const fe448* a) noexcept { fe448_sub_x64(o, &fe448_zero, a); }
    static void dbl(fe448* o, const fe448* a) noexcept { fe448_add_x64(o, a, a); }
};
