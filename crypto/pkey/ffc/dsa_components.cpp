// DSA public keys as component records: the export of a handle's p, q, g
// and y, after its type check.
#include "crypto/pkey/ffc/internal.h"
#include "crypto/pkey/internal.h"

#include <errno.h>

dsa_public_components* pkey_dsa_public_components(const pkey* key) noexcept
{
    if (key->type != PKEY_DSA)
        return pkey_fail<dsa_public_components>(EINVAL);
    return pkey_dsa_public_components_of(key);
}
