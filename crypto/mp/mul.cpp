// Schoolbook and subtractive Karatsuba products and squares. Every loop bound
// and address depends on the lengths only; signs fold in through masks.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

// Multiplies and squares arrays of 32-bit limbs, lowest limb first; mp_mul and mp_sqr pick the
// method by length. The schoolbook forms add one row per limb. The Karatsuba forms split at n / 2,
// recurse three times and let mp_karatsuba_combine merge the partial products in r. Each level
// takes its work space from the front of the caller's scratch and hands the rest down. r must not
// overlap the inputs, because its low words are written while input limbs are still to be read.
void mp_mul_schoolbook(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept
{
    if (an == 0 || bn == 0) {
        for (uint32_t i = 0; i < an + bn; i++)
            r[i] = 0;
        return;
    }
    r[an] = mp_mul_word(r, a, an, b[0]);
    for (uint32_t j = 1; j < bn; j++)
        r[j + an] = mp_addmul_word(r + j, a, an, b[j]);
}

void mp_sqr_schoolbook(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    if (n == 0)
        return;
    for (uint32_t i = 0; i < 2 * n; i++)
        r[i] = 0;
    // Cross products a[i] * a[j], i < j, once.
    for (uint32_t i = 0; i + 1 < n; i++)
        r[i + n] = mp_addmul_word(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    // Twice the cross products is at most a squared, which fits 2n limbs, so the shift loses no
    // bit.
    mp_shl_bits(r, 2 * n, 1);
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t sq = (uint64_t)a[i] * a[i];
        c += (uint64_t)r[2 * i] + (uint32_t)sq;
        r[2 * i] = (mp_limb)c;
        c >>= 32;
        c += (uint64_t)r[2 * i + 1] + (sq >> 32);
        r[2 * i + 1] = (mp_limb)c;
        c >>= 32;
    }
}

namespace {

// x = |a0 - a1| over hi words (a0 has lo words, zero-extended); returns the
// sign (1 when a0 < a1).
mp_limb abs_diff_halves(mp_limb* x, const mp_limb* a, uint32_t lo, uint32_t hi) noexcept
{
    // With one-limb halves 3 and 5 this leaves 0xFFFFFFFE and borrow 1; the negation below turns
    // that into 1 + 1 = 2.
    mp_limb borrow = mp_sub(x, a, a + lo, lo);
    if (hi > lo) {
        // hi is at most lo + 1, so one limb of a1 faces an implied zero; a negative t wraps and
        // shows its borrow in bit 63.
        uint64_t t = 0 - (uint64_t)a[lo + lo] - borrow;
        x[lo] = (mp_limb)t;
        borrow = (mp_limb)(t >> 63);
    }
    // Conditional negation: (x XOR -s) + s over all hi words.
    mp_limb neg = ct_mask_u32(borrow);
    uint64_t c = borrow;
    for (uint32_t i = 0; i < hi; i++) {
        c += x[i] ^ neg;
        x[i] = (mp_limb)c;
        c >>= 32;
    }
    return borrow;
}

}  // namespace

void mp_karatsuba_combine(mp_limb* r, mp_limb* t, const mp_limb* m, uint32_t lo, uint32_t hi,
                          mp_limb mask) noexcept
{
    mask = ct_barrier_u32(mask);
    // The sum a0 b0 + a1 b1 minus the signed difference product leaves a0 b1 + a1 b0. For a = (3,
    // 5) and b = (2, 7), low limb first: 6 + 35 - 2 * 5 = 31 = 3 * 7 + 5 * 2.
    memcpy(t, r + 2 * lo, 2 * (size_t)hi * sizeof(mp_limb));
    t[2 * hi] = 0;
    mp_limb c = mp_add(t, t, r, 2 * lo);
    mp_add_word(t + 2 * lo, 2 * (hi - lo) + 1, c);
    uint64_t c1 = 0, c2 = 0;
    for (uint32_t i = 0; i < 2 * hi; i++) {
        c1 += (uint64_t)t[i] + (m[i] & ~mask);
        t[i] = (mp_limb)c1;
        c1 >>= 32;
    }
    for (uint32_t i = 0; i < 2 * hi; i++) {
        uint64_t d = (uint64_t)t[i] - (m[i] & mask) - c2;
        t[i] = (mp_limb)d;
        c2 = d >> 63;
    }
    t[2 * hi] += (mp_limb)c1 - (mp_limb)c2;
    c = mp_add(r + lo, r + lo, t, 2 * hi + 1);
    // Above the added block lie lo - 1 limbs of r, so lo = 0 would wrap the count; the split
    // thresholds must keep n at 2 or more here.
    mp_add_word(r + lo + 2 * hi + 1, lo - 1, c);
}

void mp_mul_karatsuba(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n,
                      mp_limb* scratch) noexcept
{
    if (n < MP_MUL_KARATSUBA_SPLIT) {
        mp_mul_schoolbook(scratch, a, n, b, n);
        memcpy(r, scratch, 2 * (size_t)n * sizeof(mp_limb));
        return;
    }
    uint32_t lo = n / 2, hi = n - lo;
    mp_limb sa = abs_diff_halves(scratch, a, lo, hi);
    mp_limb sb = abs_diff_halves(scratch + hi, b, lo, hi);
    // The word skipped at scratch[2 * hi] becomes the top word of t when the combine step reuses
    // the space of the two differences, which are spent once mid is done.
    mp_limb* mid = scratch + 2 * hi + 1;
    mp_limb* deeper = scratch + 4 * hi + 1;
    mp_mul_karatsuba(mid, scratch, scratch + hi, hi, deeper);
    mp_mul_karatsuba(r, a, b, lo, deeper);
    mp_mul_karatsuba(r + 2 * lo, a + lo, b + lo, hi, deeper);
    // Equal signs: (a0 - a1)(b0 - b1) >= 0 and is subtracted.
    mp_karatsuba_combine(r, scratch, mid, lo, hi, ct_mask_zero_u32(sa ^ sb));
}

void mp_sqr_karatsuba(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb* scratch) noexcept
{
    if (n < MP_SQR_KARATSUBA_SPLIT) {
        mp_sqr_schoolbook(scratch, a, n);
        memcpy(r, scratch, 2 * (size_t)n * sizeof(mp_limb));
        return;
    }
    uint32_t lo = n / 2, hi = n - lo;
    abs_diff_halves(scratch, a, lo, hi);
    mp_limb* mid = scratch + 2 * hi + 1;
    mp_limb* deeper = scratch + 4 * hi + 1;
    mp_sqr_karatsuba(mid, scratch, hi, deeper);
    mp_sqr_karatsuba(r, a, lo, deeper);
    mp_sqr_karatsuba(r + 2 * lo, a + lo, hi, deeper);
    mp_karatsuba_combine(r, scratch, mid, lo, hi, 0xFFFFFFFFu);
}

void mp_mul(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b, uint32_t bn,
            mp_limb* scratch) noexcept
{
    if (an == bn && an >= MP_MUL_KARATSUBA_MIN)
        mp_mul_karatsuba(r, a, b, an, scratch);
    else
        mp_mul_schoolbook(r, a, an, b, bn);
}

void mp_sqr(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb* scratch) noexcept
{
    if (n >= MP_SQR_KARATSUBA_MIN)
        mp_sqr_karatsuba(r, a, n, scratch);
    else
        mp_sqr_schoolbook(r, a, n);
}
