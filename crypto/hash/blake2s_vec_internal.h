// The BLAKE2s compression on 128-bit vectors, one row of the working vector
// per register, shared by the SSE2 and SSSE3 tiers. A tier includes this file
// after defining `struct ops` with static functions rot16 and rot8 (the
// rotations right of each 32-bit lane). Everything here is static, so each
// tier's file compiles its own copy with its own instruction set.
#pragma once

#include "crypto/hash/blake2_internal.h"

#include <emmintrin.h>
#include <utility>

namespace {

struct b2s_rows {
    __m128i a, b, c, d;
};

template <int Bits>
[[gnu::always_inline]] inline __m128i b2s_rotr(__m128i x) noexcept
{
    return _mm_xor_si128(_mm_srli_epi32(x, Bits), _mm_slli_epi32(x, 32 - Bits));
}

// Four columns (or diagonals) of G: x holds the first message word of each,
// y the second.
template <class Ops>
[[gnu::always_inline]] inline void b2s_g(b2s_rows& r, __m128i x, __m128i y) noexcept
{
    r.a = _mm_add_epi32(_mm_add_epi32(r.a, x), r.b);
    r.d = Ops::rot16(_mm_xor_si128(r.d, r.a));
    r.c = _mm_add_epi32(r.c, r.d);
    r.b = b2s_rotr<12>(_mm_xor_si128(r.b, r.c));
    r.a = _mm_add_epi32(_mm_add_epi32(r.a, y), r.b);
    r.d = Ops::rot8(_mm_xor_si128(r.d, r.a));
    r.c = _mm_add_epi32(r.c, r.d);
    r.b = b2s_rotr<7>(_mm_xor_si128(r.b, r.c));
}

template <int A, int B, int C, int D>
[[gnu::always_inline]] inline __m128i b2s_gather(const uint32_t* m) noexcept
{
    return _mm_setr_epi32(int(m[A]), int(m[B]), int(m[C]), int(m[D]));
}

template <class Ops, int R>
[[gnu::always_inline]] inline void b2s_round(b2s_rows& r, const uint32_t* m) noexcept
{
    constexpr const uint8_t* s = blake2_sigma[R];
    b2s_g<Ops>(r, b2s_gather<s[0], s[2], s[4], s[6]>(m), b2s_gather<s[1], s[3], s[5], s[7]>(m));
    // Diagonals become columns with row b left in place: lane j takes a[j-1],
    // c[j+1], d[j+2], so it computes diagonal j-1. b ends each G and starts
    // the next, so a shuffle of b would lengthen the chain; a's result waits
    // a whole G before it is used.
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(2, 1, 0, 3));
    r.c = _mm_shuffle_epi32(r.c, _MM_SHUFFLE(0, 3, 2, 1));
    r.d = _mm_shuffle_epi32(r.d, _MM_SHUFFLE(1, 0, 3, 2));
    b2s_g<Ops>(r, b2s_gather<s[14], s[8], s[10], s[12]>(m),
               b2s_gather<s[15], s[9], s[11], s[13]>(m));
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(0, 3, 2, 1));
    r.c = _mm_shuffle_epi32(r.c, _MM_SHUFFLE(2, 1, 0, 3));
    r.d = _mm_shuffle_epi32(r.d, _MM_SHUFFLE(1, 0, 3, 2));
}

template <class Ops, int... R>
[[gnu::always_inline]] inline void b2s_rounds(b2s_rows& r, const uint32_t* m,
                                              std::integer_sequence<int, R...>) noexcept
{
    (b2s_round<Ops, R>(r, m), ...);
}

inline __m128i b2s_load(const void* p) noexcept
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

template <class Ops>
[[gnu::always_inline]] inline void b2s_compress_vec(blake2s_context* ctx,
                                                    const uint8_t* block) noexcept
{
    uint32_t m[16];
    memcpy(m, block, 64);
    b2s_rows r;
    const __m128i h0 = b2s_load(&ctx->h[0]), h1 = b2s_load(&ctx->h[4]);
    r.a = h0;
    r.b = h1;
    r.c = b2s_load(&blake2s_iv[0]);
    // t and f are adjacent: the last row is IV[4..7] XOR (t0, t1, f0, f1).
    r.d = _mm_xor_si128(b2s_load(&blake2s_iv[4]), b2s_load(ctx->t));
    b2s_rounds<Ops>(r, m, std::make_integer_sequence<int, 10>());
    __m128i* h = reinterpret_cast<__m128i*>(ctx->h);
    _mm_storeu_si128(h + 0, _mm_xor_si128(h0, _mm_xor_si128(r.a, r.c)));
    _mm_storeu_si128(h + 1, _mm_xor_si128(h1, _mm_xor_si128(r.b, r.d)));
}

}  // namespace
