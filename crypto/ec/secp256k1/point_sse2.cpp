// The SSE2 variant of the secp256k1 point formulas and scalar
// multiplications: the SSE2 field pair and 128-bit table scans.
#include "crypto/ec/secp256k1/point_internal.h"

#include <emmintrin.h>

namespace {

struct field_sse2 {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_mul_sse2(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_sqr_sse2(r, a, ctx);
    }
    // As the plain scan, four vectors per entry under a vector mask.
    TARN_TARGET("sse2")
    static void select(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t mag) noexcept
    {
        __m128i acc[4];
        for (int v = 0; v < 4; v++)
            acc[v] = _mm_setzero_si128();
        const __m128i want = _mm_set1_epi32((int)mag);
        const __m128i step = _mm_set1_epi32(1);
        __m128i counter = step;
        for (uint32_t i = 0; i < count; i++) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            const __m128i* e = (const __m128i*)(table + 16 * i);
            for (int v = 0; v < 4; v++)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(_mm_loadu_si128(e + v), mask));
            counter = _mm_add_epi32(counter, step);
        }
        for (int v = 0; v < 4; v++)
            _mm_storeu_si128((__m128i*)out + v, acc[v]);
    }
};

}  // namespace

TARN_SECP256K1_DEFINE_VARIANT(sse2, field_sse2)
