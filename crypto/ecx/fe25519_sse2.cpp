// SSE2 multiply and square of GF(2^255 - 19): 32 x 16-bit partial products in
// 64-bit lanes, carried into the exact 512-bit product and reduced by the
// portable steps, so the words equal the portable multiply's.
#include "crypto/ecx/internal.h"

#include <emmintrin.h>
#include <string.h>

TARN_TARGET("sse2")
void fe25519_mul_sse2(fe25519* out, const fe25519* a, const fe25519* b,
                      fe25519_scratch* s) noexcept
{
    uint32_t* x = s->w;
    __m128i* col = reinterpret_cast<__m128i*>(s->w + 16);  // 15 column sums
    uint32_t* t = s->w + 76;
    memcpy(x, a->v, 32);
    // Word j of b as (low half, high half) in the two 64-bit lanes.
    __m128i bv[8];
    for (int j = 0; j < 8; j++)
        bv[j] = _mm_set_epi32(0, (int)(b->v[j] >> 16), 0, (int)(b->v[j] & 0xffff));
    for (int k = 0; k < 15; k++)
        col[k] = _mm_setzero_si128();
    // Each lane gathers at most eight products below 2^48: no overflow.
    for (int i = 0; i < 8; i++) {
        __m128i ai = _mm_set1_epi32((int)x[i]);
        for (int j = 0; j < 8; j++)
            col[i + j] = _mm_add_epi64(col[i + j], _mm_mul_epu32(ai, bv[j]));
    }
    // Column k is lo + hi * 2^16 at weight 2^(32k); hi * 2^16 is split so
    // that no 64-bit sum overflows.
    uint64_t carry = 0, spill = 0;
    for (int k = 0; k < 16; k++) {
        uint64_t lo = 0, hi = 0;
        if (k < 15) {
            lo = (uint64_t)_mm_cvtsi128_si64(col[k]);
            hi = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(col[k], col[k]));
        }
        uint64_t v = carry + lo + ((hi & 0xffff) << 16) + spill;
        spill = hi >> 16;
        t[k] = (uint32_t)v;
        carry = v >> 32;
    }
    fe25519_reduce_product(out, t);
}

TARN_TARGET("sse2")
void fe25519_sqr_sse2(fe25519* out, const fe25519* a, fe25519_scratch* s) noexcept
{
    fe25519_mul_sse2(out, a, a, s);
}
