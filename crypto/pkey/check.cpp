// Key comparison and validation. Public numbers are compared with ordinary
// comparisons; private parts in constant time, every comparison of the
// key's shape made and the masks combined. Validation runs the algorithm's
// own checks; RSA-PSS keys also meet the size rule of their parameters.
#include "crypto/pkey/internal.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

bool pkey_public_equal(const pkey* a, const pkey* b) noexcept
{
    if (a == b)
        return true;
    if (a->type != b->type || pkey_bits(a) != pkey_bits(b))
        return false;
    return a->method && a->method->public_equal(a, b);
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
    const mp_limb mask = a->method->private_mask(a, b);
    return ct_barrier_u32(mask) != 0;
}

int pkey_private_check(const pkey* key) noexcept
{
    const pkey_method* row = key->method;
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
    const pkey_method* row = key->method;
    return row && row->public_check(key) ? 1 : 0;
}
