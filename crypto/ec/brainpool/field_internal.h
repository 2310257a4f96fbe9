// Montgomery multiplication and squaring modulo a brainpool prime, as
// templates over the size's constants C (W words, P, M0INV). Every kernel
// computes T = (a*b + Q*p) / R with the unique Q in [0, R), R = 2^(32W), and
// returns T - p when T >= p, else T: so all kernels and both square paths
// return the same words, below R, and below p whenever a*b < p*R.
//
// Constant time: fixed loop counts, masks instead of branches; the only
// branch, the SSE2 square's path, reads the per-process tuning flag.
// The templates sit in an unnamed namespace so that each file compiles its
// own copies.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <emmintrin.h>
#include <stdint.h>

namespace {

// CIOS over 32-bit words: one multiplication pass and one reduction pass per
// word of b. The accumulator t (W + 2 words) goes to the scratch at the end.
template <class C>
inline void bp_mul_cios(mp_limb* r, const mp_limb* x, const mp_limb* y, mp_limb* scratch) noexcept
{
    constexpr uint32_t W = C::W;
    mp_limb a[W], t[W + 2] = {};
    for (uint32_t j = 0; j < W; j++)
        a[j] = x[j];
    for (uint32_t i = 0; i < W; i++) {
        const uint64_t b = y[i];
        uint64_t v, c = 0;
        for (uint32_t j = 0; j < W; j++) {
            v = t[j] + a[j] * b + c;
            t[j] = (mp_limb)v;
            c = v >> 32;
        }
        v = t[W] + c;
        t[W] = (mp_limb)v;
        t[W + 1] = (mp_limb)(v >> 32);
        const uint64_t m = (mp_limb)(t[0] * C::M0INV);
        c = (t[0] + m * C::P[0]) >> 32;
        for (uint32_t j = 1; j < W; j++) {
            v = t[j] + m * C::P[j] + c;
            t[j - 1] = (mp_limb)v;
            c = v >> 32;
        }
        v = t[W] + c;
        t[W - 1] = (mp_limb)v;
        t[W] = t[W + 1] + (mp_limb)(v >> 32);
    }
    for (uint32_t j = 0; j < W + 2; j++)
        scratch[j] = t[j];
    // t - p unless t < p (no top word and a borrow).
    mp_limb d[W];
    uint32_t borrow = 0;
    for (uint32_t j = 0; j < W; j++) {
        const uint64_t s = (uint64_t)t[j] - C::P[j] - borrow;
        d[j] = (mp_limb)s;
        borrow = (uint32_t)(s >> 63);
    }
    const mp_limb mask = 0u - (((t[W] ^ 1) & borrow) & 1);
    for (uint32_t j = 0; j < W; j++)
        r[j] = d[j] ^ ((scratch[j] ^ d[j]) & mask);
}

// The final subtraction of the SSE2 kernels: the accumulator t (W + 1 words
// in the scratch) minus p unless t < p; the mask passes the out-of-line
// barrier and selects four words at a time.
template <class C>
inline void bp_final_sse2(mp_limb* r, const mp_limb* t, uint32_t (*barrier)(uint32_t) noexcept) noexcept
{
    constexpr uint32_t W = C::W;
    alignas(16) mp_limb d[W];
    uint32_t borrow = 0;
    for (uint32_t j = 0; j < W; j++) {
        const uint64_t s = (uint64_t)t[j] - C::P[j] - borrow;
        d[j] = (mp_limb)s;
        borrow = (uint32_t)(s >> 63);
    }
    const mp_limb mask = barrier(0u - (((t[W] ^ 1) & borrow) & 1));
    const __m128i m = _mm_set1_epi32((int)mask);
    for (uint32_t j = 0; j < W; j += 4) {
        const __m128i tv = _mm_loadu_si128((const __m128i*)(t + j));
        const __m128i dv = _mm_load_si128((const __m128i*)(d + j));
        _mm_storeu_si128((__m128i*)(r + j),
                         _mm_xor_si128(dv, _mm_and_si128(_mm_xor_si128(tv, dv), m)));
    }
}

// FIOS in the low 64-bit lane of SSE2 registers, with two carry chains: S
// for a*b_i + t, U for the reduction. K is the size's constant table
// (m0inv, the 32-bit mask, then the words of p).
template <class C>
inline void bp_mul_fios(mp_limb* r, const mp_limb* x, const mp_limb* y, mp_limb* scratch,
                        const uint32_t* consts, uint32_t (*barrier)(uint32_t) noexcept) noexcept
{
    constexpr uint32_t W = C::W;
    const __m128i* K = (const __m128i*)consts;
    const __m128i m0 = K[0], lo = K[1];
    const __m128i* P = K + 2;
    __m128i a[W], t[W + 1];
    for (uint32_t j = 0; j < W; j++) {
        a[j] = _mm_cvtsi32_si128((int)x[j]);
        t[j] = _mm_setzero_si128();
    }
    t[W] = _mm_setzero_si128();
    for (uint32_t i = 0; i < W; i++) {
        const __m128i b = _mm_cvtsi32_si128((int)y[i]);
        __m128i S = _mm_add_epi64(_mm_mul_epu32(a[0], b), t[0]);
        const __m128i m = _mm_and_si128(_mm_mul_epu32(S, m0), lo);
        __m128i U = _mm_add_epi64(_mm_and_si128(S, lo), _mm_mul_epu32(m, P[0]));
        for (uint32_t j = 1; j < W; j++) {
            S = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a[j], b), t[j]), _mm_srli_epi64(S, 32));
            U = _mm_add_epi64(_mm_add_epi64(_mm_and_si128(S, lo), _mm_mul_epu32(m, P[j])),
                              _mm_srli_epi64(U, 32));
            t[j - 1] = _mm_and_si128(U, lo);
        }
        const __m128i V =
            _mm_add_epi64(_mm_add_epi64(_mm_srli_epi64(U, 32), _mm_srli_epi64(S, 32)), t[W]);
        t[W - 1] = _mm_and_si128(V, lo);
        t[W] = _mm_srli_epi64(V, 32);
    }
    for (uint32_t j = 0; j <= W; j++)
        scratch[j] = (mp_limb)_mm_cvtsi128_si32(t[j]);
    bp_final_sse2<C>(r, scratch, barrier);
}

// Value of a column accumulator X = lane 0 + lane 1 * 2^16: its low 32 bits
// and the rest (V >> 32), without forming V, which may pass 64 bits.
inline mp_limb bp_column(__m128i X, uint64_t* high) noexcept
{
    const uint64_t l0 = (uint64_t)_mm_cvtsi128_si64(X);
    const uint64_t h = (l0 >> 16) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(X, X));
    *high = h >> 16;
    return (mp_limb)((l0 & 0xffff) | (h << 16));
}

// Product scanning with 16-bit halves: a lane product is a 32-bit word times
// a (doubled) 16-bit half, below 2^49, so a whole column adds up in 64-bit
// lanes and carries are taken once per column. Each cross product a_i a_j is
// formed once, against the doubled halves. The working area sits at the
// scratch aligned to 16 bytes: A, H, D, M, P (W vectors each), the 16-bit
// mask, m0inv, then W words of p masked for the final addition: 21W + 11
// words from any word-aligned scratch.
template <class C>
inline void bp_sqr_scan(mp_limb* r, const mp_limb* x, mp_limb* scratch) noexcept
{
    constexpr uint32_t W = C::W;
    __m128i* s = (__m128i*)(((uintptr_t)scratch + 15) & ~(uintptr_t)15);
    __m128i *A = s, *H = s + W, *D = s + 2 * W, *M = s + 3 * W, *P = s + 4 * W;
    __m128i* half = s + 5 * W;
    __m128i* m0 = s + 5 * W + 1;
    mp_limb* pm = (mp_limb*)(s + 5 * W + 2);
    for (uint32_t i = 0; i < W; i++) {
        const int v = (int)x[i];
        A[i] = _mm_set_epi32(0, v, 0, v);
        H[i] = _mm_set_epi32(0, (int)(x[i] >> 16), 0, (int)(x[i] & 0xffff));
        D[i] = _mm_add_epi64(H[i], H[i]);
        P[i] = _mm_set_epi32(0, (int)C::P[i], 0, (int)C::P[i]);
    }
    *half = _mm_set_epi32(0, 0xffff, 0, 0xffff);
    *m0 = _mm_cvtsi32_si128((int)C::M0INV);
    __m128i X = _mm_setzero_si128();
    uint64_t high = 0;
    uint32_t borrow = 0;
    for (uint32_t k = 0; k < 2 * W; k++) {
        const uint32_t lo = k + 1 > W ? k + 1 - W : 0;
        for (uint32_t i = lo; i < k - i; i++)
            X = _mm_add_epi64(X, _mm_mul_epu32(A[i], D[k - i]));
        if (k % 2 == 0 && k / 2 < W)
            X = _mm_add_epi64(X, _mm_mul_epu32(A[k / 2], H[k / 2]));
        for (uint32_t i = lo; i < k && i < W; i++)
            X = _mm_add_epi64(X, _mm_mul_epu32(P[k - i], M[i]));
        mp_limb low = bp_column(X, &high);
        if (k < W) {
            const __m128i lv = _mm_cvtsi32_si128((int)low);
            const mp_limb m = (mp_limb)_mm_cvtsi128_si32(_mm_mul_epu32(lv, *m0));
            const __m128i mv = _mm_set_epi32(0, (int)m, 0, (int)m);
            M[k] = _mm_and_si128(_mm_unpacklo_epi64(mv, _mm_srli_epi64(mv, 16)), *half);
            X = _mm_add_epi64(X, _mm_mul_epu32(P[0], M[k]));
            (void)bp_column(X, &high);
        } else {
            const uint64_t v = (uint64_t)low - C::P[k - W] - borrow;
            r[k - W] = (mp_limb)v;
            borrow = (uint32_t)(v >> 63);
        }
        X = _mm_cvtsi64_si128((long long)high);
    }
    // high is t's top word (0 or 1); with the borrow it says whether t < p.
    const mp_limb top = (mp_limb)high - borrow;
    uint32_t carry = 0;
    for (uint32_t j = 0; j < W; j++)
        pm[j] = C::P[j] & top;
    for (uint32_t j = 0; j < W; j++) {
        const uint64_t v = (uint64_t)r[j] + pm[j] + carry;
        r[j] = (mp_limb)v;
        carry = (uint32_t)(v >> 32);
    }
}

}  // namespace
