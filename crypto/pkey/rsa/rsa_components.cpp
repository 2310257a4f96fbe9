// RSA and RSA-PSS public keys as component records: the exports of a
// handle's numbers (and PSS parameters) and the public handles made from
// such records.
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"

#include <errno.h>
#include <stdlib.h>

namespace {

const rsa_key* rsa_of(const pkey* key) noexcept
{
    // The cast checks nothing, so callers compare key->type with the RSA or RSA-PSS tag before
    // they come here.
    return static_cast<const rsa_key*>(key->object);
}

}  // namespace

rsa_public_components* pkey_rsa_public_components(const pkey* key) noexcept
{
    if (key->type != PKEY_RSA)
        return pkey_fail<rsa_public_components>(EINVAL);
    return rsa_public_export_new(rsa_of(key));
}

rsa_pss_public_components* pkey_rsa_pss_public_components(const pkey* key) noexcept
{
    if (key->type != PKEY_RSA_PSS)
        return pkey_fail<rsa_pss_public_components>(EINVAL);
    const rsa_key* rsa = rsa_of(key);
    // One allocation holds the record and, right behind it at out + 1, the room for the exported
    // octets, so both live and are freed together.
    auto* out = static_cast<rsa_pss_public_components*>(
        malloc(sizeof(rsa_pss_public_components) + rsa_public_export_size(rsa)));
    if (!out)
        return pkey_fail<rsa_pss_public_components>(ENOMEM);
    rsa_public_components c;
    // The export fills a local plain record first, because the PSS record has further fields; its
    // pointers and lengths are then copied over together with the handle's parameters.
    rsa_public_export(&c, reinterpret_cast<uint8_t*>(out + 1), rsa);
    const pss_params& pss = pkey_full_of(key)->pss;
    *out = {c.n,           c.e,         c.n_length, c.e_length, pss.hash_id, pss.mgf1_hash_id,
            pss.salt_length, pss.trailer, pss.restricted};
    return out;
}

pkey* pkey_rsa_public_from_components(const rsa_public_components* c, bool check) noexcept
{
    // A null from a failed import goes straight into the wrap; the PSS variant below has to test
    // it because it reads the key's size.
    return pkey_rsa_public_wrap(rsa_public_from_bytes(c, check, PKEY_PUBLIC_ROOM), nullptr);
}

pkey* pkey_rsa_pss_public_from_components(const rsa_pss_public_components* c,
                                          bool check) noexcept
{
    const rsa_public_components rc{c->n, c->e, c->n_length, c->e_length};
    rsa_key* key = rsa_public_from_bytes(&rc, check, PKEY_FULL_ROOM);
    if (!key)
        return nullptr;
    const pss_params pss{c->hash_id, c->mgf1_hash_id, c->salt_length, c->trailer, c->restricted};
    // The rule needs the modulus size, so it can run only after the import, and check == false
    // skips it too.
    if (check && !pss_size_rule(&pss, key->n.bits)) {
        // No handle owns the key yet, so it is released here, with the same room constant it was
        // created with.
        rsa_key_free(key, PKEY_FULL_ROOM, false);
        return pkey_fail(EINVAL);
    }
    return pkey_rsa_public_wrap(key, &pss);
}
