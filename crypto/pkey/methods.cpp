// The list of method rows: the one place that names every key type.
#include "crypto/pkey/internal.h"

// Defined by the family folders.
extern const pkey_method pkey_rsa_method, pkey_rsa_pss_method, pkey_dsa_method, pkey_dh_method,
    pkey_ec_method, pkey_ed25519_method, pkey_ed448_method, pkey_x25519_method,
    pkey_x448_method;

namespace {

const pkey_method* const methods[] = {
    &pkey_rsa_method,     &pkey_rsa_pss_method, &pkey_dsa_method,
    &pkey_dh_method,      &pkey_ec_method,      &pkey_ed25519_method,
    &pkey_ed448_method,   &pkey_x25519_method,  &pkey_x448_method,
};

}  // namespace

const pkey_method* pkey_method_of(uint32_t type) noexcept
{
    for (const pkey_method* m : methods)
        if (m->type == type)
            return m;
    return nullptr;
}

const pkey_method* pkey_method_of_algorithm(uint32_t oid) noexcept
{
    // An id of 0 must match nothing: a row with an unused second slot holding 0 would otherwise
    // claim every record without a known algorithm.
    for (const pkey_method* m : methods)
        if (oid != 0 && (m->algorithms[0] == oid || m->algorithms[1] == oid))
            return m;
    return nullptr;
}

uint32_t pkey_private_stack_of(const pkey* key) noexcept
{
    if (key && key->method)
        return key->method->private_stack;
    // With no key to ask, as after a failed load, the deepest method sets the size: depths of
    // 2000, 6000 and 4000 bytes give 6000. That may clear more than was used, but not less than a
    // row declares.
    uint32_t most = 0;
    for (const pkey_method* m : methods)
        most = m->private_stack > most ? m->private_stack : most;
    return most;
}
