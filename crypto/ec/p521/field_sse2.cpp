// The SSE2 P-521 field: PMULUDQ computes two adjacent columns at once, and
// two parallel carry passes bring the column sums back to 29-bit limbs.
#include "crypto/ec/p521/internal.h"

#include <emmintrin.h>
#include <stdint.h>

namespace {

// The first 16-byte boundary at or after p (up to three words of slack).
TARN_TARGET("sse2") inline __m128i* align16(mp_limb* p) noexcept
{
    return (__m128i*)(((uintptr_t)p + 15) & ~(uintptr_t)15);
}

// Two parallel carry passes over the nine column pairs c[k] = (col 2k,
// col 2k + 1), then the limbs stored two at a time. The carry into column
// 0 comes from column 17 doubled.
TARN_TARGET("sse2") inline void carry_pairs(mp_limb* r, __m128i* c) noexcept
{
    const __m128i mask = _mm_set1_epi64x(P521_MASK29);
    const __m128i low_lane = _mm_set_epi64x(0, -1);
    for (int pass = 0; pass < 2; pass++) {
        __m128i d[9];
        for (int k = 0; k < 9; k++) {
            const __m128i prev = c[(k + 8) % 9];
            // (column 2k - 1, column 2k): high lane of the previous pair, low of this.
            const __m128i below = _mm_unpacklo_epi64(_mm_unpackhi_epi64(prev, prev), c[k]);
            __m128i carry = _mm_srli_epi64(below, 29);
            if (k == 0)
                carry = _mm_add_epi64(carry, _mm_and_si128(carry, low_lane));
            d[k] = _mm_add_epi64(_mm_and_si128(c[k], mask), carry);
        }
        for (int k = 0; k < 9; k++)
            c[k] = d[k];
    }
    for (int k = 0; k < 9; k++)
        _mm_storel_epi64((__m128i*)(r + 2 * k), _mm_shuffle_epi32(c[k], _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace

TARN_TARGET("sse2")
void p521_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,
                         const ecp_field_ctx* ctx) noexcept
{
    // Scratch: 18 broadcasts of a[i], then T[m] = 2 b[m] and T[18 + m] = b[m]
    // as 64-bit entries, so column k sums a[i] * T[18 + k - i].
    __m128i* av = align16(ctx->scratch);
    uint64_t* t = (uint64_t*)(av + 18);
    for (uint32_t i = 0; i < P521_LIMBS; i++) {
        av[i] = _mm_set1_epi64x(a[i]);
        t[i] = 2 * (uint64_t)b[i];
        t[18 + i] = b[i];
    }
    __m128i c[9];
    // Pair (16, 17) first, then (0, 1) to (14, 15).
    for (int n = 0; n < 9; n++) {
        const int pair = n == 0 ? 8 : n - 1;
        const int k = 2 * pair;
        __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 18
        for (int i = 0; i < 18; i++) {
            const __m128i tv = _mm_loadu_si128((const __m128i*)(t + 18 + k - i));
            sum = _mm_add_epi64(sum, _mm_mul_epu32(av[i], tv));
        }
        c[pair] = sum;
    }
    carry_pairs(r, c);
}

TARN_TARGET("sse2")
void p521_field_sqr_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    // Scratch: broadcasts of a[i], then 64-bit a, 2a, 4a and one zero entry.
    // A lane's partner is 2a[j] for a cross term of its column, 4a[j] for
    // one of the column 18 higher, a[i] or 2a[i] for the squares.
    __m128i* av = align16(ctx->scratch);
    uint64_t* z = (uint64_t*)(av + 18);
    for (uint32_t i = 0; i < P521_LIMBS; i++) {
        av[i] = _mm_set1_epi64x(a[i]);
        z[i] = a[i];
        z[18 + i] = 2 * (uint64_t)a[i];
        z[36 + i] = 4 * (uint64_t)a[i];
    }
    z[54] = 0;
    // Index into z of the partner of a[i] in column col (54 when none).
    auto partner = [](int i, int col) {
        if (i <= col) {
            const int j = col - i;
            return i < j ? 18 + j : i == j ? i : 54;
        }
        const int j = col + 18 - i;
        return i < j ? 36 + j : i == j ? 18 + i : 54;
    };
    __m128i c[9];
    for (int n = 0; n < 9; n++) {
        const int pair = n == 0 ? 8 : n - 1;
        const int k = 2 * pair;
        __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 18
        for (int i = 0; i < 18; i++) {
            const int lo = partner(i, k), hi = partner(i, k + 1);
            if (lo == 54 && hi == 54)
                continue;
            const __m128i tv = _mm_set_epi64x((long long)z[hi], (long long)z[lo]);
            sum = _mm_add_epi64(sum, _mm_mul_epu32(av[i], tv));
        }
        c[pair] = sum;
    }
    carry_pairs(r, c);
}
