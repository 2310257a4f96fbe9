// SSE2 table selections: the index is compared lane-wise with an entry
// counter, and each entry's words are ANDed with the equality mask and ORed
// into up to four 128-bit accumulators per pass; every entry is read in
// every pass, so the addresses depend only on the sizes.
#include "crypto/ec/prime/internal.h"

#include <emmintrin.h>

namespace {

TARN_TARGET("sse2")
void select_sse2(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                 uint32_t index) noexcept
{
    const __m128i want = _mm_set1_epi32((int)index);
    const __m128i step = _mm_set1_epi32(1);
    const uint32_t groups = words / 4;
    for (uint32_t g = 0; g < groups; g += 4) {
        const uint32_t pass = groups - g < 4 ? groups - g : 4;
        __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
        __m128i counter = _mm_setzero_si128();
        const mp_limb* entry = table + 4 * g;
        for (uint32_t e = 0; e < count; e++, entry += words) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            for (uint32_t j = 0; j < pass; j++) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 4 * j));
                acc[j] = _mm_or_si128(acc[j], _mm_and_si128(v, mask));
            }
            counter = _mm_add_epi32(counter, step);
        }
        for (uint32_t j = 0; j < pass; j++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * (g + j)), acc[j]);
    }
    if (words & 2) {
        __m128i acc = _mm_setzero_si128();
        __m128i counter = _mm_setzero_si128();
        const mp_limb* entry = table + 4 * groups;
        for (uint32_t e = 0; e < count; e++, entry += words) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry));
            acc = _mm_or_si128(acc, _mm_and_si128(v, mask));
            counter = _mm_add_epi32(counter, step);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * groups), acc);
    }
}

}  // namespace

void ecp_select_sse2(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                     uint32_t index) noexcept
{
    select_sse2(dst, table, count, words, index);
}

void ecp_select16_sse2(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t index) noexcept
{
    select_sse2(dst, table, 16, count, index);
}
