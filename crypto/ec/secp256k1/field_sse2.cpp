// The SSE2 secp256k1 field: PMULUDQ of a word by the two 16-bit halves of
// another gives two products below 2^48, summed per column in 64-bit lanes
// and carried once a column is complete; the reduction is the plain one.
#include "crypto/ec/secp256k1/internal.h"

#include <emmintrin.h>

namespace {

// Scratch from the first 16-byte boundary: 8 broadcast words of a, 8 split
// words of b, 8 doubled split words (squaring), the 16-bit mask, then the
// 16-word product and the word for 977.
struct sse2_scratch {
    __m128i* av;
    __m128i* bh;
    __m128i* bd;
    __m128i* mask;
    mp_limb* t;
};

TARN_TARGET("sse2") inline sse2_scratch layout(mp_limb* scratch) noexcept
{
    __m128i* s = (__m128i*)(((uintptr_t)scratch + 15) & ~(uintptr_t)15);
    return {s, s + 8, s + 16, s + 24, (mp_limb*)(s + 25)};
}

// Column j with lanes (L, H) worth L + H * 2^16: its word, and the carry
// into lane 0 of the next column.
TARN_TARGET("sse2") inline mp_limb finish(__m128i col, __m128i mask, __m128i* carry) noexcept
{
    const __m128i lo = _mm_srli_epi64(col, 16);                   // (L >> 16, H >> 16)
    const __m128i h = _mm_add_epi64(_mm_unpackhi_epi64(col, col), lo);  // H' in lane 0
    const __m128i w = _mm_or_si128(_mm_and_si128(col, mask),
                                   _mm_slli_epi64(_mm_and_si128(h, mask), 16));
    *carry = _mm_srli_epi64(_mm_unpacklo_epi64(h, _mm_setzero_si128()), 16);
    return (mp_limb)_mm_cvtsi128_si32(w);
}

TARN_TARGET("sse2") inline void columns_to_product(__m128i* col, const sse2_scratch& s) noexcept
{
    __m128i carry = _mm_setzero_si128();
    for (uint32_t j = 0; j < 15; j++)
        s.t[j] = finish(_mm_add_epi64(col[j], carry), *s.mask, &carry);
    s.t[15] = (mp_limb)_mm_cvtsi128_si32(carry);
}

TARN_TARGET("sse2") inline __m128i split(mp_limb v) noexcept
{
    return _mm_set_epi32(0, (int)(v >> 16), 0, (int)(v & 0xffff));
}

}  // namespace

TARN_TARGET("sse2")
void secp256k1_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,
                              const ecp_field_ctx* ctx) noexcept
{
    const sse2_scratch s = layout(ctx->scratch);
    for (uint32_t i = 0; i < 8; i++) {
        s.av[i] = _mm_set_epi32(0, (int)a[i], 0, (int)a[i]);
        s.bh[i] = split(b[i]);
    }
    *s.mask = _mm_set_epi32(0, 0xffff, 0, 0xffff);
    __m128i col[15];
    for (uint32_t k = 0; k < 15; k++)
        col[k] = _mm_setzero_si128();
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; j++)
#pragma GCC unroll 8
        for (uint32_t i = 0; i < 8; i++)
            col[i + j] = _mm_add_epi64(col[i + j], _mm_mul_epu32(s.av[i], s.bh[j]));
    columns_to_product(col, s);
    secp256k1_field_reduce(r, s.t);
}

TARN_TARGET("sse2")
void secp256k1_field_sqr_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    const sse2_scratch s = layout(ctx->scratch);
    for (uint32_t i = 0; i < 8; i++) {
        s.av[i] = _mm_set_epi32(0, (int)a[i], 0, (int)a[i]);
        s.bh[i] = split(a[i]);
        s.bd[i] = _mm_add_epi64(s.bh[i], s.bh[i]);
    }
    *s.mask = _mm_set_epi32(0, 0xffff, 0, 0xffff);
    __m128i col[15];
    for (uint32_t k = 0; k < 15; k++)
        col[k] = _mm_setzero_si128();
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; j++) {
        col[2 * j] = _mm_add_epi64(col[2 * j], _mm_mul_epu32(s.av[j], s.bh[j]));
#pragma GCC unroll 7
        for (uint32_t i = j + 1; i < 8; i++)
            col[i + j] = _mm_add_epi64(col[i + j], _mm_mul_epu32(s.av[i], s.bd[j]));
    }
    columns_to_product(col, s);
    secp256k1_field_reduce(r, s.t);
}
