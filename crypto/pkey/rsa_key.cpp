// RSA key records from big-endian components, public copies, exports and
// the key checks.
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Turns big-endian key components into self-contained records and back. Import strips leading
// zeros, bounds the sizes, allocates one zeroed block holding the record and its limbs, fills it
// and validates it; a failure frees the block and returns null with errno set. Pointers inside a
// record refer to its own limb area, so a copy has to be re-pointed. The header room given at
// creation must be given again when freeing. Export measures and writes each value at its minimal
// length, and the size functions must stay in step with the writers.
struct span {
    const uint8_t* p;
    uint32_t n;
};

// The significant bytes of a big-endian integer (public lengths).
span strip(const uint8_t* p, uint32_t n) noexcept
{
    // Testing n first means a zero-length input is not dereferenced. The bytes 00 00 01 become a
    // one-byte span, and an all-zero input becomes length 0.
    while (n > 0 && *p == 0) {
        p++;
        n--;
    }
    return {p, n};
}

// Rounds up to 4-byte limbs: 256 bytes take 64 words, 257 take 65.
uint32_t words_of(uint32_t bytes) noexcept { return (bytes + 3) / 4; }

// One block: header room, the record, `limbs` words. Null with ENOMEM.
rsa_key* record_new(uint32_t header_room, uint32_t limbs) noexcept
{
    size_t total = size_t{header_room} + sizeof(rsa_key) + size_t{limbs} * sizeof(mp_limb);
    // The zero fill is relied on: a public record keeps prime_count 0, and the first prime's
    // coefficient is left unwritten.
    auto* block = static_cast<uint8_t*>(calloc(1, total));
    if (!block)
        return pkey_fail<rsa_key>(ENOMEM);
    // The caller's header sits in front of the record, so header_room must be a multiple of the
    // record's alignment.
    auto* key = reinterpret_cast<rsa_key*>(block + header_room);
    // Counts the record and its limbs but not the header room.
    key->size = static_cast<uint32_t>(sizeof(rsa_key) + size_t{limbs} * sizeof(mp_limb));
    return key;
}

mp_limb* limbs_of(rsa_key* key) noexcept
{
    return reinterpret_cast<mp_limb*>(reinterpret_cast<uint8_t*>(key) + sizeof(rsa_key));
}

// Minimal big-endian length of a limb value.
uint32_t min_bytes(const mp_limb* a, uint32_t n) noexcept { return (mp_bit_length(a, n) + 7) / 8; }

// Writes a limb value at its minimal length; returns the end.
uint8_t* put(const uint8_t** ptr, uint32_t* len, uint8_t* out, const mp_limb* a,
             uint32_t n) noexcept
{
    // The value 65537 has 17 bits and takes 3 bytes. Zero takes none: the pointer becomes null and
    // the output position does not move.
    uint32_t l = min_bytes(a, n);
    mp_to_bytes_be(out, l, a, n);
    *ptr = l ? out : nullptr;
    *len = l;
    return out + l;
}

}  // namespace

// The caller provides 2 * nw + ew words, laid out as n, R^2 mod n, e. For a 256-byte n and a
// 3-byte e that is 129 words, with e at index 128. The record keeps pointers into this area, so it
// must live as long as the key.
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
    return key->e_bits > 0 && mp_cmp(el, ew, nl, nw) < 0;
}

rsa_key* rsa_public_from_bytes(const rsa_public_components* c, bool check,
                               uint32_t header_room) noexcept
{
    span n = strip(c->n, c->n_length);
    span e = strip(c->e, c->e_length);
    // After stripping, the lengths count significant bytes, so an e longer than n is certainly
    // larger than n.
    if (n.n == 0 || e.n == 0 || e.n > n.n)
        return pkey_fail<rsa_key>(EINVAL);
    // An oversized modulus gets its own error code here, while the private import reports it as
    // EINVAL.
    if (n.n > RSA_MAX_BYTES)
        return pkey_fail<rsa_key>(E2BIG);
    rsa_key* key = record_new(header_room, 2 * words_of(n.n) + words_of(e.n));
    if (!key)
        return nullptr;
    // The optional check runs second because it needs the fields that the initialisation fills.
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
    span d = strip(c->d, c->d_length);
    const uint32_t count = c->prime_count;
    // The upper bound on count protects the ten-element arrays below, and the bound on d ensures
    // that it fits in n's word count.
    if (n.n == 0 || e.n == 0 || d.n > n.n || e.n > n.n || n.n > RSA_MAX_BYTES || count < 2 ||
        count > 10)
        return pkey_fail<rsa_key>(EINVAL);
    const uint32_t nw = words_of(n.n);
    span p[10], dp[10], coef[10];
    uint32_t pw[10];
    uint32_t sum = 0;
    uint32_t limbs = 3 * nw + words_of(e.n);  // n, R^2 mod n, d, e
    for (uint32_t i = 0; i < count; i++) {
        p[i] = strip(c->prime[i], c->prime_length[i]);
        dp[i] = strip(c->exponent[i], c->exponent_length[i]);
        // The first prime has no coefficient, so whatever the caller supplied for it is ignored.
        coef[i] = i == 0 ? span{nullptr, 0} : strip(c->coefficient[i], c->coefficient_length[i]);
        pw[i] = words_of(p[i].n);
        // The second prime's coefficient is a value modulo the first prime, so it takes the first
        // prime's width. Later ones use their own prime's width.
        uint32_t coef_words = i == 1 ? pw[0] : pw[i];
        if (p[i].n == 0 || pw[i] > nw || dp[i].n > 4 * pw[i] || coef[i].n > 4 * coef_words)
            return pkey_fail<rsa_key>(EINVAL);
        sum += pw[i];
        // Two 128-byte primes with a 256-byte n and a 3-byte e need 193 + 2 * 128 = 449 words.
        limbs += 3 * pw[i] + coef_words;  // prime, R^2 mod prime, exponent, coefficient
    }
    // Rounding each prime up to whole words can add words beyond n's own, hence the allowance of
    // one per prime. The bound also keeps the product in rsa_private_limbs_valid within its
    // RSA_MAX_WORDS + 10 words.
    if (sum > nw + count)
        return pkey_fail<rsa_key>(EINVAL);
    rsa_key* key = record_new(header_room, limbs);
    if (!key)
        return nullptr;
    key->prime_count = static_cast<uint8_t>(count);

    // Limb area: n, R^2 mod n, e, d, then per prime its four arrays.
    mp_limb* area = limbs_of(key);
    // Skips the space for n, R^2 and e, which rsa_public_init fills after the loop. The offsets
    // must match its layout.
    mp_limb* next = area + 2 * nw + words_of(e.n);
    key->d = next;
    mp_from_bytes_be(key->d, nw, d.p, d.n);
    next += nw;
    bool contexts = true;
    for (uint32_t i = 0; i < count; i++) {
        rsa_prime* pr = &key->primes[i];
        // Carves the prime's arrays one after another. With 32-word primes they start at 0, 32, 64
        // and 96, and the next prime follows at 128. The total must equal the count made in the
        // sizing loop.
        mp_limb* pl = next;
        mp_limb* r2 = pl + pw[i];
        pr->exponent = r2 + pw[i];
        pr->coefficient = pr->exponent + pw[i];
        uint32_t coef_words = i == 1 ? pw[0] : pw[i];
        next = pr->coefficient + coef_words;
        mp_from_bytes_be(pl, pw[i], p[i].p, p[i].n);
        mp_from_bytes_be(pr->exponent, pw[i], dp[i].p, dp[i].n);
        // The context's modulus pointer is set even when the set-up fails, for the mask below.
        pr->ctx.modulus = pl;
        pr->ctx.words = pw[i];
        // After one failure no further context is built, but the loop still runs to the end; the
        // result is acted on once, below.
        contexts = contexts && mp_mont_init(&pr->ctx, pl, r2, pw[i]);
        if (i > 0)  // the first prime's coefficient stays zero
            mp_from_bytes_be(pr->coefficient, coef_words, coef[i].p, coef[i].n);
    }
    // The order is required: the limb check reads key->n, which rsa_public_init sets up, and the
    // optional deeper check runs only on a key whose ranges already hold.
    if (contexts && rsa_public_init(key, area, n.p, n.n, e.p, e.n) &&
        rsa_private_limbs_valid(key) == ~mp_limb{0} && (!check || rsa_private_check(key)))
        return key;
    rsa_key_free(key, header_room, true);
    return pkey_fail<rsa_key>(EINVAL);
}

// Returns a mask, all ones when each test holds and zero otherwise, so callers compare it with ~0.
// Results are joined with & instead of returning at the first failure.
mp_limb rsa_private_limbs_valid(const rsa_key* key) noexcept
{
    // n must be the product of the primes: the re-encryption check works
    // modulo the primes, so a key whose n differs would sign values that do
    // not verify under its own public key.
    const uint32_t nw = key->n.words;
    mp_limb product[RSA_MAX_WORDS + 10], t[RSA_MAX_WORDS + 10];
    uint32_t len = key->primes[0].ctx.words;
    memcpy(product, key->primes[0].ctx.modulus, len * sizeof(mp_limb));
    for (uint32_t i = 1; i < key->prime_count; i++) {
        const mp_mont_ctx& p = key->primes[i].ctx;
        // The product goes to t because the old product is still being read, and is then copied
        // back for the next round.
        mp_mul_schoolbook(t, product, len, p.modulus, p.words);
        len += p.words;
        memcpy(product, t, len * sizeof(mp_limb));
    }
    // A product with fewer words than n cannot equal it, as n was stripped of leading zeros.
    // Testing this first also keeps len - nw from wrapping. Extra high words must be zero.
    mp_limb valid = len >= nw ? mp_ct_eq(product, key->n.modulus, nw) &
                                    mp_ct_is_zero(product + nw, len - nw)
                              : mp_limb{0};
    // The partial products reveal the primes' factors, so both buffers are cleared before
    // returning.
    mem_wipe(product, sizeof product);
    mem_wipe(t, sizeof t);
    valid &= mp_ct_lt(key->d, key->n.modulus, key->n.words);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime* pr = &key->primes[i];
        valid &= mp_ct_lt(pr->exponent, pr->ctx.modulus, pr->ctx.words);
        // The second coefficient is compared with the first prime, matching its storage width;
        // index 0 has nothing to compare.
        if (i == 1)
            valid &= mp_ct_lt(pr->coefficient, key->primes[0].ctx.modulus, key->primes[0].ctx.words);
        else if (i > 1)
            valid &= mp_ct_lt(pr->coefficient, pr->ctx.modulus, pr->ctx.words);
    }
    return valid;
}

// Takes only the public half, so it also works on a private key: the private fields of the new
// record stay zero from the allocation. R^2 is copied instead of being computed again.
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
    // The assignment brings over the context's scalar fields but also the source's pointers. The
    // next two lines redirect them; otherwise the copy would dangle once the original is freed.
    copy->n = key->n;
    copy->n.modulus = l;
    copy->n.r2 = l + nw;
    copy->e = l + 2 * nw;
    copy->e_bits = key->e_bits;
    return copy;
}

// The allocation starts header_room bytes before key, so a different value here would pass the
// wrong address to be freed.
void rsa_key_free(rsa_key* key, uint32_t header_room, bool is_private) noexcept
{
    pkey_record_free(key, header_room, is_private);
}

uint32_t rsa_public_export_size(const rsa_key* key) noexcept
{
    return min_bytes(key->n.modulus, key->n.words) + min_bytes(key->e, rsa_e_words(key));
}

// The buffer needs rsa_public_export_size bytes and must outlive out, whose pointers refer into
// it. The return value is the end of what was written.
uint8_t* rsa_public_export(rsa_public_components* out, uint8_t* buffer,
                           const rsa_key* key) noexcept
{
    uint8_t* p = put(&out->n, &out->n_length, buffer, key->n.modulus, key->n.words);
    return put(&out->e, &out->e_length, p, key->e, rsa_e_words(key));
}

rsa_public_components* rsa_public_export_new(const rsa_key* key) noexcept
{
    // One allocation holds the struct and the bytes right after it, so a single free releases
    // both.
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
        // The first prime's zero coefficient adds nothing here, just as put writes nothing for it.
        size += min_bytes(p->ctx.modulus, p->ctx.words) + min_bytes(p->exponent, p->ctx.words) +
                min_bytes(p->coefficient, coef_words);
    }
    return size;
}

uint8_t* rsa_private_export(rsa_private_components* out, uint8_t* buffer,
                            const rsa_key* key) noexcept
{
    // Slots from prime_count upwards are left null with length 0.
    memset(out, 0, sizeof *out);
    uint8_t* p = put(&out->n, &out->n_length, buffer, key->n.modulus, key->n.words);
    p = put(&out->e, &out->e_length, p, key->e, rsa_e_words(key));
    p = put(&out->d, &out->d_length, p, key->d, key->n.words);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime* pr = &key->primes[i];
        // Must choose the same width as the import and the size function, or the second
        // coefficient would be read at the wrong length when the first two primes differ in size.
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
    // The secret values share the block with the struct, so clearing them before release has to
    // cover the bytes after the struct as well.
    auto* out = static_cast<rsa_private_components*>(
        malloc(sizeof(rsa_private_components) + rsa_private_export_size(key)));
    if (!out)
        return pkey_fail<rsa_private_components>(ENOMEM);
    rsa_private_export(out, reinterpret_cast<uint8_t*>(out + 1), key);
    return out;
}
