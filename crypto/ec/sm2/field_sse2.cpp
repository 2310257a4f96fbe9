// The SSE2 SM2 field: the columns and digits of the portable field, with
// each product a PMULUDQ of a broadcast word by a word split into 16-bit
// halves. Lane 0 gathers a_i (b_j AND 0xffff), lane 1 a_i (b_j >> 16),
// each below 2^48, so a column sums in 64-bit lanes without carries.
//
// Digits enter later columns split the same way. Lane 0 must stay
// non-negative where digits are subtracted: column 3 adds 2^34 to it, and
// columns 4 to 15 add 2^34 - 4. The 2^34 of one column reaches the next as
// an extra carry of exactly 4, which the next bias takes back, so every
// column keeps its low word and the final carry exceeds t by 4.
#include "crypto/ec/sm2/internal.h"

#include "crypto/ec/fixed/fixed_field_internal.h"

#include <emmintrin.h>
#include <stdint.h>

namespace {

using C = sm2_consts;

// Scratch vectors from the first 16-byte boundary at or after the scratch
// pointer: 0-7 a_i; 8-15 b_j split (a_i for a square); 16-23 2 a_i split
// (squares only); 24-31 the digits split; 32 the 16-bit mask; 33 and 34 the
// biases 2^34 - 4 and 2^34 in lane 0.
TARN_TARGET("sse2") inline __m128i* vectors(mp_limb* scratch) noexcept
{
    return (__m128i*)(((uintptr_t)scratch + 15) & ~(uintptr_t)15);
}

TARN_TARGET("sse2") inline __m128i split(uint64_t v) noexcept
{
    return _mm_set_epi64x((long long)(v >> 16), (long long)(v & 0xffff));
}

template <bool Square>
TARN_TARGET("sse2") inline void mont(mp_limb* r, const mp_limb* x, const mp_limb* y,
                                     mp_limb* scratch) noexcept
{
    __m128i* v = vectors(scratch);
    for (int i = 0; i < 8; i++) {
        v[i] = _mm_set_epi32(0, (int)x[i], 0, (int)x[i]);
        v[8 + i] = split(Square ? x[i] : y[i]);
        if (Square)
            v[16 + i] = split(2 * (uint64_t)x[i]);
    }
    v[32] = _mm_set_epi64x(0xffff, 0xffff);
    v[33] = _mm_set_epi64x(0, (1ll << 34) - 4);
    v[34] = _mm_set_epi64x(0, 1ll << 34);
    mp_limb w[8];
    __m128i carry = _mm_setzero_si128();
    for (int c = 0; c < 16; c++) {
        const int lo = c > 7 ? c - 7 : 0, hi = c < 7 ? c : 7;
        __m128i col = carry;
        if (Square) {
            for (int i = lo; i < c - i && i <= hi; i++)
                col = _mm_add_epi64(col, _mm_mul_epu32(v[i], v[16 + c - i]));
            if (c % 2 == 0 && c < 15)
                col = _mm_add_epi64(col, _mm_mul_epu32(v[c / 2], v[8 + c / 2]));
        } else {
            for (int i = lo; i <= hi; i++)
                col = _mm_add_epi64(col, _mm_mul_epu32(v[i], v[8 + c - i]));
        }
        if (c >= 2 && c - 2 < 8)
            col = _mm_add_epi64(col, v[24 + c - 2]);
        if (c >= 8)
            col = _mm_add_epi64(col, v[24 + c - 8]);
        if (c >= 3 && c - 3 < 8)
            col = _mm_sub_epi64(col, v[24 + c - 3]);
        if (c >= 7 && c - 7 < 8)
            col = _mm_sub_epi64(col, v[24 + c - 7]);
        if (c == 3)
            col = _mm_add_epi64(col, v[34]);
        else if (c > 3)
            col = _mm_add_epi64(col, v[33]);
        // lane 1 += lane 0 >> 16; the low 16 bits of each lane are the
        // column's word, split; lane 1 >> 16 carries into the next column.
        col = _mm_add_epi64(col, _mm_slli_si128(_mm_srli_epi64(col, 16), 8));
        const __m128i word = _mm_and_si128(col, v[32]);
        carry = _mm_srli_si128(_mm_srli_epi64(col, 16), 8);
        if (c < 8)
            v[24 + c] = word;
        else
            w[c - 8] = (mp_limb)_mm_cvtsi128_si32(_mm_or_si128(word, _mm_srli_si128(word, 6)));
    }
    // The final carry is t + 4.
    fx_final<C>(r, w, (mp_limb)_mm_cvtsi128_si32(carry) - 4);
}

}  // namespace

TARN_TARGET("sse2")
void sm2_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,
                        const ecp_field_ctx* ctx) noexcept
{
    mont<false>(r, a, b, ctx->scratch);
}

TARN_TARGET("sse2")
void sm2_field_sqr_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    mont<true>(r, a, a, ctx->scratch);
}
