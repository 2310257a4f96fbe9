// Remainder, long division, division by one word and the exact-division entry.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// The long division behind mp_mod and mp_mod_bits, normalised by a shift of
// sh bits; r takes the remainder where ok is all ones, or always when
// select is false (r is then only written, never read).
void mod_shifted(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* m, uint32_t mn,
                 uint32_t sh, mp_limb ok, bool select) noexcept
{
    mp_limb d[MP_MAX_MOD_WORDS];
    mp_limb u[MP_MAX_DIVIDEND_WORDS + 1];
    uint32_t t = an > mn ? an : mn;
    memcpy(d, m, mn * sizeof(mp_limb));
    if (an > 0)
        memcpy(u, a, an * sizeof(mp_limb));
    memset(u + an, 0, (t + 1 - an) * sizeof(mp_limb));
    mp_shl_small(d, mn, sh);
    mp_shl_small(u, t + 1, sh);
    mp_limb v = mn == 1 ? mp_reciprocal_word(d[0]) : mp_reciprocal_3by2(d[mn - 1], d[mn - 2]);
    for (uint32_t j = t - mn + 1; j-- > 0;)
        mp_div_step(u + j, d, mn, v);
    mp_shr_small(u, mn, sh);
    if (select)
        mp_ct_select(r, u, mn, ok);
    else
        memcpy(r, u, mn * sizeof(mp_limb));

    mem_wipe(d, mn * sizeof(mp_limb));
    mem_wipe(u, (t + 1) * sizeof(mp_limb));
    mem_wipe(&v, sizeof v);
}

}  // namespace

void mp_mod(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* m, uint32_t mn) noexcept
{
    if (an > MP_MAX_DIVIDEND_WORDS || mn == 0 || mn > MP_MAX_MOD_WORDS)
        return;
    // A zero top word leaves r as it was; the work runs all the same, with
    // a dummy shift, so that its time does not tell.
    mod_shifted(r, a, an, m, mn, mp_ct_clz(m[mn - 1]) & 31, ct_mask_nonzero_u32(m[mn - 1]), true);
}

void mp_mod_bits(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* m, uint32_t mn,
                 uint32_t m_bits) noexcept
{
    if (an > MP_MAX_DIVIDEND_WORDS || mn == 0 || mn > MP_MAX_MOD_WORDS || m_bits > 32 * mn ||
        m_bits <= 32 * (mn - 1))
        return;
    // The shift comes from the public length: a count taken from the
    // modulus would reach the shifts, which the optimiser may vectorise
    // into instructions whose timing follows it.
    mod_shifted(r, a, an, m, mn, 32 * mn - m_bits, ~mp_limb{0}, false);
}

void mp_divrem_normalized_vartime(mp_limb* q, mp_limb* x, uint32_t xn, const mp_limb* d,
                                  uint32_t dn) noexcept
{
    mp_limb v = dn == 1 ? mp_reciprocal_word(d[0]) : mp_reciprocal_3by2(d[dn - 1], d[dn - 2]);
    if (xn == dn)
        return;
    for (uint32_t j = xn - dn; j-- > 0;) {
        mp_limb qj = mp_div_step_vartime(x + j, d, dn, v);
        if (q)
            q[j] = qj;
    }
}

namespace {

uint32_t significant_words(const mp_limb* a, uint32_t n) noexcept
{
    while (n > 0 && a[n - 1] == 0)
        n--;
    return n;
}

}  // namespace

bool mp_divrem_vartime(mp_limb* q, mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept
{
    uint32_t la = significant_words(a, an), lb = significant_words(b, bn);
    if (lb == 0 || lb > MP_MAX_MOD_WORDS || la > MP_MAX_DIVIDEND_WORDS)
        return false;
    int cmp = la < lb ? -1 : la > lb ? 1 : mp_cmp(a, la, b, lb);
    if (cmp <= 0) {
        if (q && an > 0) {
            memset(q, 0, an * sizeof(mp_limb));
            if (cmp == 0)
                q[0] = 1;
        }
        if (r) {
            memset(r, 0, bn * sizeof(mp_limb));
            if (cmp < 0 && la > 0)
                memcpy(r, a, la * sizeof(mp_limb));
        }
        return true;
    }
    mp_limb d[MP_MAX_MOD_WORDS];
    mp_limb x[MP_MAX_DIVIDEND_WORDS + 1];
    uint32_t sh = (uint32_t)__builtin_clz(b[lb - 1]);
    memcpy(d, b, lb * sizeof(mp_limb));
    memcpy(x, a, la * sizeof(mp_limb));
    x[la] = 0;
    if (sh != 0) {
        mp_shl_bits(d, lb, sh);
        mp_shl_bits(x, la + 1, sh);
    }
    if (q)
        memset(q, 0, an * sizeof(mp_limb));
    mp_divrem_normalized_vartime(q, x, la + 1, d, lb);
    if (r) {
        if (sh != 0)
            mp_shr_bits(x, lb, sh);
        memcpy(r, x, lb * sizeof(mp_limb));
        memset(r + lb, 0, (bn - lb) * sizeof(mp_limb));
    }
    return true;
}

mp_limb mp_divrem_word(mp_limb* x, uint32_t n, mp_limb w) noexcept
{
    if (n == 0)
        return 0;
    uint32_t sh = (uint32_t)__builtin_clz(w);
    mp_limb wn = w << sh;
    mp_limb v = mp_reciprocal_word(wn);
    mp_limb u = (x[n - 1] >> 1) >> (31 - sh);
    for (uint32_t i = n; i-- > 0;) {
        mp_limb next = x[i] << sh;
        if (i > 0)
            next |= (x[i - 1] >> 1) >> (31 - sh);
        x[i] = mp_div_2by1(u, next, wn, v, &u);
    }
    return u >> sh;
}

void mp_div_exact(mp_limb* q, const mp_limb* a, uint32_t an, const mp_limb* b,
                  uint32_t bn) noexcept
{
    if (an == 0 || an > MP_MAX_DIVIDEND_WORDS || bn == 0 || bn > MP_MAX_DIVIDEND_WORDS)
        return;
    mp_div_exact_impl(q, a, an, b, bn);
}
