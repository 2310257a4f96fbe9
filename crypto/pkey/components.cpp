// Key components: the public handle of a private key and the names of
// object identifiers. The typed exports and imports live in the family
// folders.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/internal.h"

#include <errno.h>

pkey* pkey_public_from_private(const pkey* key) noexcept
{
    if (!key->method || !key->method->public_from_private)
        return pkey_fail(EINVAL);
    return key->method->public_from_private(key);
}

const char* pkey_oid_name_of(const uint8_t* oid, uint32_t length) noexcept
{
    const oid_id id = oid_lookup(oid, length);
    return id ? oid_name(id) : nullptr;
}
