// The RSA key checks: the public key's sanity (odd prime e, no small
// factor, n not prime and no factor p with ord_p(2) | n - 1) and the
// consistency of a private key (probable-prime factors, CRT values, n).
#include "crypto/mp/prime.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The smallest factor n may have: every prime up to this bound is refused.
constexpr uint32_t RSA_TRIAL_BOUND = 751;

mp_limb* scratch_new(uint32_t words) noexcept
{
    auto* s = static_cast<mp_limb*>(mem_alloc_array(words, sizeof(mp_limb)));
    if (!s)
        errno = ENOMEM;
    return s;
}

uint32_t max_u32(uint32_t a, uint32_t b) noexcept { return a > b ? a : b; }

// Mask of a (n words) == 1.
mp_limb ct_is_one(const mp_limb* a, uint32_t n) noexcept
{
    return mp_ct_is_zero(a + 1, n - 1) & ct_mask_eq_u32(a[0], 1);
}

}  // namespace

bool rsa_public_check(const rsa_key* key) noexcept
{
    if ((key->e[0] & 1) == 0 || key->e_bits <= 1)
        return false;
    const uint32_t nw = key->n.words;
    if (mp_prime_trial_division(key->n.modulus, nw, RSA_TRIAL_BOUND) != 0)
        return false;

    // Everything here is public: variable-time tests, no wipe.
    const uint32_t ew = rsa_e_words(key);
    mp_limb er2[RSA_MAX_WORDS];
    mp_mont_ctx ectx;
    if (!mp_mont_init_vartime(&ectx, key->e, er2, ew))
        return false;
    mp_limb* s = scratch_new(max_u32(mp_prime_scratch_words(&ectx),
                                     4 * nw + mp_mont_exp_scratch_words(&key->n)));
    if (!s)
        return false;
    bool ok = mp_prime_bpsw_vartime(&ectx, s);
    if (ok) {
        // x = 2^(n-1) mod n; gcd(x - 1, n) = 1.
        mp_limb* base = s;
        mp_limb* n1 = base + nw;
        mp_limb* x = n1 + nw;
        mp_limb* g = x + nw;
        memset(base, 0, nw * sizeof(mp_limb));
        base[0] = 2;
        memcpy(n1, key->n.modulus, nw * sizeof(mp_limb));
        n1[0] -= 1;  // n is odd: no borrow
        mp_mont_exp_vartime(x, base, n1, key->n.bits, &key->n, g + nw);
        mp_sub_word(x, nw, 1);  // x >= 1 since n is odd and above 1
        mp_gcd(g, x, key->n.modulus, nw);
        ok = ct_is_one(g, nw) != 0;
    }
    free(s);
    return ok;
}

bool rsa_private_check(const rsa_key* key) noexcept
{
    const uint32_t nw = key->n.words;
    const uint32_t ew = rsa_e_words(key);
    uint32_t sum = 0, pmax = 0, prime_scratch = 0;
    for (uint32_t i = 0; i < key->prime_count; i++) {
        sum += key->primes[i].ctx.words;
        pmax = max_u32(pmax, key->primes[i].ctx.words);
        prime_scratch = max_u32(prime_scratch, mp_prime_scratch_words(&key->primes[i].ctx));
    }
    // R, the next R, p_i - 1, a reduced value and a product; or the
    // primality test's scratch, used before them.
    const uint32_t rw = sum + pmax;
    const uint32_t words = max_u32(prime_scratch, 2 * rw + pmax + pmax + (pmax + rw + ew));
    mp_limb* s = scratch_new(words);
    if (!s)
        return false;

    // Primality first, stopping at the first failure.
    bool primes_ok = true;
    for (uint32_t i = 0; i < key->prime_count && primes_ok; i++) {
        const mp_mont_ctx* p = &key->primes[i].ctx;
        primes_ok = (p->words > 1 || p->modulus[0] > RSA_TRIAL_BOUND) && mp_prime_bpsw(p, s);
    }

    mp_limb ok = primes_ok ? ~mp_limb{0} : 0;
    if (primes_ok) {
        mp_limb* r = s;
        mp_limb* next = r + rw;
        mp_limb* pm1 = next + rw;
        mp_limb* t = pm1 + pmax;
        mp_limb* prod = t + pmax;
        const rsa_prime* p0 = &key->primes[0];
        uint32_t rlen = p0->ctx.words;
        memcpy(r, p0->ctx.modulus, rlen * sizeof(mp_limb));
        for (uint32_t i = 0; i < key->prime_count; i++) {
            const rsa_prime* pr = &key->primes[i];
            const uint32_t pw = pr->ctx.words;
            // d_i = d mod (p_i - 1); p_i is odd, so p_i - 1 keeps its bit length.
            memcpy(pm1, pr->ctx.modulus, pw * sizeof(mp_limb));
            pm1[0] -= 1;
            mp_mod_bits(t, key->d, nw, pm1, pw, pr->ctx.bits);
            ok &= mp_ct_eq(t, pr->exponent, pw);
            // e * d_i = 1 mod (p_i - 1).
            mp_mul_schoolbook(prod, pr->exponent, pw, key->e, ew);
            mp_mod_bits(t, prod, pw + ew, pm1, pw, pr->ctx.bits);
            ok &= ct_is_one(t, pw);
            // The CRT coefficient inverts the product of the earlier primes.
            if (i == 1) {
                mp_mod_bits(t, pr->ctx.modulus, pw, p0->ctx.modulus, p0->ctx.words, p0->ctx.bits);
                mp_mul_schoolbook(prod, t, p0->ctx.words, pr->coefficient, p0->ctx.words);
                mp_mod_bits(t, prod, 2 * p0->ctx.words, p0->ctx.modulus, p0->ctx.words,
                            p0->ctx.bits);
                ok &= ct_is_one(t, p0->ctx.words);
            } else if (i > 1) {
                mp_mod_bits(t, r, rlen, pr->ctx.modulus, pw, pr->ctx.bits);
                mp_mul_schoolbook(prod, t, pw, pr->coefficient, pw);
                mp_mod_bits(t, prod, 2 * pw, pr->ctx.modulus, pw, pr->ctx.bits);
                ok &= ct_is_one(t, pw);
            }
            if (i > 0) {
                mp_mul_schoolbook(next, r, rlen, pr->ctx.modulus, pw);
                rlen += pw;
                memcpy(r, next, rlen * sizeof(mp_limb));
            }
        }
        if (rlen >= nw)
            ok &= mp_ct_eq(r, key->n.modulus, nw) & mp_ct_is_zero(r + nw, rlen - nw);
        else
            ok = 0;
        ok &= key->e_bits > 1 ? ~mp_limb{0} : 0;
    }
    mem_wipe(s, size_t{words} * sizeof(mp_limb));
    free(s);
    return ok != 0;
}
