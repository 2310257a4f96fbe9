// RSA key records from big-endian components, public copies, exports and
// the key checks.
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct span {
    const uint8_t* p;
    uint32_t n;
};

// The significant bytes of a big-endian integer (public lengths).
span strip(const uint8_t* p, uint32_t n) noexcept
{
    while (n > 0 && *p == 0) {
        p++;
        n--;
    }
    return {p, n};
}

uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// Mask of a (n words) == 1.
mp_limb ct_is_one(const mp_limb* a, uint32_t n) noexcept
{
    return mp_ct_is_zero(a + 1, n - 1) & ct_mask_eq_u32(a[0], 1);
}

// One block: header room, the record, `limbs` words. Null with ENOMEM.
rsa_key* record_new(uint32_t header_room, uint32_t limbs) noexcept
{
    size_t total = size_t{header_room} + sizeof(rsa_key) + size_t{limbs} * sizeof(mp_limb);
    auto* block = static_cast<uint8_t*>(calloc(1, total));
    if (!block)
        return pkey_fail<rsa_key>(ENOMEM);
    auto* key = reinterpret_cast<rsa_key*>(block + header_room);
    key->size = static_cast<uint32_t>(sizeof(rsa_key) + size_t{limbs} * sizeof(mp_limb));
    return key;
}

mp_limb* limbs_of(rsa_key* key) noexcept
{
    return reinterpret_cast<mp_limb*>(reinterpret_cast<uint8_t*>(key) + sizeof(rsa_key));
}

// Bit length of a big-endian integer, reading every byte alike.
uint32_t ct_bit_length_be(const uint8_t* p, uint32_t n) noexcept
{
    uint32_t bits = 0;
    uint32_t found = 0;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t b = p[k];
        uint32_t len = 0;
        for (uint32_t j = 0; j < 8; j++)
            len += ct_mask_nonzero_u32(b >> j) & 1;
        uint32_t first = ct_mask_nonzero_u32(b) & ~found;
        bits = ct_select_u32(first, 8 * (n - 1 - k) + len, bits);
        found |= first;
    }
    return bits;
}

// Loads a secret big-endian field into n words; the mask is all ones when
// it fits.
mp_limb load_secret(mp_limb* r, uint32_t n, const uint8_t* p, uint32_t length) noexcept
{
    return ct_mask_u32(mp_from_bytes_be(r, n, p, length) ? 1 : 0);
}

// Minimal big-endian length of a limb value.
uint32_t min_bytes(const mp_limb* a, uint32_t n) noexcept { return (mp_bit_length(a, n) + 7) / 8; }

// Writes a limb value at its minimal length; returns the end.
uint8_t* put(const uint8_t** ptr, uint32_t* len, uint8_t* out, const mp_limb* a,
             uint32_t n) noexcept
{
    uint32_t l = min_bytes(a, n);
    mp_to_bytes_be(out, l, a, n);
    *ptr = l ? out : nullptr;
    *len = l;
    return out + l;
}

}  // namespace

bool rsa_public_init(rsa_key* key, mp_limb* limbs, const uint8_t* n, uint32_t n_length,
                     const uint8_t* e, uint32_t e_length) noexcept
{
    const uint32_t nw = words_of(n_length);
    const uint32_t ew = words_of(e_length);
    mp_limb* nl = limbs;
    mp_limb* el = limbs + 2 * nw;
    mp_from_bytes_be(nl, nw, n, n_length);
    mp_from_bytes_be(el, ew, e, e_length);
    if (!mp_mont_init_vartime(&key->n, nl, nl + nw, nw))
        return false;
    key->e = el;
    key->e_bits = mp_bit_length(el, ew);
    // e = 1 would make the signature the padded digest itself; an even e
    // has no inverse modulo the primes' p - 1.
    return key->e_bits >= 2 && (el[0] & 1) != 0 && mp_cmp(el, ew, nl, nw) < 0;
}

rsa_key* rsa_public_from_bytes(const rsa_public_components* c, bool check,
                               uint32_t header_room) noexcept
{
    span n = strip(c->n, c->n_length);
    span e = strip(c->e, c->e_length);
    if (n.n == 0 || e.n == 0 || e.n > n.n)
        return pkey_fail<rsa_key>(EINVAL);
    if (n.n > RSA_MAX_BYTES)
        return pkey_fail<rsa_key>(E2BIG);
    rsa_key* key = record_new(header_room, 2 * words_of(n.n) + words_of(e.n));
    if (!key)
        return nullptr;
    if (!rsa_public_init(key, limbs_of(key), n.p, n.n, e.p, e.n) ||
        (check && !rsa_public_check(key))) {
        rsa_key_free(key, header_room, false);
        return pkey_fail<rsa_key>(EINVAL);
    }
    return key;
}

rsa_key* rsa_private_from_bytes(const rsa_private_components* c, bool check,
                                uint32_t header_room) noexcept
{
    span n = strip(c->n, c->n_length);
    span e = strip(c->e, c->e_length);
    const uint32_t count = c->prime_count;
    if (n.n == 0 || e.n == 0 || e.n > n.n || n.n > RSA_MAX_BYTES || count < 2 || count > 10)
        return pkey_fail<rsa_key>(EINVAL);
    const uint32_t nw = words_of(n.n);
    uint32_t pbits[10], pw[10];
    uint32_t sum = 0;
    uint32_t limbs = 3 * nw + words_of(e.n);  // n, R^2 mod n, d, e
    for (uint32_t i = 0; i < count; i++) {
        // The primes' bit lengths size their contexts and exponentiations:
        // public, read without a branch and made public here alone.
        pbits[i] = ct_bit_length_be(c->prime[i], c->prime_length[i]);
        ct_declassify(&pbits[i], sizeof pbits[i]);
        pw[i] = (pbits[i] + 31) / 32;
        if (pbits[i] < 2 || pw[i] > nw)
            return pkey_fail<rsa_key>(EINVAL);
        sum += pw[i];
        limbs += 3 * pw[i] + (i == 1 ? pw[0] : pw[i]);  // prime, R^2, exponent, coefficient
    }
    if (sum > nw + count)
        return pkey_fail<rsa_key>(EINVAL);
    rsa_key* key = record_new(header_room, limbs);
    if (!key)
        return nullptr;
    key->prime_count = static_cast<uint8_t>(count);

    // Limb area: n, R^2 mod n, e, d, then per prime its four arrays. The
    // secret fields are read at these widths whatever their leading zeros.
    mp_limb* area = limbs_of(key);
    mp_limb* next = area + 2 * nw + words_of(e.n);
    key->d = next;
    mp_limb valid = load_secret(key->d, nw, c->d, c->d_length);
    next += nw;
    bool contexts = true;
    for (uint32_t i = 0; i < count; i++) {
        rsa_prime* pr = &key->primes[i];
        mp_limb* pl = next;
        mp_limb* r2 = pl + pw[i];
        pr->exponent = r2 + pw[i];
        pr->coefficient = pr->exponent + pw[i];
        uint32_t coef_words = i == 1 ? pw[0] : pw[i];
        next = pr->coefficient + coef_words;
        valid &= load_secret(pl, pw[i], c->prime[i], c->prime_length[i]);
        valid &= ct_mask_u32(pl[0] & 1);
        valid &= load_secret(pr->exponent, pw[i], c->exponent[i], c->exponent_length[i]);
        if (i > 0)  // the first prime's coefficient stays zero
            valid &= load_secret(pr->coefficient, coef_words, c->coefficient[i],
                                 c->coefficient_length[i]);
        contexts = contexts && mp_mont_init_bits(&pr->ctx, pl, r2, pw[i], pbits[i]);
    }
    if (contexts && rsa_public_init(key, area, n.p, n.n, e.p, e.n)) {
        valid &= rsa_private_limbs_valid(key);
        // The verdict is the caller's to see.
        ct_declassify(&valid, sizeof valid);
        if (valid == ~mp_limb{0} && (!check || rsa_private_check(key)))
            return key;
    }
    rsa_key_free(key, header_room, true);
    return pkey_fail<rsa_key>(EINVAL);
}

mp_limb rsa_private_limbs_valid(const rsa_key* key) noexcept
{
    // n must be the product of the primes, and each coefficient must invert
    // the product of the earlier primes modulo its own: a witness that the
    // primes are pairwise coprime. Without both, a key could sign values
    // that do not verify under its own public key (n = p^2 for one).
    const uint32_t nw = key->n.words;
    mp_limb product[RSA_MAX_WORDS + 10], t[RSA_MAX_WORDS + 10];
    mp_limb x[RSA_MAX_WORDS], mont[2 * RSA_MAX_WORDS];
    const mp_mont_ctx& p0 = key->primes[0].ctx;
    uint32_t len = p0.words;
    memcpy(product, p0.modulus, len * sizeof(mp_limb));
    mp_limb valid = ~mp_limb{0};
    for (uint32_t i = 1; i < key->prime_count; i++) {
        const rsa_prime* pr = &key->primes[i];
        const mp_mont_ctx& p = pr->ctx;
        // i = 1: q mod p, inverted by qInv mod p; later: R mod p_i, by t_i.
        const mp_mont_ctx& m = i == 1 ? p0 : p;
        if (i == 1)
            mp_mod_bits(x, p.modulus, p.words, p0.modulus, p0.words, p0.bits);
        else
            mp_mod_bits(x, product, len, p.modulus, p.words, p.bits);
        mp_mont_mul(x, x, pr->coefficient, &m, mont);
        mp_mont_encode_inplace(x, &m, mont);
        valid &= ct_is_one(x, m.words);
        mp_mul_schoolbook(t, product, len, p.modulus, p.words);
        len += p.words;
        memcpy(product, t, len * sizeof(mp_limb));
    }
    valid &= len >= nw ? mp_ct_eq(product, key->n.modulus, nw) &
                             mp_ct_is_zero(product + nw, len - nw)
                       : mp_limb{0};
    mem_wipe(product, sizeof product);
    mem_wipe(t, sizeof t);
    mem_wipe(x, sizeof x);
    mem_wipe(mont, sizeof mont);
    valid &= mp_ct_lt(key->d, key->n.modulus, key->n.words);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime* pr = &key->primes[i];
        valid &= mp_ct_lt(pr->exponent, pr->ctx.modulus, pr->ctx.words);
        if (i == 1)
            valid &= mp_ct_lt(pr->coefficient, p0.modulus, p0.words);
        else if (i > 1)
            valid &= mp_ct_lt(pr->coefficient, pr->ctx.modulus, pr->ctx.words);
    }
    return valid;
}

rsa_key* rsa_public_copy(const rsa_key* key, uint32_t header_room) noexcept
{
    const uint32_t nw = key->n.words;
    const uint32_t ew = rsa_e_words(key);
    rsa_key* copy = record_new(header_room, 2 * nw + ew);
    if (!copy)
        return nullptr;
    mp_limb* l = limbs_of(copy);
    memcpy(l, key->n.modulus, nw * sizeof(mp_limb));
    memcpy(l + nw, key->n.r2, nw * sizeof(mp_limb));
    memcpy(l + 2 * nw, key->e, ew * sizeof(mp_limb));
    copy->n = key->n;
    copy->n.modulus = l;
    copy->n.r2 = l + nw;
    copy->e = l + 2 * nw;
    copy->e_bits = key->e_bits;
    return copy;
}

void rsa_key_free(rsa_key* key, uint32_t header_room, bool is_private) noexcept
{
    pkey_record_free(key, header_room, is_private);
}

uint32_t rsa_public_export_size(const rsa_key* key) noexcept
{
    return min_bytes(key->n.modulus, key->n.words) + min_bytes(key->e, rsa_e_words(key));
}

uint8_t* rsa_public_export(rsa_public_components* out, uint8_t* buffer,
                           const rsa_key* key) noexcept
{
    uint8_t* p = put(&out->n, &out->n_length, buffer, key->n.modulus, key->n.words);
    return put(&out->e, &out->e_length, p, key->e, rsa_e_words(key));
}

rsa_public_components* rsa_public_export_new(const rsa_key* key) noexcept
{
    auto* out = static_cast<rsa_public_components*>(
        malloc(sizeof(rsa_public_components) + rsa_public_export_size(key)));
    if (!out)
        return pkey_fail<rsa_public_components>(ENOMEM);
    rsa_public_export(out, reinterpret_cast<uint8_t*>(out + 1), key);
    return out;
}

uint32_t rsa_private_export_size(const rsa_key* key) noexcept
{
    const uint32_t nw = key->n.words;
    uint32_t size = rsa_public_export_size(key) + min_bytes(key->d, nw);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime* p = &key->primes[i];
        uint32_t coef_words = i == 1 ? key->primes[0].ctx.words : p->ctx.words;
        size += min_bytes(p->ctx.modulus, p->ctx.words) + min_bytes(p->exponent, p->ctx.words) +
                min_bytes(p->coefficient, coef_words);
    }
    return size;
}

uint8_t* rsa_private_export(rsa_private_components* out, uint8_t* buffer,
                            const rsa_key* key) noexcept
{
    memset(out, 0, sizeof *out);
    uint8_t* p = put(&out->n, &out->n_length, buffer, key->n.modulus, key->n.words);
    p = put(&out->e, &out->e_length, p, key->e, rsa_e_words(key));
    p = put(&out->d, &out->d_length, p, key->d, key->n.words);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime* pr = &key->primes[i];
        uint32_t coef_words = i == 1 ? key->primes[0].ctx.words : pr->ctx.words;
        p = put(&out->prime[i], &out->prime_length[i], p, pr->ctx.modulus, pr->ctx.words);
        p = put(&out->exponent[i], &out->exponent_length[i], p, pr->exponent, pr->ctx.words);
        p = put(&out->coefficient[i], &out->coefficient_length[i], p, pr->coefficient, coef_words);
    }
    out->prime_count = key->prime_count;
    return p;
}

rsa_private_components* rsa_private_export_new(const rsa_key* key) noexcept
{
    auto* out = static_cast<rsa_private_components*>(
        malloc(sizeof(rsa_private_components) + rsa_private_export_size(key)));
    if (!out)
        return pkey_fail<rsa_private_components>(ENOMEM);
    rsa_private_export(out, reinterpret_cast<uint8_t*>(out + 1), key);
    return out;
}
