// The BLAKE2b compression on 128-bit vectors, two 64-bit words per vector,
// shared by the SSE2 and SSSE3 tiers. A tier includes this file after
// defining `struct ops` with static functions
//   rot24, rot16, rot63: the rotations right of each 64-bit lane;
//   align(hi, lo): the lanes (lo[1], hi[0]), i.e. lo:hi shifted by one word.
// Everything here is static, so each tier's file compiles its own copy with
// its own instruction set.
#pragma once

#include "crypto/hash/blake2_internal.h"

#include <emmintrin.h>
#include <utility>

namespace {

struct b2b_rows {
    __m128i a0, a1, b0, b1, c0, c1, d0, d1;  // rows a..d of v, lanes (0,1) and (2,3)
};

// The lanes (m[A], m[B]) from the block loaded as eight word pairs.
template <class Ops, int A, int B>
[[gnu::always_inline]] inline __m128i b2b_pair(const __m128i* m) noexcept
{
    constexpr int va = A / 2, vb = B / 2;
    if constexpr (A % 2 == 0 && B % 2 == 0)
        return _mm_unpacklo_epi64(m[va], m[vb]);
    else if constexpr (A % 2 == 1 && B % 2 == 1)
        return _mm_unpackhi_epi64(m[va], m[vb]);
    else if constexpr (A % 2 == 1)
        return Ops::align(m[vb], m[va]);
    else if constexpr (va == vb)
        return m[va];
    else
        return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(m[vb]), _mm_castsi128_pd(m[va])));
}

// Two columns (or diagonals) of G at once in each half; x and y are the
// message words of the first and second half-step.
template <class Ops, bool Second>
[[gnu::always_inline]] inline void b2b_half(b2b_rows& r, __m128i x0, __m128i x1) noexcept
{
    r.a0 = _mm_add_epi64(_mm_add_epi64(r.a0, x0), r.b0);
    r.a1 = _mm_add_epi64(_mm_add_epi64(r.a1, x1), r.b1);
    r.d0 = _mm_xor_si128(r.d0, r.a0);
    r.d1 = _mm_xor_si128(r.d1, r.a1);
    if constexpr (!Second) {
        r.d0 = _mm_shuffle_epi32(r.d0, _MM_SHUFFLE(2, 3, 0, 1));
        r.d1 = _mm_shuffle_epi32(r.d1, _MM_SHUFFLE(2, 3, 0, 1));
    } else {
        r.d0 = Ops::rot16(r.d0);
        r.d1 = Ops::rot16(r.d1);
    }
    r.c0 = _mm_add_epi64(r.c0, r.d0);
    r.c1 = _mm_add_epi64(r.c1, r.d1);
    r.b0 = _mm_xor_si128(r.b0, r.c0);
    r.b1 = _mm_xor_si128(r.b1, r.c1);
    if constexpr (!Second) {
        r.b0 = Ops::rot24(r.b0);
        r.b1 = Ops::rot24(r.b1);
    } else {
        r.b0 = Ops::rot63(r.b0);
        r.b1 = Ops::rot63(r.b1);
    }
}

// Lines the diagonals up as columns by rotating rows a, c and d (right by
// one, left by one, by two words) rather than b: b is the last value of a
// column step, so leaving it in place keeps the shuffles off the critical
// path. Lanes then hold the diagonals in the order 3, 0, 1, 2.
template <class Ops>
[[gnu::always_inline]] inline void b2b_diagonalize(b2b_rows& r) noexcept
{
    __m128i a0 = Ops::align(r.a0, r.a1), a1 = Ops::align(r.a1, r.a0);
    __m128i c0 = Ops::align(r.c1, r.c0), c1 = Ops::align(r.c0, r.c1);
    r.a0 = a0, r.a1 = a1, r.c0 = c0, r.c1 = c1;
    __m128i d = r.d0;
    r.d0 = r.d1, r.d1 = d;
}

template <class Ops>
[[gnu::always_inline]] inline void b2b_undiagonalize(b2b_rows& r) noexcept
{
    __m128i a0 = Ops::align(r.a1, r.a0), a1 = Ops::align(r.a0, r.a1);
    __m128i c0 = Ops::align(r.c0, r.c1), c1 = Ops::align(r.c1, r.c0);
    r.a0 = a0, r.a1 = a1, r.c0 = c0, r.c1 = c1;
    __m128i d = r.d0;
    r.d0 = r.d1, r.d1 = d;
}

template <class Ops, int R>
[[gnu::always_inline]] inline void b2b_round(b2b_rows& r, const __m128i* m) noexcept
{
    constexpr const uint8_t* s = blake2_sigma[R];
    b2b_half<Ops, false>(r, b2b_pair<Ops, s[0], s[2]>(m), b2b_pair<Ops, s[4], s[6]>(m));
    b2b_half<Ops, true>(r, b2b_pair<Ops, s[1], s[3]>(m), b2b_pair<Ops, s[5], s[7]>(m));
    b2b_diagonalize<Ops>(r);
    b2b_half<Ops, false>(r, b2b_pair<Ops, s[14], s[8]>(m), b2b_pair<Ops, s[10], s[12]>(m));
    b2b_half<Ops, true>(r, b2b_pair<Ops, s[15], s[9]>(m), b2b_pair<Ops, s[11], s[13]>(m));
    b2b_undiagonalize<Ops>(r);
}

template <class Ops, int... R>
[[gnu::always_inline]] inline void b2b_rounds(b2b_rows& r, const __m128i* m,
                                              std::integer_sequence<int, R...>) noexcept
{
    (b2b_round<Ops, R>(r, m), ...);
}

inline __m128i b2b_load(const void* p) noexcept
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

template <class Ops>
[[gnu::always_inline]] inline void b2b_compress_vec(blake2b_context* ctx,
                                                    const uint8_t* block) noexcept
{
    __m128i m[8];
    for (int i = 0; i < 8; i++)
        m[i] = b2b_load(block + 16 * i);
    b2b_rows r;
    r.a0 = b2b_load(&ctx->h[0]);
    r.a1 = b2b_load(&ctx->h[2]);
    r.b0 = b2b_load(&ctx->h[4]);
    r.b1 = b2b_load(&ctx->h[6]);
    r.c0 = b2b_load(&blake2b_iv[0]);
    r.c1 = b2b_load(&blake2b_iv[2]);
    r.d0 = _mm_xor_si128(b2b_load(&blake2b_iv[4]), b2b_load(ctx->t));
    r.d1 = _mm_xor_si128(b2b_load(&blake2b_iv[6]), b2b_load(ctx->f));
    b2b_rounds<Ops>(r, m, std::make_integer_sequence<int, 12>());
    __m128i* h = reinterpret_cast<__m128i*>(ctx->h);
    _mm_storeu_si128(h + 0, _mm_xor_si128(r.a0, _mm_xor_si128(r.c0, b2b_load(&ctx->h[0]))));
    _mm_storeu_si128(h + 1, _mm_xor_si128(r.a1, _mm_xor_si128(r.c1, b2b_load(&ctx->h[2]))));
    _mm_storeu_si128(h + 2, _mm_xor_si128(r.b0, _mm_xor_si128(r.d0, b2b_load(&ctx->h[4]))));
    _mm_storeu_si128(h + 3, _mm_xor_si128(r.b1, _mm_xor_si128(r.d1, b2b_load(&ctx->h[6]))));
}

}  // namespace
