// AVX2 selection of one affine entry (16 words) from a run of P-256's table
// entries: each entry is read whole as two 256-bit loads, ANDed with the
// lane-wise equality mask of an entry counter and ORed into two
// accumulators, so every entry is read and the addresses depend only on n.
#include "crypto/ec/p256/p256_internal.h"

#include <immintrin.h>

TARN_TARGET("avx2")
void p256_select_avx2(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
{
    // mag 0 wants entry -1, which no counter value meets: zeros.
    const __m256i want = _mm256_set1_epi32((int)(mag - 1));
    const __m256i step = _mm256_set1_epi32(1);
    __m256i count = _mm256_setzero_si256();
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = _mm256_setzero_si256();
    for (uint32_t t = 0; t < n; t++, entries += 16) {
        const __m256i m = _mm256_cmpeq_epi32(count, want);
        count = _mm256_add_epi32(count, step);
        lo = _mm256_or_si256(lo, _mm256_and_si256(m, _mm256_loadu_si256((const __m256i*)entries)));
        hi = _mm256_or_si256(hi, _mm256_and_si256(m, _mm256_loadu_si256((const __m256i*)(entries + 8))));
    }
    _mm256_storeu_si256((__m256i*)out, lo);
    _mm256_storeu_si256((__m256i*)(out + 8), hi);
}
