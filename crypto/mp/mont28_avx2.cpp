// The 28-bit Montgomery product on four lanes per vector (AVX2): the same
// columns, split points and results as the SSE2 kernel.
#include "crypto/mp/internal.h"

#include <immintrin.h>
#include <string.h>

namespace {

// Computes x * y / 2^(28L) mod m column by column. y is first reversed into scratch, so that each
// column becomes a straight dot product; the lower L columns each fix one quotient digit, stored
// reversed as well, and the upper columns emit the result limbs.
constexpr uint64_t M28 = (1u << 28) - 1;

TARN_TARGET("avx2") inline __m256i ld(const uint64_t* p) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARN_TARGET("avx2") inline uint64_t hsum(__m256i v) noexcept
{
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return (uint64_t)_mm_cvtsi128_si64(s) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s));
}

// As the SSE2 column: blocks of 128 positions (64 products per lane).
TARN_TARGET("avx2")
inline void column(const uint64_t* a, const uint64_t* ar, const uint64_t* b, const uint64_t* br,
                   uint32_t lo, uint32_t hi, uint64_t* low, uint64_t* high) noexcept
{
    // Rounding down to a vector start takes in extra lanes: lo = 5, hi = 9 reads 4 .. 11. Their
    // products must vanish, so a and b need zero lanes up to the next multiple of 4.
    uint32_t i = lo & ~3u;
    while (i <= hi) {
        uint32_t end = i + 128 <= hi + 1 ? i + 128 : hi + 1;
        __m256i acc = _mm256_setzero_si256();
        for (; i < end; i += 4) {
            acc = _mm256_add_epi64(acc, _mm256_mul_epu32(ld(a + i), ld(ar + i)));
            acc = _mm256_add_epi64(acc, _mm256_mul_epu32(ld(b + i), ld(br + i)));
        }
        uint64_t s = hsum(acc);
        *low += s & M28;
        *high += s >> 28;
    }
}

// dst[L - 1 - j] = y[j], eight limbs at a time through a lane permutation.
TARN_TARGET("avx2") inline void reverse_into(uint64_t* dst, const uint32_t* y, uint32_t L) noexcept
{
    const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    uint32_t j = 0;
    for (; j + 8 <= L; j += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + j));
        v = _mm256_permutevar8x32_epi32(v, rev);  // y7 .. y0
        __m256i hi = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1));  // y3 .. y0
        __m256i lo = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v));       // y7 .. y4
        // With L = 10, j = 0 fills dst[2 .. 5] here and dst[6 .. 9] below; the scalar loop then
        // writes dst[1] and dst[0].
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + L - 8 - j), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + L - 4 - j), hi);
    }
    for (; j < L; j++)
        dst[L - 1 - j] = y[j];
}

}  // namespace

TARN_TARGET("avx2")
void mp_mont28_mul_avx2(uint32_t* out, const uint64_t* x, const uint32_t* y, const uint64_t* m,
                        uint32_t m0inv, uint32_t L, uint64_t* scratch) noexcept
{
    // The zeros pad both reversed arrays and stand for quotient digits not yet found.
    memset(scratch, 0, mp_mont28_scratch_unit(L) * sizeof(uint64_t));
    uint64_t* yr = scratch + (L + 4);
    uint64_t* qr = scratch + (4 * L + 16);
    reverse_into(yr, y, L);
    uint64_t carry = 0;
    for (uint32_t k = 0; k < L; k++) {
        uint64_t low = 0, high = 0;
        // Digit k is still zero in qr, so this sum lacks q * m[0], which is added below.
        column(x, yr + (L - 1) - k, m, qr + (L - 1) - k, 0, k, &low, &high);
        uint64_t t = carry + low;
        // Chosen to clear the low 28 bits of t, making the shift exact.
        uint64_t q = ((uint32_t)t * m0inv) & M28;
        t += q * m[0];
        qr[L - 1 - k] = q;
        carry = (t >> 28) + high;
    }
    for (uint32_t k = L; k < 2 * L - 1; k++) {
        uint64_t low = 0, high = 0;
        column(x, yr + (L - 1) - k, m, qr + (L - 1) - k, k - L + 1, L - 1, &low, &high);
        uint64_t t = carry + low;
        out[k - L] = (uint32_t)(t & M28);
        carry = (t >> 28) + high;
    }
    // No subtraction of m follows, so the result may not be fully reduced.
    out[L - 1] = (uint32_t)carry;
}
