// Key validation through the algorithm's own checks; RSA-PSS keys also
// meet the size rule of their parameters. Types whose key records come
// with later modules fail with ENOTSUP.
#include "crypto/pkey/internal.h"

#include <errno.h>

namespace {

int check_by_type(const pkey* key, bool (*rsa_check)(const rsa_key*) noexcept) noexcept
{
    switch (key->type) {
    case PKEY_RSA:
        return rsa_check(static_cast<const rsa_key*>(key->object)) ? 1 : 0;
    case PKEY_RSA_PSS: {
        const auto* rsa = static_cast<const rsa_key*>(key->object);
        if (!rsa_check(rsa))
            return 0;
        if (!pss_size_rule(&pkey_full_of(key)->pss, rsa->n.bits)) {
            errno = EINVAL;
            return 0;
        }
        return 1;
    }
    case PKEY_DSA:
    case PKEY_DH:
    case PKEY_EC:
    case PKEY_ED25519:
    case PKEY_ED448:
    case PKEY_X25519:
    case PKEY_X448:
        errno = ENOTSUP;  // their checks come with their modules
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int pkey_private_check(const pkey* key) noexcept { return check_by_type(key, rsa_private_check); }

int pkey_public_check(const pkey* key) noexcept { return check_by_type(key, rsa_public_check); }
