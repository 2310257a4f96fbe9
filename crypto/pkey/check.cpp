// Key comparison and validation. Public numbers are compared with ordinary
// comparisons; private parts in constant time, every comparison of the
// key's shape made and the masks combined. Validation runs the algorithm's
// own checks; RSA-PSS keys also meet the size rule of their parameters.
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

namespace {

const rsa_key* rsa_of(const pkey* key) noexcept
{
    return static_cast<const rsa_key*>(key->object);
}

bool limbs_equal(const mp_limb* a, const mp_limb* b, uint32_t words) noexcept
{
    return memcmp(a, b, words * sizeof(mp_limb)) == 0;
}

bool pss_equal(const pss_params& a, const pss_params& b) noexcept
{
    return a.restricted == b.restricted && a.hash_id == b.hash_id &&
           a.mgf1_hash_id == b.mgf1_hash_id && a.salt_length == b.salt_length &&
           a.trailer == b.trailer;
}

// ---- Public parts -----------------------------------------------------------

bool rsa_public_equal(const pkey* a, const pkey* b) noexcept
{
    const rsa_key* x = rsa_of(a);
    const rsa_key* y = rsa_of(b);
    if (x->n.words != y->n.words || !limbs_equal(x->n.modulus, y->n.modulus, x->n.words))
        return false;
    return x->e_bits == y->e_bits && limbs_equal(x->e, y->e, rsa_e_words(x));
}

bool rsa_pss_public_equal(const pkey* a, const pkey* b) noexcept
{
    return pss_equal(pkey_full_of(a)->pss, pkey_full_of(b)->pss) && rsa_public_equal(a, b);
}

bool ec_public_equal(const pkey* a, const pkey* b) noexcept
{
    const auto* x = static_cast<const ec_public_key*>(a->object);
    const auto* y = static_cast<const ec_public_key*>(b->object);
    if (x->curve != y->curve)
        return false;
    return limbs_equal(x->point, y->point, 2 * ec_context_of(x->curve)->field_words);
}

bool raw_public_equal(const pkey* a, const pkey* b) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(a->type);
    return d && memcmp(a->object, b->object, d->public_len) == 0;
}

// ---- Private parts: all-ones masks when equal ---------------------------------

mp_limb rsa_private_mask(const pkey* a, const pkey* b) noexcept
{
    const rsa_key* x = rsa_of(a);
    const rsa_key* y = rsa_of(b);
    // The shape (prime count and sizes) is public.
    if (x->prime_count != y->prime_count)
        return 0;
    for (uint32_t i = 0; i < x->prime_count; i++)
        if (x->primes[i].ctx.words != y->primes[i].ctx.words)
            return 0;
    mp_limb mask = mp_ct_eq(x->d, y->d, x->n.words);
    for (uint32_t i = 0; i < x->prime_count; i++) {
        const rsa_prime& p = x->primes[i];
        const rsa_prime& q = y->primes[i];
        const uint32_t w = p.ctx.words;
        mask &= mp_ct_eq(p.ctx.modulus, q.ctx.modulus, w);
        mask &= mp_ct_eq(p.exponent, q.exponent, w);
        if (i > 0) {
            const uint32_t cw = i == 1 ? x->primes[0].ctx.words : w;
            mask &= mp_ct_eq(p.coefficient, q.coefficient, cw);
        }
    }
    return mask;
}

mp_limb ec_private_mask(const pkey* a, const pkey* b) noexcept
{
    const auto* x = static_cast<const ec_private_key*>(a->object);
    const auto* y = static_cast<const ec_private_key*>(b->object);
    return mp_ct_eq(x->scalar, y->scalar, ec_order_words(ec_context_of(x->curve)));
}

mp_limb raw_private_mask(const pkey* a, const pkey* b) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(a->type);
    const int equal = ct_equal(pkey_full_of(a)->secret, pkey_full_of(b)->secret, d->private_len);
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(equal);
}

// ---- Checks -------------------------------------------------------------------

bool pss_rule_holds(const pkey* key) noexcept
{
    if (!pss_size_rule(&pkey_full_of(key)->pss, rsa_of(key)->n.bits)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool rsa_private_ok(const pkey* key) noexcept { return rsa_private_check(rsa_of(key)); }
bool rsa_public_ok(const pkey* key) noexcept { return rsa_public_check(rsa_of(key)); }
bool rsa_pss_private_ok(const pkey* key) noexcept
{
    return rsa_private_ok(key) && pss_rule_holds(key);
}
bool rsa_pss_public_ok(const pkey* key) noexcept { return rsa_public_ok(key) && pss_rule_holds(key); }
bool ec_private_ok(const pkey* key) noexcept
{
    return ec_private_check(static_cast<const ec_private_key*>(key->object));
}
bool ec_public_ok(const pkey* key) noexcept
{
    return ec_public_check(static_cast<const ec_public_key*>(key->object));
}
bool raw_private_ok(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    return d && d->pair_check(static_cast<const uint8_t*>(pkey_full_of(key)->secret),
                              static_cast<const uint8_t*>(key->object));
}
bool raw_public_ok(const pkey* key) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
    if (!d)
        return false;
    // X25519 and X448 have no public check: every 32 or 56 bytes are a key.
    return !d->public_check || d->public_check(static_cast<const uint8_t*>(key->object));
}

bool dsa_public_equal(const pkey* a, const pkey* b) noexcept
{
    return pkey_dsa_equal(a, b, false);
}
bool dh_public_equal(const pkey* a, const pkey* b) noexcept { return pkey_dh_equal(a, b, false); }
// Called once the public parts match, so only x decides.
mp_limb dsa_private_mask(const pkey* a, const pkey* b) noexcept
{
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(pkey_dsa_equal(a, b, true));
}
mp_limb dh_private_mask(const pkey* a, const pkey* b) noexcept
{
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(pkey_dh_equal(a, b, true));
}
bool dsa_private_ok(const pkey* key) noexcept
{
    return dsa_private_check(static_cast<const dsa_key*>(key->object));
}
bool dsa_public_ok(const pkey* key) noexcept
{
    return dsa_public_check(static_cast<const dsa_key*>(key->object));
}
bool dh_private_ok(const pkey* key) noexcept
{
    return dh_private_check(static_cast<const dh_key*>(key->object));
}
bool dh_public_ok(const pkey* key) noexcept
{
    return dh_public_check(static_cast<const dh_key*>(key->object));
}

// One row per pkey_type.
struct compare_row {
    bool (*public_equal)(const pkey*, const pkey*) noexcept;
    mp_limb (*private_mask)(const pkey*, const pkey*) noexcept;
    bool (*private_check)(const pkey*) noexcept;
    bool (*public_check)(const pkey*) noexcept;
};
const compare_row compare_rows[10] = {
    {nullptr, nullptr, nullptr, nullptr},                                          // none
    {rsa_public_equal, rsa_private_mask, rsa_private_ok, rsa_public_ok},           // RSA
    {dsa_public_equal, dsa_private_mask, dsa_private_ok, dsa_public_ok},           // DSA
    {dh_public_equal, dh_private_mask, dh_private_ok, dh_public_ok},               // DH
    {ec_public_equal, ec_private_mask, ec_private_ok, ec_public_ok},               // EC
    {raw_public_equal, raw_private_mask, raw_private_ok, raw_public_ok},           // Ed25519
    {rsa_pss_public_equal, rsa_private_mask, rsa_pss_private_ok, rsa_pss_public_ok},  // RSA-PSS
    {raw_public_equal, raw_private_mask, raw_private_ok, raw_public_ok},           // Ed448
    {raw_public_equal, raw_private_mask, raw_private_ok, raw_public_ok},           // X25519
    {raw_public_equal, raw_private_mask, raw_private_ok, raw_public_ok},           // X448
};

const compare_row* row_of(const pkey* key) noexcept
{
    return key->type < 10 && compare_rows[key->type].public_equal ? &compare_rows[key->type]
                                                                   : nullptr;
}

}  // namespace

bool pkey_public_equal(const pkey* a, const pkey* b) noexcept
{
    if (a == b)
        return true;
    if (a->type != b->type || pkey_bits(a) != pkey_bits(b))
        return false;
    const compare_row* row = row_of(a);
    return row && row->public_equal(a, b);
}

bool pkey_equal(const pkey* a, const pkey* b) noexcept
{
    if (a == b)
        return true;
    if (!a->is_private || !b->is_private) {
        errno = EINVAL;
        return false;
    }
    if (!pkey_public_equal(a, b))
        return false;
    const mp_limb mask = row_of(a)->private_mask(a, b);
    return ct_barrier_u32(mask) != 0;
}

int pkey_private_check(const pkey* key) noexcept
{
    const compare_row* row = row_of(key);
    if (!row)
        return 0;
    if (!key->is_private) {
        errno = EINVAL;
        return 0;
    }
    return row->private_check(key) ? 1 : 0;
}

int pkey_public_check(const pkey* key) noexcept
{
    const compare_row* row = row_of(key);
    return row && row->public_check(key) ? 1 : 0;
}
