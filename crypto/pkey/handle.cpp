// The key handle: release, retain, queries, raw keys and the RSA wrapper.
#include "crypto/hash/hash.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/raw/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Ed25519, (RSA-PSS), Ed448, X25519, X448; RSA-PSS is no raw key.
const raw_key_descriptor* const raw_key_descriptors[5] = {
    &ed25519_raw_key_descriptor, nullptr, &ed448_raw_key_descriptor, &x25519_raw_key_descriptor,
    &x448_raw_key_descriptor};

const raw_key_descriptor* pkey_raw_descriptor(uint32_t type) noexcept
{
    if (type < PKEY_ED25519 || type > PKEY_X448)
        return nullptr;
    return raw_key_descriptors[type - PKEY_ED25519];
}

void pkey_private_release(pkey* key) noexcept
{
    if (!key || --key->reference_count != 0)
        return;
    pkey_full* full = pkey_full_of(key);
    mem_wipe(full->secret, full->secret_length);
    free(key);
}

void pkey_public_release(pkey* key) noexcept
{
    if (!key || --key->reference_count != 0)
        return;
    free(key);
}

void pkey_private_retain(pkey* key) noexcept { ++key->reference_count; }

void pkey_public_retain(pkey* key) noexcept { ++key->reference_count; }

pkey_type pkey_type_of(const pkey* key) noexcept { return static_cast<pkey_type>(key->type); }

uint32_t pkey_bits(const pkey* key) noexcept
{
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS:
        return static_cast<const rsa_key*>(key->object)->n.bits;
    case PKEY_DSA:
        return static_cast<const dsa_key*>(key->object)->params.p.bits;
    case PKEY_DH:
        return static_cast<const dh_key*>(key->object)->params.p.bits;
    case PKEY_EC:
        return ec_curve_order_bits(static_cast<const ec_public_key*>(key->object)->curve);
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448: {
        const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
        return d ? d->key_bits : 0;
    }
    default:
        return 0;
    }
}

uint32_t pkey_usage(const pkey* key) noexcept
{
    switch (key->type) {
    case PKEY_RSA:
        return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY | PKEY_USAGE_ENCRYPT | PKEY_USAGE_DECRYPT;
    case PKEY_RSA_PSS:
    case PKEY_DSA:
        return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY;
    case PKEY_DH:
        return PKEY_USAGE_DERIVE;
    case PKEY_EC:
        return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY | PKEY_USAGE_DERIVE;
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448: {
        const raw_key_descriptor* d = pkey_raw_descriptor(key->type);
        return d ? d->usage : 0;
    }
    default:
        return 0;
    }
}

pkey* pkey_raw_create(uint32_t type, const uint8_t* private_key, const uint8_t* public_key,
                      const pkey_raw_generate_args* gen) noexcept
{
    const raw_key_descriptor* d = pkey_raw_descriptor(type);
    if (!d) {
        errno = EINVAL;
        return nullptr;
    }
    const uint32_t room = PKEY_FULL_ROOM;
    auto* block = static_cast<uint8_t*>(malloc(room + d->private_len + d->public_len));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* full = reinterpret_cast<pkey_full*>(block);
    full->head.type = type;
    full->head.reference_count = 1;
    full->head.is_private = 1;
    full->secret = block + room;
    full->secret_length = d->private_len;
    full->head.object = block + room + d->private_len;
    uint8_t* priv = static_cast<uint8_t*>(full->secret);
    uint8_t* pub = static_cast<uint8_t*>(full->head.object);
    if (gen) {
        if (!d->generate(priv, pub, gen->parts, gen->count, gen->system_entropy ? 1 : 0)) {
            mem_wipe(priv, d->private_len);
            free(block);
            errno = EAGAIN;
            return nullptr;
        }
        return &full->head;
    }
    memcpy(priv, private_key, d->private_len);
    // The handle keeps the derived public key, never the one given: signing
    // trusts it, and every view of the key shows it.
    d->public_from_private(pub, priv);
    if (public_key && !ct_equal(pub, public_key, d->public_len)) {
        mem_wipe(priv, d->private_len);
        free(block);
        errno = EINVAL;
        return nullptr;
    }
    return &full->head;
}

uint32_t pkey_message_digest(uint8_t* out, int32_t hash, const void* message,
                             uint32_t length) noexcept
{
    if (!pkey_hash_id_valid(hash)) {
        errno = EINVAL;
        return 0;
    }
    hash_digest(hash, out, message, length);
    return static_cast<uint32_t>(hash_digest_size(hash));
}

bool pss_size_rule(const pss_params* pss, uint32_t bits) noexcept
{
    // Without restriction any hash may sign, so the smallest digest (MD5) sets the floor.
    int32_t hash = pss->restricted ? pss->hash_id : 7;
    if (!pkey_hash_id_valid(hash))
        return false;
    return (bits + 7) / 8 >= static_cast<uint32_t>(pss->salt_length) +
                                 static_cast<uint32_t>(hash_digest_size(hash)) + 2;
}

pkey* pkey_rsa_private_wrap(rsa_key* key, const pss_params* pss, bool check) noexcept
{
    if (!key)
        return nullptr;
    if (pss && check && !pss_size_rule(pss, key->n.bits)) {
        rsa_key_free(key, PKEY_FULL_ROOM, true);
        errno = EINVAL;
        return nullptr;
    }
    pkey_full* full = pkey_full_handle(key, pss ? PKEY_RSA_PSS : PKEY_RSA, key, key->size);
    if (pss)
        full->pss = *pss;
    return &full->head;
}

pkey* pkey_rsa_public_wrap(rsa_key* key, const pss_params* pss) noexcept
{
    if (!key)
        return nullptr;
    if (!pss)
        return pkey_public_handle(key, PKEY_RSA);
    pkey_full* full = pkey_full_handle(key, PKEY_RSA_PSS, nullptr, 0);
    full->pss = *pss;
    return &full->head;
}
