// Probable-prime test bodies: Miller-Rabin rounds, the 3 mod 4 checks, the
// Lucas parameter and the extra strong Lucas test, the word Jacobi symbol.
#include "crypto/mp/internal.h"
#include "crypto/mp/prime.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

uint32_t mp_jacobi_word(uint32_t a, uint32_t b, uint32_t* flag) noexcept
{
    uint32_t r = 0;
    uint32_t rounds = 2 * (32 - mp_ct_clz(b));
    for (uint32_t i = 0; i < rounds; i++) {
        uint32_t odd = ct_mask_u32(a & 1);
        uint32_t swap = odd & ct_mask_lt_u32(a, b);
        r ^= swap & (a & b) >> 1;
        uint32_t d = (a ^ b) & swap;
        a ^= d;
        b ^= d;
        a -= b & odd;
        a >>= 1;
        r ^= ct_mask_nonzero_u32(a) & ((b >> 1) ^ (b >> 2));
    }
    *flag = ~ct_mask_eq_u32(b, 1);
    return r & 1;
}

namespace {

// Bits p .. p + w - 1 of m - 1 (bit 0 of m cleared); bits past the words
// read as zero. The positions are public, the bits are not.
uint32_t exponent_window(const mp_limb* m, uint32_t n, uint32_t p, uint32_t w) noexcept
{
    uint64_t v = 0;
    uint32_t word = p / 32;
    if (word < n)
        v = m[word];
    if (word + 1 < n)
        v |= (uint64_t)m[word + 1] << 32;
    if (p == 0)
        v &= ~(uint64_t)1;
    return (uint32_t)(v >> (p % 32)) & ((1u << w) - 1);
}

mp_limb is_one_or_minus_one(const mp_limb* x, const mp_mr_params* params, uint32_t n) noexcept
{
    return mp_ct_eq(x, params->one, n) | mp_ct_eq(x, params->minus_one, n);
}

}  // namespace

// One Miller-Rabin round in one fixed-window pass computing a^(m-1): after
// the windows above bit position q the accumulator is a^((m-1) >> q), which
// is x^(2^(s-q)) for x = a^d once q <= s, so the values the round inspects
// appear on the way. Every choice depends on s only through masks; the
// public positions enter them through a barrier, so that the compiler does
// not fold s into the loop counters.
mp_limb mp_prime_mr_witness(const mp_mr_params* params, const mp_limb* a,
                            const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words, B = ctx->bits, s = params->s;
    const uint32_t w = n > 8 ? 5 : 4, size = 1u << w;
    const mp_limb* m = ctx->modulus;
    mp_limb* table = scratch;
    mp_limb* acc = table + size * n;
    mp_limb* saved = acc + n;
    mp_limb* tmp = saved + n;
    mp_limb* mont = tmp + n;

    memcpy(table, params->one, n * sizeof(mp_limb));
    mp_mont_encode(table + n, a, ctx, mont);
    for (uint32_t i = 2; i < size; i++) {
        mp_limb* t = table + (size_t)i * n;
        if (i & 1)
            mp_mont_mul(t, t - n, table + n, ctx, mont);
        else
            mp_mont_sqr(t, table + (size_t)(i / 2) * n, ctx, mont);
    }

    mp_limb pass = 0;
    uint32_t saved_v = 0, saved_m = 0;
    memcpy(acc, params->one, n * sizeof(mp_limb));
    memset(saved, 0, n * sizeof(mp_limb));
    for (uint32_t p = B - 1 - (B - 1) % w;; p -= w) {
        // Window [p, p + w): below s it is all zeros, so each squaring gives
        // a^((m-1) >> q) exactly; a window holding s keeps what the tail needs.
        const mp_limb below = ct_mask_lt_u32(ct_barrier_u32(p + w - 1), s);
        const mp_limb straddle = ct_mask_lt_u32(ct_barrier_u32(p), s) & ~below;
        const uint32_t v = exponent_window(m, n, p, w);
        mp_ct_select(saved, acc, n, straddle);
        saved_v = ct_select_u32(straddle, v, saved_v);
        saved_m = ct_select_u32(straddle, s - ct_barrier_u32(p), saved_m);
        for (uint32_t j = 1; j <= w; j++) {
            mp_mont_sqr_inplace(acc, ctx, mont);
            const uint32_t q = p + w - j;
            pass |= below & ct_mask_nonzero_u32(q) & mp_ct_eq(acc, params->minus_one, n);
        }
        mp_ct_table_get(tmp, table, size, n, v);
        mp_mont_mul_inplace(acc, tmp, ctx, mont);
        pass |= ct_mask_eq_u32(ct_barrier_u32(p), s) & is_one_or_minus_one(acc, params, n);
        pass |= ct_mask_lt_u32(ct_barrier_u32(p), s) & ct_mask_nonzero_u32(p) &
                mp_ct_eq(acc, params->minus_one, n);
        if (p == 0)
            break;
    }

    // The window holding s (work done, results masked, when there is none):
    // x = a^((m-1) >> s) from the accumulator before it, then x^(2^j) for
    // the positions between s and the window's start.
    const mp_limb straddled = ct_mask_nonzero_u32(saved_m);
    const uint32_t keep = w - saved_m;
    for (uint32_t i = 1; i < w; i++) {
        mp_mont_sqr(tmp, saved, ctx, mont);
        mp_ct_select(saved, tmp, n, ~ct_mask_lt_u32(keep, ct_barrier_u32(i)));
    }
    uint32_t index = 0;
    for (uint32_t k = 0; k < w; k++)
        index |= ct_mask_eq_u32(saved_m, ct_barrier_u32(k)) & (saved_v >> k);
    mp_ct_table_get(tmp, table, size, n, index);
    mp_mont_mul_inplace(saved, tmp, ctx, mont);
    pass |= straddled & is_one_or_minus_one(saved, params, n);
    for (uint32_t j = 1; j < w; j++) {
        mp_mont_sqr_inplace(saved, ctx, mont);
        pass |= straddled & ct_mask_lt_u32(ct_barrier_u32(j), saved_m) &
                mp_ct_eq(saved, params->minus_one, n);
    }
    return pass;
}

mp_limb mp_prime_mr_witness_base2(const mp_mr_params* params, const mp_mont_ctx* ctx,
                                  mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    memset(scratch, 0, n * sizeof(mp_limb));
    scratch[0] = 2;
    return mp_prime_mr_witness(params, scratch, ctx, scratch + n);
}

mp_limb mp_prime_mr_squarings_vartime(const mp_mr_params* params, mp_limb* x,
                                      const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    const size_t bytes = n * sizeof(mp_limb);
    mp_mont_encode_inplace(x, ctx, scratch);
    if (memcmp(x, params->one, bytes) == 0 || memcmp(x, params->minus_one, bytes) == 0)
        return 1;
    for (uint32_t j = 1; j < params->s; j++) {
        mp_mont_sqr_inplace(x, ctx, scratch);
        if (memcmp(x, params->minus_one, bytes) == 0)
            return 1;
        if (memcmp(x, params->one, bytes) == 0)
            return 0;
    }
    return 0;
}

mp_limb mp_prime_prepare_3mod4(mp_limb* e, mp_limb* one, mp_limb* minus_one, const mp_limb* m,
                               uint32_t words) noexcept
{
    memcpy(e, m, words * sizeof(mp_limb));
    mp_shr_bits(e, words, 1);
    memset(one, 0, words * sizeof(mp_limb));
    one[0] = 1;
    memcpy(minus_one, m, words * sizeof(mp_limb));
    minus_one[0] -= 1;
    return ct_mask_eq_u32(m[0] & 3, 3);
}

mp_limb mp_prime_check_base2_3mod4(mp_limb* r, const mp_limb* e, const mp_limb* one,
                                   const mp_limb* minus_one, const mp_mont_ctx* ctx,
                                   mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_mont_exp_base2(r, e, ctx->bits, ctx, scratch);
    return mp_ct_eq(r, one, n) | mp_ct_eq(r, minus_one, n);
}

mp_limb mp_prime_check_base_3mod4(mp_limb* r, const mp_limb* a, const mp_limb* e,
                                  const mp_limb* one, const mp_limb* minus_one,
                                  const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_mont_exp(r, a, e, ctx->bits, ctx, scratch);
    return mp_ct_eq(r, one, n) | mp_ct_eq(r, minus_one, n);
}

uint32_t mp_prime_lucas_choose_p(const mp_mont_ctx* ctx, uint32_t* flag, uint32_t keep) noexcept
{
    // s[k] = (k | m) as a bit, built multiplicatively from the prime powers.
    constexpr uint32_t size = 720;
    uint8_t s[size];
    memset(s, 0, sizeof s);
    const mp_limb* m = ctx->modulus;
    const uint32_t n = ctx->words;
    uint8_t two = (uint8_t)(((m[0] >> 1) ^ (m[0] >> 2)) & 1);
    for (uint32_t pk = 2; pk < size; pk *= 2)
        for (uint32_t k = pk; k < size; k += pk)
            s[k] ^= two;
    uint32_t any = 0;
    for (uint32_t i = 0; i < 127; i++) {
        uint32_t p = mp_small_primes[i], f;
        uint32_t j = mp_jacobi_word(mp_mod_word(m, n, p), p, &f);
        any |= f;
        uint8_t bit = (uint8_t)((j ^ ((p >> 1) & (m[0] >> 1))) & 1);
        for (uint32_t pk = p; pk < size; pk *= p)
            for (uint32_t k = pk; k < size; k += pk)
                s[k] ^= bit;
    }
    uint32_t found = 0, P = 0;
    for (uint32_t c = 3; c <= 717; c++) {
        uint32_t hit = ct_mask_nonzero_u32(s[c - 2] ^ s[c + 2]) & ~found;
        P |= c & hit;
        found |= hit;
    }
    *flag = any;
    if (!keep)
        mem_wipe(s, sizeof s);
    return P;
}

mp_limb mp_prime_lucas_strong(uint32_t P, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words, B = ctx->bits;
    const mp_limb* m = ctx->modulus;
    mp_limb* v0 = scratch;
    mp_limb* v1 = v0 + n;
    mp_limb* t = v1 + n;
    mp_limb* X = t + n;
    mp_limb* Y = X + n;
    mp_limb* two = Y + n;
    mp_limb* mtwo = two + n;
    mp_limb* pm = mtwo + n;
    mp_limb* np1 = pm + n;  // n + 1 words
    mp_limb* w = np1 + n + 1;
    const size_t bytes = n * sizeof(mp_limb);

    memcpy(np1, m, bytes);
    np1[n] = mp_add_word(np1, n, 1);
    uint32_t sp = mp_ct_ctz(np1, n + 1);
    memset(two, 0, bytes);
    two[0] = 2;
    mp_mont_encode_inplace(two, ctx, w);
    mp_mod_neg(mtwo, two, m, n);
    memset(pm, 0, bytes);
    pm[0] = P;
    mp_mont_encode_inplace(pm, ctx, w);
    memcpy(v0, two, bytes);
    memcpy(v1, pm, bytes);
    memset(X, 0, bytes);
    memset(Y, 0, bytes);

    mp_limb pass = 0;
    for (uint32_t h = B + 1; h-- > 0;) {
        mp_limb bit = ct_mask_u32(mp_get_bit(np1, h));
        mp_ct_swap(v0, v1, n, bit);
        mp_mont_mul(t, v0, v1, ctx, w);
        mp_mod_sub_inplace(t, pm, m, n);
        mp_mont_sqr_inplace(v0, ctx, w);
        mp_mod_sub_inplace(v0, two, m, n);
        memcpy(v1, t, bytes);
        mp_ct_swap(v0, v1, n, bit);
        // V(d' 2^r) = 0 for 0 <= r <= s' - 2.
        if (h >= 2)
            pass |= mp_ct_is_zero(v0, n) & ~ct_mask_lt_u32(sp, h);
        mp_limb at = ct_mask_eq_u32(h, sp);
        mp_ct_select(X, v0, n, at);
        mp_ct_select(Y, v1, n, at);
    }
    // U(d') = 0 exactly when 2 V(d'+1) = P V(d').
    mp_mod_add(t, Y, Y, m, n);
    mp_mont_mul(v0, X, pm, ctx, w);
    pass |= mp_ct_eq(t, v0, n) & (mp_ct_eq(X, two, n) | mp_ct_eq(X, mtwo, n));
    return pass;
}
