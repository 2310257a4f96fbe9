// The SSE2 and x86-64 variants of the P-521 point formulas and scalar
// multiplications: 128-bit table scans, with the SSE2 or the 64-bit field pair.
#include "crypto/ec/p521/field_x64.h"
#include "crypto/ec/p521/point.h"

#include <emmintrin.h>

namespace {

struct scan_sse2 {
    // A vector counter compared with the broadcast index selects the entry;
    // every entry is read. Entries are 36 words (nine vectors).
    TARN_TARGET("sse2")
    static void lookup(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t index) noexcept
    {
        __m128i acc[9];
        for (int v = 0; v < 9; v++)
            acc[v] = _mm_setzero_si128();
        const __m128i want = _mm_set1_epi32((int)index);
        const __m128i step = _mm_set1_epi32(1);
        __m128i counter = _mm_setzero_si128();
        for (uint32_t i = 0; i < count; i++) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            const __m128i* e = (const __m128i*)(table + 36 * i);
            for (int v = 0; v < 9; v++)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(_mm_loadu_si128(e + v), mask));
            counter = _mm_add_epi32(counter, step);
        }
        for (int v = 0; v < 9; v++)
            _mm_storeu_si128((__m128i*)out + v, acc[v]);
    }
};

struct field_sse2 : scan_sse2 {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_mul_sse2(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_sqr_sse2(r, a, ctx);
    }
};

struct field_x64 : scan_sse2 {
    // Inline here: the products are most of the point routines' time.
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx*) noexcept
    {
        p521_x64::mul(r, a, b);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
    {
        p521_x64::sqr(r, a);
    }
};

}  // namespace

TARN_P521_DEFINE_VARIANT(sse2, field_sse2)
TARN_P521_DEFINE_VARIANT(x64, field_x64)
