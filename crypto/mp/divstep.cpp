// Division by invariant integers (Moller and Granlund): reciprocals of a
// normalised divisor and one division step per quotient word.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

uint32_t mp_ct_clz(mp_limb w) noexcept
{
    // Binary search with masks: halve the window while its top half is empty.
    uint32_t n = 0;
    for (uint32_t k = 16; k > 0; k >>= 1) {
        mp_limb empty = ct_mask_zero_u32(w >> (32 - k));
        n += k & empty;
        w = ct_select_u32(empty, w << k, w);
    }
    return n + (ct_mask_zero_u32(w) & 1);
}

mp_limb mp_reciprocal_word(mp_limb d) noexcept
{
    // Restoring division of (NOT d) * 2^32 + (2^32 - 1) by d; the partial
    // remainder stays below 2d < 2^33.
    uint64_t rem = (mp_limb)~d;
    mp_limb q = 0;
    for (int i = 0; i < 32; i++) {
        rem = (rem << 1) | 1;
        uint64_t diff = rem - d;
        mp_limb take = ~ct_mask_u32((mp_limb)(diff >> 63));
        rem = ct_select_u64((uint64_t)0 - (take & 1), diff, rem);
        q = (q << 1) | (take & 1);
    }
    return q;
}

mp_limb mp_reciprocal_3by2(mp_limb d1, mp_limb d0) noexcept
{
    mp_limb v = mp_reciprocal_word(d1);
    mp_limb p = d1 * v + d0;
    mp_limb m1 = ct_mask_lt_u32(p, d0);
    mp_limb m2 = m1 & ~ct_mask_lt_u32(p, d1);
    v += m1 + m2;
    p -= (d1 & m2) + (d1 & m1);
    uint64_t t = (uint64_t)v * d0;
    mp_limb t1 = (mp_limb)(t >> 32), t0 = (mp_limb)t;
    p += t1;
    mp_limb carry = ct_mask_lt_u32(p, t1);
    uint64_t pt = ((uint64_t)p << 32) | t0, dd = ((uint64_t)d1 << 32) | d0;
    v += carry + (carry & ~ct_mask_lt_u64(pt, dd));
    return v;
}

namespace {

// Quotient of (u2, u1, u0) by (d1, d0) with the 3-by-2 reciprocal v, for
// (u2, u1) < (d1, d0). Branch-free.
inline mp_limb div_3by2(mp_limb u2, mp_limb u1, mp_limb u0, mp_limb d1, mp_limb d0,
                        mp_limb v) noexcept
{
    uint64_t q = (uint64_t)v * u2 + (((uint64_t)u2 << 32) | u1);
    mp_limb q1 = (mp_limb)(q >> 32), q0 = (mp_limb)q;
    mp_limb r1 = u1 - q1 * d1;
    uint64_t dd = ((uint64_t)d1 << 32) | d0;
    uint64_t r = (((uint64_t)r1 << 32) | u0) - (uint64_t)d0 * q1 - dd;
    q1 += 1;
    mp_limb m = ~ct_mask_lt_u32((mp_limb)(r >> 32), q0);
    q1 += m;
    r += dd & ((uint64_t)0 - (m & 1));
    mp_limb ge = ~ct_mask_lt_u64(r, dd);
    q1 -= ge;
    return q1;
}

// The quotient estimate of a window, saturated to 0xFFFFFFFF when the top
// window words equal the top divisor words. Branch-free.
inline mp_limb estimate(const mp_limb* u, const mp_limb* d, uint32_t n, mp_limb v) noexcept
{
    mp_limb rem;
    if (n == 1) {
        mp_limb eq = ct_mask_eq_u32(u[1], d[0]);
        return mp_div_2by1(u[1] & ~eq, u[0], d[0], v, &rem) | eq;
    }
    mp_limb eq = ct_mask_eq_u32(u[n], d[n - 1]) & ct_mask_eq_u32(u[n - 1], d[n - 2]);
    return div_3by2(u[n] & ~eq, u[n - 1] & ~eq, u[n - 2], d[n - 1], d[n - 2], v) | eq;
}

// u[0..n-1] -= q * d; returns the borrow word.
inline mp_limb submul(mp_limb* u, const mp_limb* d, uint32_t n, mp_limb q) noexcept
{
    mp_limb borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t p = (uint64_t)q * d[i] + borrow;
        uint64_t t = (uint64_t)u[i] - (mp_limb)p;
        u[i] = (mp_limb)t;
        borrow = (mp_limb)(p >> 32) + (mp_limb)(t >> 63);
    }
    return borrow;
}

}  // namespace

void mp_div_step(mp_limb* u, const mp_limb* d, uint32_t n, mp_limb v) noexcept
{
    mp_limb q = estimate(u, d, n, v);
    u[n] -= submul(u, d, n, q);
    // The estimate is at most one too large: add d back when negative.
    mp_limb neg = ct_mask_u32(u[n] >> 31);
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        c += (uint64_t)u[i] + (d[i] & neg);
        u[i] = (mp_limb)c;
        c >>= 32;
    }
    u[n] += (mp_limb)c;
}

mp_limb mp_div_step_vartime(mp_limb* u, const mp_limb* d, uint32_t n, mp_limb v) noexcept
{
    mp_limb q;
    if (u[n] == d[n - 1] && (n == 1 || u[n - 1] == d[n - 2]))
        q = 0xFFFFFFFFu;
    else
        q = estimate(u, d, n, v);
    mp_limb top = u[n];
    mp_limb borrow = submul(u, d, n, q);
    u[n] = top - borrow;
    if (top < borrow) {
        u[n] += mp_add(u, u, d, n);
        q--;
    }
    return q;
}

mp_limb mp_mod_word(const mp_limb* a, uint32_t n, mp_limb d) noexcept
{
    uint32_t s = mp_ct_clz(d);
    mp_limb dn = d << s;
    mp_limb v = mp_reciprocal_word(dn);
    if (n == 0)
        return 0;
    // (x >> 1) >> (31 - s) is x >> (32 - s), and 0 for s = 0.
    mp_limb r = (a[n - 1] >> 1) >> (31 - s);
    for (uint32_t i = n; i-- > 0;) {
        mp_limb low = i > 0 ? (a[i - 1] >> 1) >> (31 - s) : 0;
        mp_div_2by1(r, (a[i] << s) | low, dn, v, &r);
    }
    return r >> s;
}

void mp_mod_mul_word(mp_limb* x, mp_limb w, const mp_limb* dn, uint32_t s, mp_limb v, uint32_t n,
                     mp_limb* scratch) noexcept
{
    scratch[n] = mp_mul_word(scratch, x, n, w);
    if (s > 0)
        mp_shl_bits(scratch, n + 1, s);
    mp_div_step_vartime(scratch, dn, n, v);
    if (s > 0)
        mp_shr_bits(scratch, n, s);
    for (uint32_t i = 0; i < n; i++)
        x[i] = scratch[i];
}
