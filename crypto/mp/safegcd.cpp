// Divsteps (Bernstein and Yang) on signed 30-bit limbs: limb conversion,
// matrix application, normalisation, gcd, Jacobi symbol, and the shifts and
// counts by secret amounts that gcd and exact division share.
#include "crypto/mp/internal.h"
#include "crypto/mp/safegcd_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// Computes gcds, Jacobi symbols and exact quotients on arrays of 32-bit words, lowest word first,
// with loops that run on lengths rather than values except for the Jacobi early exit. The gcd and
// Jacobi bodies convert to 30-bit limbs and repeat one cycle: divsteps_30 derives a matrix from
// the low bits of f and g, and the update applies it to all limbs. The answer is then read from f.
// Exact division instead strips the divisor's trailing zeros and works upward from the lowest
// word.
constexpr int32_t M30 = 0x3FFFFFFF;

}  // namespace

void mp_to_limbs30(int32_t* limbs, const mp_limb* a, uint32_t n) noexcept
{
    uint32_t L = mp_limbs30_count(n);
    for (uint32_t i = 0; i < L; i++) {
        uint32_t bit = 30 * i, w = bit / 32, off = bit % 32;
        mp_limb x = w < n ? a[w] >> off : 0;
        // Limb 1 starts at bit 30, so it takes 2 bits from word 0 and 28 from word 1. With off at
        // 2 or less one word holds all 30 bits, and skipping off = 0 avoids a shift by 32.
        if (off > 2 && w + 1 < n)
            x |= a[w + 1] << (32 - off);
        limbs[i] = (int32_t)(x & M30);
    }
}

// Limbs must already lie in 0 .. 2^30 - 1: the pieces are ORed, so a negative limb would spread
// sign bits over its neighbours. Bits beyond n words are dropped.
void mp_from_limbs30(mp_limb* r, uint32_t n, const int32_t* limbs, uint32_t L) noexcept
{
    memset(r, 0, n * sizeof(mp_limb));
    for (uint32_t i = 0; i < L; i++) {
        uint32_t bit = 30 * i, w = bit / 32, off = bit % 32;
        mp_limb x = (mp_limb)limbs[i];
        if (w < n)
            r[w] |= x << off;
        if (off > 2 && w + 1 < n)
            r[w + 1] |= x >> (32 - off);
    }
}

uint32_t mp_divsteps_update_fg(int32_t* f, int32_t* g, int32_t u, int32_t v, int32_t q,
                               int32_t r, uint32_t L) noexcept
{
    return divsteps_limbs30::update_fg(f, g, u, v, q, r, L);
}

void mp_divsteps_update_de(int32_t* d, int32_t* e, int32_t u, int32_t v, int32_t q, int32_t r,
                           const int32_t* m30, int32_t minv30, uint32_t L) noexcept
{
    divsteps_limbs30::update_de(d, e, u, v, q, r, m30, minv30, L);
}

void mp_divsteps_normalize(int32_t* d, int32_t s, const int32_t* m30, uint32_t L) noexcept
{
    divsteps_limbs30::normalize(d, s, m30, L);
}

// Requires s <= 32n. For s = 70, words is 2, so only the k = 2 pass moves data, and a 6-bit shift
// finishes.
void mp_ct_shr(mp_limb* a, uint32_t n, uint32_t s) noexcept
{
    uint32_t words = s / 32;
    for (uint32_t k = 1; k <= n; k <<= 1) {
        mp_limb mask = ct_mask_nonzero_u32(words & k);
        // Ascending order reads a[i + k] before this pass overwrites it.
        for (uint32_t i = 0; i < n; i++) {
            mp_limb x = i + k < n ? a[i + k] : 0;
            a[i] ^= (a[i] ^ x) & mask;
        }
    }
    mp_shr_small(a, n, s % 32);
}

namespace {

// Trailing zero bits of w, 32 for 0, with masks.
uint32_t ctz_word(mp_limb w) noexcept
{
    uint32_t n = 0;
    for (uint32_t k = 16; k > 0; k >>= 1) {
        // Tests whether the low k bits are all zero. For w = 80 only k = 4 passes, leaving w = 5
        // and n = 4.
        mp_limb empty = ct_mask_zero_u32(w << (32 - k));
        n += k & empty;
        w = ct_select_u32(empty, w >> k, w);
    }
    // A zero word has collected 16 + 8 + 4 + 2 + 1 = 31 by now, so one more makes 32.
    return n + (ct_mask_zero_u32(w) & 1);
}

// a <<= s in place for 0 <= s <= 32n, constant time in s.
void ct_shl(mp_limb* a, uint32_t n, uint32_t s) noexcept
{
    uint32_t words = s / 32;
    for (uint32_t k = 1; k <= n; k <<= 1) {
        mp_limb mask = ct_mask_nonzero_u32(words & k);
        // Words move upward here, so the pass must descend to read unmodified sources.
        for (uint32_t i = n; i-- > 0;) {
            mp_limb x = i >= k ? a[i - k] : 0;
            a[i] ^= (a[i] ^ x) & mask;
        }
    }
    mp_shl_small(a, n, s % 32);
}

}  // namespace

uint32_t mp_ct_ctz(const mp_limb* a, uint32_t n) noexcept
{
    uint32_t total = 0;
    mp_limb seen = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Words after the first nonzero one add nothing: {0, 8} gives 32 + 3 = 35, and an all-zero
        // input gives 32n.
        total += ctz_word(a[i]) & ~seen;
        seen |= ct_mask_nonzero_u32(a[i]);
    }
    return total;
}

void mp_gcd_impl(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept
{
    struct {
        mp_limb x[MP_MAX_MOD_WORDS], y[MP_MAX_MOD_WORDS];
        int32_t f[MP_MAX_LIMBS30], g[MP_MAX_LIMBS30];
    } w;
    uint32_t L = mp_limbs30_count(n);
    uint32_t za = mp_ct_ctz(a, n), zb = mp_ct_ctz(b, n);
    uint32_t z = ct_select_u32(ct_mask_lt_u32(za, zb), za, zb);
    memcpy(w.x, a, n * sizeof(mp_limb));
    memcpy(w.y, b, n * sizeof(mp_limb));
    mp_ct_shr(w.x, n, za);
    mp_ct_shr(w.y, n, zb);
    // f takes the larger odd part, g the smaller (a zero becomes g).
    mp_ct_swap(w.x, w.y, n, mp_ct_lt(w.x, w.y, n));
    mp_to_limbs30(w.f, w.x, n);
    mp_to_limbs30(w.g, w.y, n);
    int32_t zeta = -1;
    for (uint32_t b30 = mp_divsteps_batches(n); b30-- > 0;) {
        divsteps_matrix t;
        // Thirty divsteps depend only on the low 30 bits of f and g, so one limb of each is
        // enough.
        zeta = divsteps_30(zeta, (uint32_t)w.f[0], (uint32_t)w.g[0], &t);
        mp_divsteps_update_fg(w.f, w.g, t.u, t.v, t.q, t.r, L);
    }
    // f = +-gcd of the odd parts.
    int32_t neg = w.f[L - 1] >> 31;
    for (uint32_t i = 0; i < L; i++)
        w.f[i] = (w.f[i] ^ neg) - neg;
    // Negating limb by limb leaves negative limbs, which mp_from_limbs30 cannot take; the carry
    // brings them back into range.
    divsteps_limbs30::carry(w.f, L);
    mp_from_limbs30(r, n, w.f, L);
    // Restores the common power of two: for 12 and 40 the odd parts 3 and 5 give 1, and z = 2
    // makes it 4.
    ct_shl(r, n, z);
    mem_wipe(&w, sizeof w);
}

int mp_jacobi_impl(const mp_limb* a, const mp_limb* m, uint32_t n, int early_exit) noexcept
{
    struct {
        int32_t f[MP_MAX_LIMBS30], g[MP_MAX_LIMBS30];
    } w;
    uint32_t L = mp_limbs30_count(n);
    mp_to_limbs30(w.f, m, n);
    mp_to_limbs30(w.g, a, n);
    int32_t zeta = -1;
    uint32_t acc = 0;
    for (uint32_t b30 = mp_divsteps_batches(n); b30-- > 0;) {
        divsteps_matrix t;
        uint32_t j = 0;
        // The Jacobi counter looks at bits 1 and 2 of f even in the thirtieth step, so 32 low bits
        // are needed instead of 30.
        zeta = divsteps_30(zeta, (uint32_t)w.f[0] | ((uint32_t)w.f[1] << 30),
                           (uint32_t)w.g[0] | ((uint32_t)w.g[1] << 30), &t, &j);
        uint32_t g_nonzero = mp_divsteps_update_fg(w.f, w.g, t.u, t.v, t.q, t.r, L);
        uint32_t s = (uint32_t)w.f[L - 1] >> 31;
        uint32_t e = acc + j;
        // Bit 0 of acc becomes the current sign of f, and a change from negative to positive
        // carries into bit 1.
        acc = (e + ((e & 1) ^ s)) & 3;
        // With g zero, f no longer changes. If f is 1 or -1, later batches leave acc alone;
        // otherwise the result is 0 anyway.
        if (early_exit && g_nonzero == 0)
            break;
    }
    // f = +-1 exactly when gcd(a, m) = 1; m must be odd.
    uint32_t low_one = 0, low_minus = 0, high_zero = 0;
    // In limbs, 1 is {1, 0, .., 0} and -1 is {M30, .., M30, -1}, so each accumulator is zero only
    // for its own pattern.
    for (uint32_t i = 1; i + 1 < L; i++) {
        high_zero |= (uint32_t)w.f[i];
        low_minus |= (uint32_t)w.f[i] ^ (uint32_t)M30;
    }
    low_one = ((uint32_t)w.f[0] ^ 1) | high_zero | (uint32_t)w.f[L - 1];
    low_minus |= ((uint32_t)w.f[0] ^ (uint32_t)M30) | ~(uint32_t)w.f[L - 1];
    uint32_t unit = ct_mask_zero_u32(low_one) | ct_mask_zero_u32(low_minus);
    unit &= ct_mask_u32(m[0] & 1);
    // +1 when bit 1 of acc + 1 is clear, -1 otherwise, 0 without a unit.
    int32_t sign = 1 - 2 * (int32_t)(((acc + 1) >> 1) & 1);
    int result = (int)(sign & (int32_t)unit);
    if (!early_exit)
        mem_wipe(&w, sizeof w);
    return result;
}

void mp_div_exact_impl(mp_limb* q, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept
{
    mp_limb w[2 * MP_MAX_DIVIDEND_WORDS];
    mp_limb* x = w;
    mp_limb* y = w + an;
    uint32_t z = mp_ct_ctz(b, bn);
    mp_limb nonzero = ct_mask_lt_u32(z, 32 * bn);
    memcpy(x, a, an * sizeof(mp_limb));
    memcpy(y, b, bn * sizeof(mp_limb));
    // For a = 0 the count may pass a's length; the quotient is 0 either way.
    mp_ct_shr(x, an, ct_select_u32(ct_mask_lt_u32(z, 32 * an), z, 32 * an));
    mp_ct_shr(y, bn, z);
    // An odd y[0] is its own inverse mod 8, so 3 bits are right; four Newton steps double that to
    // 6, 12, 24 and 48, past the 32 needed.
    mp_limb binv = y[0];
    for (int i = 0; i < 4; i++)
        binv *= 2 - y[0] * binv;
    for (uint32_t i = 0; i < an; i++) {
        // Picks qi so that subtracting qi * y clears x[i]. For 84 / 12, z = 2 leaves 21 and 3, and
        // qi is 7.
        mp_limb qi = binv * x[i];
        uint32_t len = an - i < bn ? an - i : bn;
        mp_limb borrow = 0;
        for (uint32_t k = 0; k < len; k++) {
            // The sum cannot overflow: (2^32 - 1)^2 + 2^32 - 1 is below 2^64.
            uint64_t p = (uint64_t)qi * y[k] + borrow;
            uint64_t t = (uint64_t)x[i + k] - (mp_limb)p;
            x[i + k] = (mp_limb)t;
            borrow = (mp_limb)(p >> 32) + (mp_limb)(t >> 63);
        }
        mp_sub_word(x + i + len, an - i - len, borrow);
        // A zero divisor gives a zero quotient.
        q[i] = qi & nonzero;
    }
    mem_wipe(w, (an + bn) * sizeof(mp_limb));
}
