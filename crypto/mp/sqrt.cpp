// Square roots modulo an odd prime: one exponentiation for p = 3 mod 4,
// Atkin's formula for p = 5 mod 8, Tonelli-Shanks otherwise. Variable time.
#include "crypto/mp/prime.h"

#include <string.h>

uint32_t mp_mod_sqrt_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    return 9 * ctx->words + mp_mont_exp_scratch_words(ctx);
}

bool mp_mod_sqrt(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words, B = ctx->bits;
    const mp_limb* p = ctx->modulus;
    mp_limb* e = scratch;       // exponents
    mp_limb* am = e + n;        // a in Montgomery form
    mp_limb* x = am + n;        // candidate root (Montgomery form)
    mp_limb* t = x + n;
    mp_limb* u = t + n;
    mp_limb* one = u + n;       // 1 in Montgomery form
    mp_limb* b = one + n;
    mp_limb* w = b + 2 * n;     // product and exponentiation scratch
    const size_t bytes = n * sizeof(mp_limb);

    mp_mont_encode(am, a, ctx, w);
    memset(one, 0, bytes);
    one[0] = 1;
    mp_mont_encode_inplace(one, ctx, w);
    memcpy(e, p, bytes);
    bool ok = true;

    if ((p[0] & 3) == 3) {
        // x = a^((p + 1) / 4)
        mp_limb carry = mp_add_word(e, n, 1);
        mp_shr_bits(e, n, 2);
        e[n - 1] |= carry << 30;
        mp_mont_decode(t, am, ctx, w);
        mp_mont_exp_vartime(x, t, e, B, ctx, w);
        mp_mont_encode_inplace(x, ctx, w);
    } else if ((p[0] & 7) == 5) {
        // v = (2a)^((p - 5) / 8), i = 2a v^2, x = a v (i - 1)
        mp_sub_word(e, n, 5);
        mp_shr_bits(e, n, 3);
        mp_mod_add(b, am, am, p, n);             // 2a, Montgomery form
        mp_mont_decode(t, b, ctx, w);
        mp_mont_exp_vartime(u, t, e, B, ctx, w);
        mp_mont_encode_inplace(u, ctx, w);       // v
        mp_mont_sqr(t, u, ctx, w);
        mp_mont_mul_inplace(t, b, ctx, w);       // i
        mp_mod_sub_inplace(t, one, p, n);        // i - 1
        mp_mont_mul(x, am, u, ctx, w);
        mp_mont_mul_inplace(x, t, ctx, w);
    } else {
        // p - 1 = q 2^s with q odd.
        e[0] -= 1;
        uint32_t s = mp_ct_ctz(e, n);
        mp_ct_shr(e, n, s);
        // A small prime non-residue c: (c | p) = (p | c) as p = 1 mod 4.
        uint32_t c = 0;
        for (uint32_t i = 0; i < MP_SMALL_PRIMES; i++) {
            uint32_t flag;
            uint32_t bit = mp_jacobi_word(mp_mod_word(p, n, mp_small_primes[i]),
                                          mp_small_primes[i], &flag);
            if (flag)
                break;
            if (bit) {
                c = mp_small_primes[i];
                break;
            }
        }
        if (c == 0) {
            memset(x, 0, bytes);
            ok = false;
        } else {
            // g = c^q, x = a^((q + 1) / 2), b = a^q.
            memset(t, 0, bytes);
            t[0] = c;
            mp_mont_exp_vartime(u, t, e, B, ctx, w);
            mp_mont_encode_inplace(u, ctx, w);
            mp_shr_bits(e, n, 1);
            mp_mont_decode(b, am, ctx, w);
            mp_mont_exp_vartime(t, b, e, B, ctx, w);
            mp_mont_encode_inplace(t, ctx, w);   // a^((q - 1) / 2)
            mp_mont_mul(x, am, t, ctx, w);
            mp_mont_mul(b, x, t, ctx, w);
            uint32_t M = s;
            while (memcmp(b, one, bytes) != 0) {
                // The least k with b^(2^k) = 1; k reaching M means no root.
                uint32_t k = 0;
                memcpy(t, b, bytes);
                while (memcmp(t, one, bytes) != 0 && k < M) {
                    mp_mont_sqr_inplace(t, ctx, w);
                    k++;
                }
                if (k >= M) {
                    ok = false;
                    break;
                }
                memcpy(t, u, bytes);
                for (uint32_t j = 0; j + k + 1 < M; j++)
                    mp_mont_sqr_inplace(t, ctx, w);
                mp_mont_mul_inplace(x, t, ctx, w);
                mp_mont_sqr(u, t, ctx, w);
                mp_mont_mul_inplace(b, u, ctx, w);
                M = k;
            }
            if (!ok)
                memset(x, 0, bytes);
        }
    }
    // Every candidate (or 0 after a failure) is squared and compared, so a
    // non-square or a composite p never yields a wrong root; 0 is the root of 0.
    (void)ok;
    mp_mont_sqr(t, x, ctx, w);
    if (memcmp(t, am, bytes) != 0)
        return false;
    mp_mont_decode(r, x, ctx, w);
    return true;
}
