// Montgomery products on 28-bit limbs, one limb per 64-bit lane, with SSE2
// 32x32->64 multiplies: a whole column of partial products is summed before
// any carry is taken, since 28-bit limbs leave 8 spare bits per lane.
#include "crypto/mp/internal.h"

#include <emmintrin.h>
#include <string.h>

namespace {

constexpr uint64_t M28 = (1u << 28) - 1;

inline uint64_t hsum(__m128i v) noexcept
{
    return (uint64_t)_mm_cvtsi128_si64(v) + (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
}

inline __m128i ld(const uint64_t* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sum over i = lo .. hi of a[i] * ar[i] + b[i] * br[i], where ar and br are
// already offset so that index i pairs the right lanes. The range is widened
// to whole vectors: the lanes outside it hold zeros on one side. Sums are
// taken in blocks of 128 positions (at most 256 products below 2^56, so no
// 64-bit sum wraps) and split into a low 28-bit part and a high part.
inline void column(const uint64_t* a, const uint64_t* ar, const uint64_t* b, const uint64_t* br,
                   uint32_t lo, uint32_t hi, uint64_t* low, uint64_t* high) noexcept
{
    uint32_t i = lo & ~1u;
    while (i <= hi) {
        uint32_t end = i + 128 <= hi + 1 ? i + 128 : hi + 1;
        __m128i acc = _mm_setzero_si128();
        for (; i < end; i += 2) {
            acc = _mm_add_epi64(acc, _mm_mul_epu32(ld(a + i), ld(ar + i)));
            acc = _mm_add_epi64(acc, _mm_mul_epu32(ld(b + i), ld(br + i)));
        }
        uint64_t s = hsum(acc);
        *low += s & M28;
        *high += s >> 28;
    }
}

// y (L limbs) reversed into lanes: dst[L - 1 - j] = y[j] * scale.
inline void reverse_into(uint64_t* dst, const uint32_t* y, uint32_t L, uint32_t scale) noexcept
{
    uint32_t j = 0;
    for (; j + 4 <= L; j += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j));
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));  // y3 y2 y1 y0
        __m128i z = _mm_setzero_si128();
        __m128i lo = _mm_unpacklo_epi32(v, z), hi = _mm_unpackhi_epi32(v, z);
        if (scale == 2) {
            lo = _mm_add_epi64(lo, lo);
            hi = _mm_add_epi64(hi, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + L - 4 - j), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + L - 2 - j), hi);
    }
    for (; j < L; j++)
        dst[L - 1 - j] = (uint64_t)y[j] * scale;
}

// Lower half of the product: the Q digits, stored reversed in qr.
inline uint64_t lower_step(uint64_t carry, uint64_t low, uint64_t high, const uint64_t* m,
                           uint32_t m0inv, uint64_t* qdigit) noexcept
{
    uint64_t t = carry + low;
    uint64_t q = ((uint32_t)t * m0inv) & M28;
    t += q * m[0];
    *qdigit = q;
    return (t >> 28) + high;
}

}  // namespace

void mp_mont28_mul_sse2(uint32_t* out, const uint64_t* x, const uint32_t* y, const uint64_t* m,
                        uint32_t m0inv, uint32_t L, uint64_t* scratch) noexcept
{
    memset(scratch, 0, mp_mont28_scratch_unit(L) * sizeof(uint64_t));
    uint64_t* yr = scratch + (L + 4);
    uint64_t* qr = scratch + (4 * L + 16);
    reverse_into(yr, y, L, 1);
    uint64_t carry = 0;
    for (uint32_t k = 0; k < L; k++) {
        uint64_t low = 0, high = 0;
        // yr + (L - 1 - k) + i holds y[k - i]; likewise for the Q digits.
        column(x, yr + (L - 1) - k, m, qr + (L - 1) - k, 0, k, &low, &high);
        carry = lower_step(carry, low, high, m, m0inv, qr + (L - 1 - k));
    }
    for (uint32_t k = L; k < 2 * L - 1; k++) {
        uint64_t low = 0, high = 0;
        column(x, yr + (L - 1) - k, m, qr + (L - 1) - k, k - L + 1, L - 1, &low, &high);
        uint64_t t = carry + low;
        out[k - L] = (uint32_t)(t & M28);
        carry = (t >> 28) + high;
    }
    out[L - 1] = (uint32_t)carry;
}

void mp_mont28_sqr_sse2(uint32_t* out, const uint64_t* x, const uint64_t* m, uint32_t m0inv,
                        uint32_t L, uint64_t* scratch) noexcept
{
    memset(scratch, 0, mp_mont28_scratch_unit(L) * sizeof(uint64_t));
    uint64_t* dr = scratch + (L + 4);
    uint64_t* qr = scratch + (4 * L + 16);
    // The doubled limbs, reversed; the limb form comes from the lanes.
    uint32_t j = 0;
    for (; j + 2 <= L; j += 2) {
        __m128i v = ld(x + j);
        v = _mm_add_epi64(v, v);
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dr + L - 2 - j), v);
    }
    for (; j < L; j++)
        dr[L - 1 - j] = 2 * x[j];

    uint64_t carry = 0;
    for (uint32_t k = 0; k < 2 * L - 1; k++) {
        uint32_t lo = k + 1 > L ? k + 1 - L : 0;
        uint32_t hi = k < L ? k : L - 1;
        const uint64_t* d = dr + (L - 1) - k;
        const uint64_t* q = qr + (L - 1) - k;
        // Cross products x_i * 2x_(k-i) for i < k - i, exactly (no widening:
        // the lanes past the diagonal are not zero).
        __m128i acc = _mm_setzero_si128();
        uint32_t i = lo;
        uint32_t cross_end = (k + 1) / 2;  // i < cross_end
        for (; i + 2 <= cross_end; i += 2)
            acc = _mm_add_epi64(acc, _mm_mul_epu32(ld(x + i), ld(d + i)));
        uint64_t s = hsum(acc);
        if (i < cross_end)
            s += x[i] * d[i];
        if ((k & 1) == 0)
            s += x[k / 2] * x[k / 2];
        // Montgomery terms over the whole column (widened; zero lanes around).
        acc = _mm_setzero_si128();
        for (i = lo & ~1u; i <= hi; i += 2)
            acc = _mm_add_epi64(acc, _mm_mul_epu32(ld(m + i), ld(q + i)));
        // At most 90 limbs: the column fits in 64 bits.
        s += hsum(acc);
        uint64_t t = carry + (s & M28);
        uint64_t high = s >> 28;
        if (k < L) {
            carry = lower_step(carry, s & M28, high, m, m0inv, qr + (L - 1 - k));
        } else {
            out[k - L] = (uint32_t)(t & M28);
            carry = (t >> 28) + high;
        }
    }
    out[L - 1] = (uint32_t)carry;
}

void mp_mont28_sqr_sse2_select(uint32_t* out, const uint64_t* x, const uint32_t* y,
                               const uint64_t* m, uint32_t m0inv, uint32_t L,
                               uint64_t* scratch) noexcept
{
    if (L <= MP_MONT28_SQR_MAX)
        mp_mont28_sqr_sse2(out, x, m, m0inv, L, scratch);
    else
        mp_mont28_mul_sse2(out, x, y, m, m0inv, L, scratch);
}
