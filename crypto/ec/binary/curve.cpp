// The binary-curve record: set-up and validation, the tau-adic data of
// Koblitz curves, the trace mask and the scratch size. All of it works on
// public curve parameters and may take variable time.
#include "crypto/ec/binary/internal.h"
#include "crypto/mp/mp.h"

#include <string.h>

namespace {

// Validates a binary curve's parameters and fills its record, then derives what the
// multiplications need. ec2m_curve_setup copies a and b into the caller's storage, sets the sizes
// and pointers, and then runs ec2m_koblitz_setup and gf2m_trace_mask, which read those fields. The
// storage holds a, b, up to 2 * words + 8 words of tau-adic data and the trace mask, in that
// order. ec2m_scratch_words depends on koblitz_mu, so it has a meaning only after set-up.
constexpr uint32_t W20 = 20;  // tau-adic integers, two's complement
constexpr uint32_t W40 = 40;  // their products
constexpr uint32_t W60 = 60;  // the shifted dividends

bool negative(const uint32_t* a, uint32_t n) noexcept { return (a[n - 1] >> 31) != 0; }

// |a| of a two's-complement a into r (same width).
void magnitude(uint32_t* r, const uint32_t* a, uint32_t n) noexcept
{
    if (negative(a, n))
        ec2m_negate(r, a, n);
    else
        memcpy(r, a, n * sizeof(uint32_t));
}

// Stores round(|s| * 2^(m+16) / hn) with the sign of s into t words; false
// when its magnitude has 32t - 1 bits or more.
bool rounded_quotient(uint32_t* out, const uint32_t* s, uint32_t m, const uint32_t* hn,
                      uint32_t hn_words, uint32_t t) noexcept
{
    uint32_t mag[W20], num[W60] = {}, q[W60], rem[W20 + 2] = {};
    magnitude(mag, s, W20);
    // The product by 2^(m+16) is a word move followed by a bit shift: for m = 233 the shift is
    // 249, that is 7 words and 25 bits.
    const uint32_t shift = m + 16;
    for (uint32_t i = 0; i < W20 && i + shift / 32 < W60; i++)
        num[i + shift / 32] = mag[i];
    mp_shl_bits(num + shift / 32, W60 - shift / 32, shift % 32);
    if (!mp_divrem_vartime(q, rem, num, W60, hn, hn_words))
        return false;
    // Round half up: add one when twice the remainder reaches hn.
    uint32_t twice[W20 + 2] = {};
    // rem is below hn, but its double may need one more bit, hence the extra word in the shift and
    // the comparison.
    memcpy(twice, rem, hn_words * sizeof(uint32_t));
    mp_shl_bits(twice, hn_words + 1, 1);
    if (mp_cmp(twice, hn_words + 1, hn, hn_words) >= 0)
        mp_add_word(q, W60, 1);
    // The bound leaves room for the sign bit, so cutting q to t words below loses nothing: with t
    // = 6, magnitudes of 191 bits or more are refused.
    if (mp_bit_length(q, W60) >= 32 * t - 1)
        return false;
    // The sign goes on after rounding, so a negative s rounds to the mirror image of the positive
    // case.
    if (negative(s, W20))
        ec2m_negate(q, q, W60);
    memcpy(out, q, t * sizeof(uint32_t));
    return true;
}

}  // namespace

void ec2m_koblitz_setup(ec2m_curve* curve, uint32_t* data) noexcept
{
    // Cleared first, so each early return below leaves an ordinary curve with koblitz_mu 0, even
    // if part of data has been written.
    curve->koblitz_mu = 0;
    curve->koblitz_data = nullptr;
    const uint32_t w = curve->words;
    const uint32_t* a = curve->a;
    const uint32_t* b = curve->b;
    if (b[0] != 1 || a[0] > 1)
        return;
    for (uint32_t i = 1; i < w; i++)
        if (a[i] != 0 || b[i] != 0)
            return;
    // tau satisfies tau^2 + 2 = mu * tau. The cofactor h is 2 for a = 1 and 4 for a = 0.
    const int32_t mu = a[0] == 1 ? 1 : -1;
    const uint32_t h = a[0] == 1 ? 2 : 4;
    const uint32_t m = curve->m;

    // Lucas sequence U(k+1) = mu*U(k) - 2*U(k-1).
    uint32_t u_prev[W20] = {}, u_cur[W20] = {}, next[W20], twice[W20];
    u_cur[0] = 1;
    // Starts from U(0) = 0 and U(1) = 1 and ends with u_prev = U(m-1) and u_cur = U(m). For mu = 1
    // the sequence runs 0, 1, 1, -1, -3, -1, 5; negative terms stay in two's complement, where the
    // shift and subtraction still hold.
    for (uint32_t k = 1; k < m; k++) {
        memcpy(twice, u_prev, sizeof twice);
        mp_shl_bits(twice, W20, 1);
        if (mu > 0)
            memcpy(next, u_cur, sizeof next);
        else
            ec2m_negate(next, u_cur, W20);
        mp_sub_inplace(next, twice, W20);
        memcpy(u_prev, u_cur, sizeof u_prev);
        memcpy(u_cur, next, sizeof u_cur);
    }
    // r0 = -2*U(m-1) - 1, r1 = U(m).
    uint32_t r0[W20], r1[W20];
    memcpy(r0, u_prev, sizeof r0);
    mp_shl_bits(r0, W20, 1);
    mp_add_word(r0, W20, 1);
    ec2m_negate(r0, r0, W20);
    memcpy(r1, u_cur, sizeof r1);

    // The norm r0^2 + mu*r0*r1 + 2*r1^2 must be h*n.
    const uint32_t nw = curve->n_words;
    uint32_t hn[W20 + 2] = {};
    hn[nw] = mp_mul_word(hn, curve->n, nw, h);
    const uint32_t hn_words = nw + 1;
    uint32_t m0[W20], m1[W20], sq0[W40], sq1[W40], cross[W40], norm[W40];
    magnitude(m0, r0, W20);
    magnitude(m1, r1, W20);
    mp_mul_schoolbook(sq0, m0, W20, m0, W20);
    mp_mul_schoolbook(sq1, m1, W20, m1, W20);
    mp_mul_schoolbook(cross, m0, W20, m1, W20);
    mp_shl_bits(sq1, W40, 1);
    mp_add(norm, sq0, sq1, W40);
    // The products use magnitudes, so the sign of mu*r0*r1 is worked out here. For m = 3, a = 1:
    // r0 = -3 and r1 = -1, the cross term is +3 and the norm is 9 + 3 + 2 = 14 = 2 * 7.
    const bool cross_negative = (negative(r0, W20) != negative(r1, W20)) != (mu < 0);
    if (cross_negative)
        mp_sub_inplace(norm, cross, W40);
    else
        mp_add_inplace(norm, cross, W40);
    // A mismatch is no set-up error: the curve simply keeps koblitz_mu 0 and the generic methods.
    if (mp_cmp(norm, W40, hn, hn_words) != 0)
        return;

    // s0 = r0 + mu*r1, s1 = -r1.
    uint32_t s0[W20], s1[W20];
    // s0 + s1*tau is the conjugate of r0 + r1*tau, since tau's conjugate is mu - tau. Dividing by
    // r0 + r1*tau equals multiplying by it and dividing by the norm hn.
    if (mu > 0)
        mp_add(s0, r0, r1, W20);
    else
        mp_sub(s0, r0, r1, W20);
    ec2m_negate(s1, r1, W20);
    const uint32_t t = w / 2 + 2;
    if (!rounded_quotient(data + 2 * t, s0, m, hn, hn_words, t) ||
        !rounded_quotient(data + 3 * t, s1, m, hn, hn_words, t))
        return;
    // Same limit as in rounded_quotient, so the copies below keep value and sign in t words.
    if (mp_bit_length(m0, W20) >= 32 * t - 1 || mp_bit_length(m1, W20) >= 32 * t - 1)
        return;
    memcpy(data, r0, t * sizeof(uint32_t));
    memcpy(data + t, r1, t * sizeof(uint32_t));
    curve->koblitz_data = data;
    curve->koblitz_mu = mu;
}

void gf2m_trace_mask(uint32_t* mask, const ec2m_curve* curve) noexcept
{
    // Newton's identities over GF(2): the power sums of the roots of f.
    const uint32_t m = curve->m;
    gf2m_zero(mask, curve->words);
    // Tr(1) is the sum of m ones, so m mod 2. Later bits are built from lower ones, which is why i
    // must rise. For x^233 + x^74 + 1, d is 159 and the mask gets bits 0 and 159.
    mask[0] = m & 1;
    for (uint32_t i = 1; i < m; i++) {
        uint32_t bit = 0;
        for (uint32_t j = 0; j < curve->exp_count; j++) {
            const uint32_t e = curve->exps[j];
            const uint32_t d = m - e;
            if (e == 0)
                continue;
            if (d < i)
                bit ^= (mask[(i - d) / 32] >> ((i - d) % 32)) & 1;
            else if (d == i && (i & 1))
                bit ^= 1;
        }
        mask[i / 32] |= bit << (i % 32);
    }
}

bool ec2m_curve_setup(ec2m_curve* curve, const uint32_t* poly, const uint32_t* a,
                      const uint32_t* b, uint32_t words, const uint32_t* n, uint32_t n_words,
                      uint32_t* storage) noexcept
{
    if (words == 0 || n_words == 0)
        return false;
    const uint32_t n_bits = mp_bit_length(n, n_words);
    // Must come before poly is measured, because words + 1 words of it are read.
    if (words > EC2M_MAX_WORDS)
        return false;
    const uint32_t length = mp_bit_length(poly, words + 1);
    if (length == 0)
        return false;
    const uint32_t m = length - 1;
    // The word count must be exact: m = 233 gives (233 + 31) / 32 = 8.
    if (words != (m + 31) / 32 || n_bits <= 7)
        return false;
    if ((n[0] & 1) == 0)
        return false;
    if (mp_bit_length(a, words) > m || mp_bit_length(b, words) > m)
        return false;
    if (mp_bit_length(b, words) == 0)
        return false;
    uint32_t count = 0;
    // Scanning downward puts exps in descending order, and the count test stops a sixth exponent
    // from being written past the array.
    for (uint32_t bit = m; bit-- > 0;) {
        if ((poly[bit / 32] >> (bit % 32)) & 1) {
            if (count == 5)
                return false;
            curve->exps[count++] = bit;
        }
    }
    // A count of 0 fails the first test, so exps[count - 1] is not evaluated with it.
    if ((count != 2 && count != 4) || curve->exps[count - 1] != 0 || m < curve->exps[0] + 32)
        return false;
    memcpy(storage, a, words * sizeof(uint32_t));
    memcpy(storage + words, b, words * sizeof(uint32_t));
    curve->exp_count = count;
    curve->m = m;
    curve->words = words;
    curve->b = storage + words;
    curve->a = storage;
    curve->n = n;
    curve->n_words = n_words;
    curve->n_bits = n_bits;
    ec2m_koblitz_setup(curve, storage + 2 * words);
    curve->reserved = 0;
    // The tau-adic data takes 4 * (words / 2 + 2) words from 2 * words on. With 8 words it fills
    // 16 to 39, and the mask takes 40 to 47.
    uint32_t* mask = storage + 4 * words + 8;
    curve->trace_mask = nullptr;
    gf2m_trace_mask(mask, curve);
    curve->trace_mask = mask;
    curve->halftrace = nullptr;
    for (const gf2m_halftrace_row& row : gf2m_halftrace_fields) {
        if (row.m != m)
            continue;
        // e2 == 0 marks a trinomial row; the exponents must match too, because a table belongs to
        // one polynomial and not just to one degree.
        const bool match = row.e2 == 0 ? count == 2 && curve->exps[0] == row.e1
                                       : count == 4 && curve->exps[0] == row.e1 &&
                                             curve->exps[1] == row.e2 && curve->exps[2] == row.e3;
        if (match) {
            curve->halftrace = row.table;
            break;
        }
    }
    return true;
}

uint32_t ec2m_scratch_words(const ec2m_curve* curve) noexcept
{
    const uint32_t w = curve->words;
    const uint32_t s = gf2m_mul_ops_get()->scratch_words(w);
    // With s the back-end's share, w = 8 and m = 233 need s + 164 words here, but s + 579 on the
    // Koblitz path.
    if (curve->koblitz_mu == 0)
        return s + 20 * w + 4;
    uint32_t work = 54 * w + s + 4;
    const uint32_t other = 5 * w + 6 * (w / 2) + 20;
    if (other > work)
        work = other;
    return work + (curve->m + 3) / 16 + 16 * w + 1;
}
