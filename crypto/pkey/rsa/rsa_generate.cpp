// RSA key generation: two to five probable primes whose product has exactly
// the requested length, d = e^-1 mod lcm(p_i - 1), and the CRT values.
#include "crypto/mp/prime.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct keygen_row {
    uint16_t primes;
    uint16_t min_bits;
    uint16_t rounds;
};

// Miller-Rabin rounds by prime count and modulus size.
constexpr keygen_row rsa_keygen_table[14] = {
    {2, 512, 7},  {2, 666, 6},   {2, 1320, 5},  {2, 3240, 4},  {2, 10736, 3},
    {3, 2048, 7}, {3, 3573, 6},  {3, 7308, 5},  {4, 4096, 8},  {4, 6212, 7},
    {4, 11436, 6}, {5, 8192, 9}, {5, 9445, 8},  {5, 15865, 7},
};

// Top bits of every prime, so that the product of count primes of the
// chosen sizes has exactly the requested length.
constexpr uint8_t rsa_keygen_pattern[6] = {0, 0, 0x3, 0xD, 0x1B, 0x7};

constexpr uint32_t PRIME_WORDS_MAX = RSA_KEYGEN_PRIME_WORDS;
// Primes closer than 2^(t_last - CLOSE_BITS) are drawn again.
constexpr uint32_t CLOSE_BITS = 100;

// The prime count a request stands for (0 when it is refused).
uint32_t prime_count_of(uint32_t request, uint32_t bits) noexcept
{
    if (request == 1)
        return bits < 2048 ? 2 : bits < 4096 ? 3 : bits < 8192 ? 4 : 5;
    if (request == 0)
        return 2;
    return request <= RSA_MAX_PRIMES ? request : 0;
}

// The rounds of the count's row with the largest minimum not above bits;
// 0 when bits is below the count's first row or above the largest size.
uint32_t rounds_of(uint32_t count, uint32_t bits) noexcept
{
    if (bits > RSA_MAX_BITS)
        return 0;
    uint32_t rounds = 0;
    for (const keygen_row& row : rsa_keygen_table)
        if (row.primes == count && row.min_bits <= bits)
            rounds = row.rounds;
    return rounds;
}

// prod (len + w words) = a (len words) * b (w words), written back into a's place.
void mul_into(mp_limb* a, uint32_t len, const mp_limb* b, uint32_t w, mp_limb* t) noexcept
{
    mp_mul_schoolbook(t, a, len, b, w);
    memcpy(a, t, (len + w) * sizeof(mp_limb));
}

// Mask of |a - b| <= 2^k for two w-word values (constant time).
mp_limb ct_too_close(const mp_limb* a, const mp_limb* b, uint32_t w, uint32_t k) noexcept
{
    mp_limb d1[PRIME_WORDS_MAX], d2[PRIME_WORDS_MAX], limit[PRIME_WORDS_MAX];
    mp_limb borrow = mp_sub(d1, a, b, w);
    mp_sub(d2, b, a, w);
    mp_ct_select(d1, d2, w, ct_mask_u32(borrow));
    memset(limit, 0, w * sizeof(mp_limb));
    limit[k / 32] = mp_limb{1} << (k % 32);
    limit[0] |= 1;  // 2^k + 1, with k >= 32 here
    mp_limb close = mp_ct_lt(d1, limit, w);
    mem_wipe(d1, sizeof d1);
    mem_wipe(d2, sizeof d2);
    return close;
}

// Writes a limb value as a len-byte big-endian field of the component block.
uint8_t* put(const uint8_t** ptr, uint32_t* out_len, uint8_t* out, const mp_limb* a, uint32_t n,
             uint32_t len) noexcept
{
    mp_to_bytes_be(out, len, a, n);
    *ptr = out;
    *out_len = len;
    return out + len;
}

}  // namespace

mp_limb rsa_keygen_derive(rsa_keygen_state* st, uint32_t count, uint32_t h,
                          const uint32_t* pbits, uint32_t e, uint32_t bits) noexcept
{
    const uint32_t total = count * h;
    uint32_t pw[RSA_MAX_PRIMES];
    for (uint32_t i = 0; i < count; i++)
        pw[i] = (pbits[i] + 31) / 32;
    // n and L = prod(p_i - 1) / gcd(p_i - 1).
    memcpy(st->n, st->p[0], h * sizeof(mp_limb));
    for (uint32_t i = 0; i < count; i++) {
        memcpy(st->pm1[i], st->p[i], h * sizeof(mp_limb));
        st->pm1[i][0] -= 1;  // odd primes: no borrow
    }
    memcpy(st->t, st->pm1[0], h * sizeof(mp_limb));
    memcpy(st->g, st->pm1[0], h * sizeof(mp_limb));
    for (uint32_t i = 1; i < count; i++) {
        mul_into(st->n, i * h, st->p[i], h, st->d);
        mul_into(st->t, i * h, st->pm1[i], h, st->d);
        mp_gcd(st->g, st->g, st->pm1[i], h);  // copies its inputs first
    }
    mp_div_exact(st->phi, st->t, total, st->g, h);

    // d = (1 + L (e - u)) / e with u = (L mod e)^-1 mod e; gcd(L, e) = 1
    // since every p_i - 1 is prime to e.
    mp_limb em = e;
    mp_limb lm = mp_mod_word(st->phi, total, e);
    mp_limb u = 0;
    mp_limb usable = ct_mask_u32(mp_mod_inverse(&u, &lm, &em, 1));
    memcpy(st->t, st->phi, total * sizeof(mp_limb));
    st->t[total] = mp_mul_word_inplace(st->t, total, e - u);
    mp_add_word(st->t, total + 1, 1);
    mp_div_exact(st->d, st->t, total + 1, &em, 1);
    mem_wipe(&lm, sizeof lm);
    mem_wipe(&u, sizeof u);

    // d above 2^(bits/2).
    memset(st->t, 0, sizeof st->t);
    st->t[bits / 2 / 32] = mp_limb{1} << (bits / 2 % 32);
    st->t[0] |= 1;
    usable &= ~mp_ct_lt(st->d, st->t, total + 1);

    // d_i = d mod (p_i - 1). Second prime: (p_2 mod p_1)^-1 mod p_1; prime
    // i >= 3: (R mod p_i)^-1 mod p_i with R = p_1 ... p_(i-1).
    // (p_i is odd: p_i - 1 keeps its bit length.)
    for (uint32_t i = 0; i < count; i++)
        mp_mod_bits(st->dp[i], st->d, total + 1, st->pm1[i], pw[i], pbits[i]);
    mp_limb* r = st->g;
    mp_limb* rp = st->t;
    uint32_t rlen = pw[0] + pw[1];
    mp_mod_bits(r, st->p[1], pw[1], st->p[0], pw[0], pbits[0]);
    usable &= ct_mask_u32(mp_mod_inverse(st->coef[1], r, st->p[0], pw[0]));
    mp_mul_schoolbook(rp, st->p[0], pw[0], st->p[1], pw[1]);
    for (uint32_t i = 2; i < count; i++) {
        mp_mod_bits(r, rp, rlen, st->p[i], pw[i], pbits[i]);
        usable &= ct_mask_u32(mp_mod_inverse(st->coef[i], r, st->p[i], pw[i]));
        mul_into(rp, rlen, st->p[i], pw[i], st->phi);
        rlen += pw[i];
    }
    return usable;
}

uint32_t rsa_keygen_row(uint32_t prime_count) noexcept
{
    if (prime_count > RSA_MAX_PRIMES)
        return 0;
    for (const keygen_row& row : rsa_keygen_table)
        if (row.primes == (prime_count < 2 ? 2 : prime_count))
            return row.min_bits;
    return 0;
}

rsa_key* rsa_generate(uint32_t bits, uint32_t e, uint32_t prime_count_request,
                      const byte_span* parts, uint32_t span_count, uint32_t header_room) noexcept
{
    const uint32_t count = prime_count_of(prime_count_request, bits);
    const uint32_t rounds = count ? rounds_of(count, bits) : 0;
    if (rounds == 0 || e < 3 || e % 2 == 0)
        return pkey_fail<rsa_key>(EINVAL);

    // Prime sizes: the first bits mod count primes one bit longer.
    const uint32_t t = bits / count;
    const uint32_t h = t / 32 + 1;  // storage words of every prime
    uint32_t pbits[RSA_MAX_PRIMES];
    for (uint32_t i = 0; i < count; i++)
        pbits[i] = t + (i < bits % count ? 1 : 0);
    const uint32_t t_last = pbits[count - 1];
    const uint32_t k = (bits + 7) / 8;

    auto* st = static_cast<rsa_keygen_state*>(calloc(1, sizeof(rsa_keygen_state)));
    if (!st)
        return pkey_fail<rsa_key>(ENOMEM);
    rsa_key* key = nullptr;
    int err = 0;
    const uint32_t total = count * h;
    for (;;) {
        // The primes, none too close to an earlier one.
        for (uint32_t i = 0; i < count && err == 0; i++) {
            for (;;) {
                memset(st->p[i], 0, sizeof st->p[i]);
                if (!mp_prime_generate(st->p[i], pbits[i], rsa_keygen_pattern[count], e, rounds,
                                       parts, span_count)) {
                    err = errno;
                    break;
                }
                mp_limb close = 0;
                for (uint32_t j = 0; j < i; j++)
                    close |= ct_too_close(st->p[i], st->p[j], h, t_last - CLOSE_BITS);
                if (close == 0)
                    break;
            }
        }
        if (err)
            break;

        // n of the exact length and a usable d; else all new primes.
        mp_limb usable = rsa_keygen_derive(st, count, h, pbits, e, bits);
        if (mp_bit_length(st->n, total) == bits && usable != 0)
            break;
    }

    if (err == 0) {
        // The component record, imported without the check.
        const uint32_t bytes = 2 * k + 4 + count * 12 * h;
        auto* c = static_cast<rsa_private_components*>(
            calloc(1, sizeof(rsa_private_components) + bytes));
        if (!c) {
            err = ENOMEM;
        } else {
            auto* out = reinterpret_cast<uint8_t*>(c + 1);
            const mp_limb ew = e;
            out = put(&c->n, &c->n_length, out, st->n, total, k);
            out = put(&c->e, &c->e_length, out, &ew, 1, 4);
            out = put(&c->d, &c->d_length, out, st->d, total + 1, k);
            for (uint32_t i = 0; i < count; i++) {
                out = put(&c->prime[i], &c->prime_length[i], out, st->p[i], h, 4 * h);
                out = put(&c->exponent[i], &c->exponent_length[i], out, st->dp[i], h, 4 * h);
                if (i > 0)
                    out = put(&c->coefficient[i], &c->coefficient_length[i], out, st->coef[i], h,
                              4 * h);
            }
            c->prime_count = static_cast<uint8_t>(count);
            key = rsa_private_from_bytes(c, false, header_room);
            if (!key)
                err = errno;
            mem_wipe(c, sizeof(rsa_private_components) + bytes);
            free(c);
        }
    }
    mem_wipe(st, sizeof(rsa_keygen_state));
    free(st);
    if (!key)
        errno = err;
    return key;
}
