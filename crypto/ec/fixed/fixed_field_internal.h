// Field arithmetic of the specialised prime curves, as templates over a
// curve's constants C (W words, the prime P, M0INV = -P^-1 mod 2^32).
//
// Every kernel computes the same Montgomery product with R = 2^(32W):
// T = (x*y + Q*p) / R with the unique Q in [0, R), then T - p when T >= p.
// Since T does not depend on how Q is formed, the 32-bit, SSE2 and 64-bit
// kernels return identical words for every input below R.
//
// Constant time: straight-line code in the values; masks, no branches.
// The templates sit in an unnamed namespace so that each variant's file
// compiles its own copies with its own instruction set.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/ct.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

// Final step shared by all kernels: r = T + c*R - p when that is >= 0, else T.
template <class C>
inline void fx_final(mp_limb* r, const mp_limb* t, mp_limb c) noexcept
{
    constexpr uint32_t W = C::W;
    mp_limb d[W];
    uint32_t borrow = 0;
    for (uint32_t i = 0; i < W; i++) {
        uint64_t v = (uint64_t)t[i] - C::P[i] - borrow;
        d[i] = (mp_limb)v;
        borrow = (uint32_t)(v >> 63);
    }
    const mp_limb m = ct_barrier_u32(c - borrow);
    uint32_t carry = 0;
    for (uint32_t i = 0; i < W; i++) {
        uint64_t v = (uint64_t)d[i] + (C::P[i] & m) + carry;
        r[i] = (mp_limb)v;
        carry = (uint32_t)(v >> 32);
    }
}

// 32-bit product scanning with a 96-bit column accumulator; the reduction
// digits join the columns as they are formed.
template <class C, bool Square>
inline void fx_mont_32(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
{
    constexpr uint32_t W = C::W;
    mp_limb a[W], b[W], q[W], t[W];
    memcpy(a, x, sizeof a);
    memcpy(b, Square ? x : y, sizeof b);
    unsigned __int128 acc = 0;
    for (uint32_t k = 0; k + 1 < 2 * W; k++) {
        const uint32_t lo = k + 1 > W ? k + 1 - W : 0;
        const uint32_t hi = k < W ? k : W - 1;
        if constexpr (Square) {
            for (uint32_t i = lo; i <= hi && i < k - i; i++) {
                uint64_t pr = (uint64_t)a[i] * a[k - i];
                acc += pr;
                acc += pr;
            }
            if (k % 2 == 0)
                acc += (uint64_t)a[k / 2] * a[k / 2];
        } else {
            for (uint32_t i = lo; i <= hi; i++)
                acc += (uint64_t)a[i] * b[k - i];
        }
        for (uint32_t i = lo; i <= hi && i < k; i++)
            if (C::P[k - i])
                acc += (uint64_t)q[i] * C::P[k - i];
        if (k < W) {
            q[k] = (mp_limb)acc * C::M0INV;
            acc += (uint64_t)q[k] * C::P[0];
        } else {
            t[k - W] = (mp_limb)acc;
        }
        acc >>= 32;
    }
    t[W - 1] = (mp_limb)acc;
    fx_final<C>(r, t, (mp_limb)(acc >> 32));
}

// SSE2: one operand word broadcast, the other split into 16-bit halves, so a
// PMULUDQ gives two partial products below 2^48 and a column sums them in
// 64-bit lanes without carries. The field scratch, aligned to 16 bytes here,
// holds 3W slots: the broadcast words, the split words and the split digits.
template <class C>
inline void fx_mont_sse2(mp_limb* r, const mp_limb* x, const mp_limb* y, mp_limb* scratch,
                         bool square) noexcept
{
    constexpr uint32_t W = C::W;
    __m128i* s = (__m128i*)(((uintptr_t)scratch + 15) & ~(uintptr_t)15);
    __m128i* bx = s;
    __m128i* sy = s + W;
    __m128i* sq = s + 2 * W;
    for (uint32_t i = 0; i < W; i++) {
        bx[i] = _mm_set_epi32(0, (int)x[i], 0, (int)x[i]);
        const mp_limb v = square ? x[i] : y[i];
        sy[i] = _mm_set_epi32(0, (int)(v >> 16), 0, (int)(v & 0xFFFF));
    }
    mp_limb t[W];
    uint64_t carry = 0;
    for (uint32_t k = 0; k + 1 < 2 * W; k++) {
        const uint32_t lo = k + 1 > W ? k + 1 - W : 0;
        const uint32_t hi = k < W ? k : W - 1;
        __m128i col = _mm_cvtsi64_si128((long long)carry);
        if (square) {
            __m128i cross = _mm_setzero_si128();
            for (uint32_t i = lo; i <= hi && i < k - i; i++)
                cross = _mm_add_epi64(cross, _mm_mul_epu32(bx[k - i], sy[i]));
            col = _mm_add_epi64(col, _mm_slli_epi64(cross, 1));
            if (k % 2 == 0)
                col = _mm_add_epi64(col, _mm_mul_epu32(bx[k / 2], sy[k / 2]));
        } else {
            for (uint32_t i = lo; i <= hi; i++)
                col = _mm_add_epi64(col, _mm_mul_epu32(bx[i], sy[k - i]));
        }
        for (uint32_t i = lo; i <= hi && i < k; i++) {
            const mp_limb pw = C::P[k - i];
            if (pw == 1)
                col = _mm_add_epi64(col, sq[i]);
            else if (pw)
                col = _mm_add_epi64(col, _mm_mul_epu32(_mm_set_epi32(0, (int)pw, 0, (int)pw), sq[i]));
        }
        const uint64_t l = (uint64_t)_mm_cvtsi128_si64(col);
        const uint64_t h = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(col, col)) + (l >> 16);
        const mp_limb word = (mp_limb)((l & 0xFFFF) | ((h & 0xFFFF) << 16));
        carry = h >> 16;
        if (k < W) {
            const mp_limb qk = word * C::M0INV;
            carry += ((uint64_t)word + (uint64_t)qk * C::P[0]) >> 32;
            sq[k] = _mm_set_epi32(0, (int)(qk >> 16), 0, (int)(qk & 0xFFFF));
        } else {
            t[k - W] = word;
        }
    }
    t[W - 1] = (mp_limb)carry;
    fx_final<C>(r, t, (mp_limb)(carry >> 32));
}

}  // namespace
