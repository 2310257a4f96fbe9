// RSA core: the public operation, the CRT private operation over two to ten
// primes and the re-encryption check under the public key that guards every
// private result.
#include "crypto/mp/prime.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

uint32_t max_u32(uint32_t a, uint32_t b) noexcept { return a > b ? a : b; }

// Word counts of the primes: the largest and the sum.
struct prime_sizes {
    uint32_t max;
    uint32_t sum;
};

prime_sizes sizes_of(const rsa_key* key) noexcept
{
    prime_sizes s{0, 0};
    for (uint32_t i = 0; i < key->prime_count; i++) {
        s.max = max_u32(s.max, key->primes[i].ctx.words);
        s.sum += key->primes[i].ctx.words;
    }
    return s;
}

// Scratch of the exponentiations: the pairs (1, 2), (3, 4), ... and an odd last prime.
uint32_t exp_scratch_words(const rsa_key* key) noexcept
{
    uint32_t w = 0;
    uint32_t i = 0;
    for (; i + 1 < key->prime_count; i += 2)
        w = max_u32(w, mp_mont_exp_pair_scratch_words(&key->primes[i].ctx, &key->primes[i + 1].ctx));
    if (i < key->prime_count)
        w = max_u32(w, mp_mont_exp_scratch_words(&key->primes[i].ctx));
    return w;
}

// Scratch of the products R * h and p_2 * h in the recombination.
uint32_t mul_scratch_words(const rsa_key* key) noexcept
{
    const rsa_prime* p = key->primes;
    uint32_t w = mp_mul_scratch_words(p[1].ctx.words, p[0].ctx.words);
    uint32_t r = p[0].ctx.words + p[1].ctx.words;
    for (uint32_t i = 2; i < key->prime_count; i++) {
        w = max_u32(w, mp_mul_scratch_words(r, p[i].ctx.words));
        r += p[i].ctx.words;
    }
    return w;
}

// r = c mod p_i for c below n. When the other primes' product is below
// R = 2^(32 * words(p_i)), c < p_i * R: one REDC (c / R) and one product by
// R^2 replace the bit-serial division. t: 2 * words(p_i) words, overwritten.
void reduce_input(mp_limb* r, const mp_limb* c, uint32_t nw, const rsa_key* key, uint32_t i,
                  mp_limb* t, mp_limb* mont) noexcept
{
    const mp_mont_ctx* p = &key->primes[i].ctx;
    uint32_t other_bits = 0;
    for (uint32_t j = 0; j < key->prime_count; j++)
        other_bits += j == i ? 0 : key->primes[j].ctx.bits;
    if (other_bits > 32 * p->words || nw > 2 * p->words) {
        mp_mod_bits(r, c, nw, p->modulus, p->words, p->bits);
        return;
    }
    memcpy(t, c, nw * sizeof(mp_limb));
    memset(t + nw, 0, (2 * p->words - nw) * sizeof(mp_limb));
    mp_mont_redc(r, t, p);
    mp_mont_mul(r, r, p->r2, p, mont);
}

// r = (a - (m mod p)) * coefficient mod p, for a below p and m of mn words.
void crt_step(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t mn, const mp_mont_ctx* p,
              const mp_limb* coefficient, mp_limb* t, mp_limb* mont) noexcept
{
    mp_mod_bits(t, m, mn, p->modulus, p->words, p->bits);
    mp_mod_sub(r, a, t, p->modulus, p->words);
    // A Montgomery product and back again: the coefficient is kept in ordinary form.
    mp_mont_mul(r, r, coefficient, p, mont);
    mp_mont_encode_inplace(r, p, mont);
}

uint32_t private_scratch_words(const rsa_key* key) noexcept
{
    uint32_t nw = key->n.words;
    // c, m, then the CRT area, then the check's s^e and its exponent scratch.
    return 3 * nw + rsa_crt_exp_scratch_words(key) + mp_mont_exp_scratch_words(&key->n);
}

mp_limb* scratch_new(uint32_t words) noexcept
{
    auto* s = static_cast<mp_limb*>(mem_alloc_array(words, sizeof(mp_limb)));
    if (!s)
        errno = ENOMEM;
    return s;
}

void scratch_free(mp_limb* s, uint32_t words) noexcept
{
    mem_wipe(s, size_t{words} * sizeof(mp_limb));
    free(s);
}

// Loads a k-byte block into n words; false with EINVAL when it is not below n.
bool load_below_n(mp_limb* c, const uint8_t* in, const rsa_key* key) noexcept
{
    mp_from_bytes_be(c, key->n.words, in, rsa_bytes(key));
    if (mp_cmp(c, key->n.words, key->n.modulus, key->n.words) >= 0) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace

bool rsa_encrypt_raw(uint8_t* out, const uint8_t* in, const rsa_key* key) noexcept
{
    uint32_t nw = key->n.words;
    uint32_t words = 2 * nw + mp_mont_exp_scratch_words(&key->n);
    mp_limb* s = scratch_new(words);
    if (!s)
        return false;
    mp_from_bytes_be(s, nw, in, rsa_bytes(key));
    mp_mont_exp_vartime(s + nw, s, key->e, key->e_bits, &key->n, s + 2 * nw);
    mp_to_bytes_be(out, rsa_bytes(key), s + nw, nw);
    scratch_free(s, words);
    return true;
}

bool rsa_public_op(uint8_t* out, const uint8_t* in, const rsa_key* key) noexcept
{
    uint32_t nw = key->n.words;
    uint32_t words = 2 * nw + mp_mont_exp_scratch_words(&key->n);
    mp_limb* s = scratch_new(words);
    if (!s)
        return false;
    bool ok = load_below_n(s, in, key);
    if (ok) {
        mp_mont_exp_vartime(s + nw, s, key->e, key->e_bits, &key->n, s + 2 * nw);
        mp_to_bytes_be(out, rsa_bytes(key), s + nw, nw);
    }
    free(s);  // public values only
    return ok;
}

uint32_t rsa_crt_exp_scratch_words(const rsa_key* key) noexcept
{
    prime_sizes s = sizes_of(key);
    // m_i for every prime, two reduced inputs, exponent scratch, t, h,
    // Montgomery scratch, then m, R, the product and its scratch.
    return s.sum + 2 * s.max + exp_scratch_words(key) + 2 * s.max + 2 * s.max + (s.sum + 1) +
           s.sum + (s.sum + s.max) + mul_scratch_words(key);
}

void rsa_crt_exp(mp_limb* out, const mp_limb* c, const rsa_key* key, mp_limb* scratch) noexcept
{
    const uint32_t nw = key->n.words;
    const rsa_prime* p = key->primes;
    const uint32_t count = key->prime_count;
    prime_sizes s = sizes_of(key);

    mp_limb* mi = scratch;                  // m_i of every prime, back to back
    mp_limb* c1 = mi + s.sum;
    mp_limb* c2 = c1 + s.max;
    mp_limb* exp = c2 + s.max;
    mp_limb* t = exp + exp_scratch_words(key);
    mp_limb* h = t + s.max;
    mp_limb* mont = h + s.max;
    mp_limb* m = mont + 2 * s.max;
    mp_limb* r = m + s.sum + 1;
    mp_limb* prod = r + s.sum;
    mp_limb* mul = prod + s.sum + s.max;

    // m_i = (c mod p_i)^(d_i) mod p_i, exponent length the prime's full bit length.
    mp_limb* out_i = mi;
    uint32_t i = 0;
    // t and h (2 * s.max words together) are free until the recombination.
    for (; i + 1 < count; i += 2) {
        reduce_input(c1, c, nw, key, i, t, mont);
        reduce_input(c2, c, nw, key, i + 1, t, mont);
        mp_limb* out_j = out_i + p[i].ctx.words;
        mp_mont_exp_pair(out_i, c1, p[i].exponent, p[i].ctx.bits, &p[i].ctx, out_j, c2,
                         p[i + 1].exponent, p[i + 1].ctx.bits, &p[i + 1].ctx, exp);
        out_i = out_j + p[i + 1].ctx.words;
    }
    if (i < count) {
        reduce_input(c1, c, nw, key, i, t, mont);
        mp_mont_exp(out_i, c1, p[i].exponent, p[i].ctx.bits, &p[i].ctx, exp);
    }

    // m = m_2 + p_2 * ((m_1 - m_2) * qInv mod p_1); R = p_1 * p_2.
    const uint32_t w1 = p[0].ctx.words;
    const uint32_t w2 = p[1].ctx.words;
    const mp_limb* m1 = mi;
    const mp_limb* m2 = mi + w1;
    crt_step(h, m1, m2, w2, &p[0].ctx, p[1].coefficient, t, mont);
    mp_mul(m, p[1].ctx.modulus, w2, h, w1, mul);
    uint32_t mlen = w1 + w2;
    mp_add_word(m + w2, mlen - w2, mp_add_inplace(m, m2, w2));
    mp_mul(r, p[0].ctx.modulus, w1, p[1].ctx.modulus, w2, mul);

    // Each further prime: m = m + R * ((m_i - m) * t_i mod p_i); R = R * p_i.
    const mp_limb* mk = m2 + w2;
    for (uint32_t k = 2; k < count; k++) {
        const uint32_t wk = p[k].ctx.words;
        crt_step(h, mk, m, mlen, &p[k].ctx, p[k].coefficient, t, mont);
        mp_mul(prod, r, mlen, h, wk, mul);
        memset(m + mlen, 0, wk * sizeof(mp_limb));
        mp_add_inplace(m, prod, mlen + wk);
        mp_mul(prod, r, mlen, p[k].ctx.modulus, wk, mul);
        mlen += wk;
        memcpy(r, prod, mlen * sizeof(mp_limb));
        mk += wk;
    }
    // m < n: the words above n's are zero.
    memcpy(out, m, nw * sizeof(mp_limb));
}

namespace {

// Mask of m^e mod n = c: one comparison under the public key, so that no
// key, whatever its primes, releases a value its own public key rejects.
mp_limb reencrypt_check(const mp_limb* m, const mp_limb* c, const rsa_key* key,
                        mp_limb* scratch) noexcept
{
    const uint32_t nw = key->n.words;
    mp_limb* a = scratch;
    mp_mont_exp_vartime(a, m, key->e, key->e_bits, &key->n, a + nw);
    return mp_ct_eq(a, c, nw);
}

}  // namespace

namespace {

// Words of the blinding values: A, B (words(n) each) and the use count.
uint32_t blinding_words(const rsa_key* key) noexcept { return 2 * key->n.words + 1; }

// Work words of the blinding: Montgomery products and r^e.
uint32_t blinding_work_words(const rsa_key* key) noexcept
{
    return max_u32(4 * key->n.words, mp_mont_exp_scratch_words(&key->n));
}

// A fresh pair for r uniform in [1, n - 1]: B = r^-1 R, A = r^e R (mod n),
// uses left 32. The draw carries d and the input block as additional input.
bool blinding_refresh(mp_limb* values, const uint8_t* in, const rsa_key* key,
                      mp_limb* scratch) noexcept
{
    const uint32_t nw = key->n.words;
    mp_limb* a = values;
    mp_limb* b = a + nw;
    mp_limb* r = scratch;
    mp_limb* bound = r + nw;
    mp_limb* work = bound + nw;  // blinding_work_words
    memcpy(bound, key->n.modulus, nw * sizeof(mp_limb));
    bound[0] -= 1;  // n is odd: no borrow
    const byte_span parts[2] = {{key->d, 4 * nw}, {in, rsa_bytes(key)}};
    if (!mp_rand_range_with_input(r, nw, parts, 2, 1, bound)) {
        values[2 * nw] = 0;
        return false;
    }
    bool inverse = mp_mod_inverse(b, r, key->n.modulus, nw);
    mp_mont_encode_inplace(b, &key->n, work);
    mp_mont_exp_vartime(a, r, key->e, key->e_bits, &key->n, work);
    mp_mont_encode_inplace(a, &key->n, work);
    mem_wipe(r, nw * sizeof(mp_limb));
    values[2 * nw] = inverse ? 32 : 0;
    if (!inverse)
        errno = EINVAL;
    return inverse;
}

}  // namespace

bool rsa_private_op(uint8_t* out, const uint8_t* in, const rsa_key* key,
                    mp_limb* blinding_values) noexcept
{
    const uint32_t nw = key->n.words;
    const uint32_t k = rsa_bytes(key);
    // c, m, the CRT area, the check's area, then the blinding's c', a draw
    // and its work area.
    const uint32_t words =
        private_scratch_words(key) + (blinding_values ? 3 * nw + blinding_work_words(key) : 0);
    mp_limb* s = scratch_new(words);
    if (!s)
        return false;
    mp_limb* c = s;
    mp_limb* m = c + nw;
    mp_limb* crt = m + nw;
    mp_limb* check = crt + rsa_crt_exp_scratch_words(key);
    mp_limb* blind = s + private_scratch_words(key);
    bool ok = load_below_n(c, in, key);
    if (ok && blinding_values && blinding_values[2 * nw] == 0)
        ok = blinding_refresh(blinding_values, in, key, blind + nw);
    if (ok) {
        if (blinding_values) {
            // c' = c r^e; m = (c')^d r^-1 = c^d; the pair moves on to r^2.
            mp_limb* a = blinding_values;
            mp_limb* b = a + nw;
            mp_limb* mont = blind + nw;
            mp_mont_mul(blind, c, a, &key->n, mont);
            rsa_crt_exp(m, blind, key, crt);
            mp_mont_mul(m, m, b, &key->n, mont);
            mp_mont_sqr_inplace(a, &key->n, mont);
            mp_mont_sqr_inplace(b, &key->n, mont);
            blinding_values[2 * nw] -= 1;
        } else {
            rsa_crt_exp(m, c, key, crt);
        }
        mp_limb mask = reencrypt_check(m, c, key, check);
        if (blinding_values)  // a failed check discards the pair
            blinding_values[2 * nw] &= mask;
        // The verdict is the caller's anyway (the result): out is written
        // only when every prime agreed, and never read, as a caller's
        // output buffer need not be initialised.
        ct_declassify(&mask, sizeof mask);
        if (mask)
            (void)mp_to_bytes_be(out, k, m, nw);
        else
            errno = EINVAL;
        ok = mask != 0;
    }
    scratch_free(s, words);
    return ok;
}

bool rsa_private_op_unblinded(uint8_t* out, const uint8_t* in, const rsa_key* key) noexcept
{
    return rsa_private_op(out, in, key, nullptr);
}

bool rsa_decrypt_raw(uint8_t* out, const uint8_t* in, const rsa_key* key,
                     rsa_blinding* blinding) noexcept
{
    const uint32_t size = blinding_words(key) * sizeof(mp_limb);
    if (blinding && blinding->values) {
        if (blinding->size != size) {
            errno = EINVAL;
            return false;
        }
        return rsa_private_op(out, in, key, blinding->values);
    }
    // Zeroed storage: its use count 0 draws a fresh pair.
    auto* values = static_cast<mp_limb*>(calloc(1, size));
    if (!values) {
        errno = ENOMEM;
        return false;
    }
    bool ok = rsa_private_op(out, in, key, values);
    if (blinding) {
        blinding->values = values;
        blinding->size = size;
    } else {
        mem_wipe(values, size);
        free(values);
    }
    return ok;
}
