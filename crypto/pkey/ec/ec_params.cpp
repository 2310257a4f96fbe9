// Named-curve domain parameters apart from any key: the parameter
// operations of the EC row. Parameters are public: nothing is wiped.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"

#include <errno.h>

namespace {

// Turns DER, caller arguments or an existing EC key into a parameter object that names a curve by
// id, and answers size, equality and encoding queries from that id. The three constructors
// converge on ec_params, which looks the id up in the registry before it allocates, so later
// queries can rely on a known curve. The operation table at the end is how the generic key layer
// reaches these functions.
pkey_params* ec_params(uint32_t curve) noexcept
{
    if (!ec_curve_by_id(curve))
        return pkey_fail<pkey_params>(EINVAL);
    pkey_params* p = pkey_params_new(PKEY_EC);
    if (p)
        p->curve = curve;
    return p;
}

pkey_params* ec_decode(const uint8_t* der, uint32_t length, bool) noexcept
{
    oid_id curve = 0;
    if (!asn1_ec_params_decode(&curve, der, length))
        return pkey_fail<pkey_params>(EINVAL);
    return ec_params(curve);
}
pkey_params* ec_create(const void* args) noexcept
{
    const auto* ec = static_cast<const pkey_params_ec_args*>(args);
    // Exactly one of curve and oid must be nonzero: with both zero or both set the two tests agree
    // and the call gives EINVAL.
    if ((ec->curve == 0) == (ec->oid == 0))
        return pkey_fail<pkey_params>(EINVAL);
    return ec_params(ec->oid ? ec->oid : pkey_curve_oid(ec->curve));
}
pkey_params* ec_of_key(const pkey* key) noexcept
{
    // The curve of an EC key is always a registry curve.
    return ec_params(static_cast<const ec_public_key*>(key->object)->curve->id);
}
uint32_t ec_bits(const pkey_params* p) noexcept
{
    // The lookup result needs no null test because ec_params stores an id only after finding it.
    return ec_curve_field_bits(ec_curve_by_id(p->curve));
}
bool ec_check(const pkey_params*) noexcept { return true; }
bool ec_equal(const pkey_params* a, const pkey_params* b) noexcept { return a->curve == b->curve; }
byte_buffer* ec_to_der(const pkey_params* p) noexcept { return asn1_ec_params_to_der(p->curve); }
char* ec_to_pem(const pkey_params* p, size_t* length) noexcept
{
    return asn1_ec_params_to_pem(p->curve, length);
}

}  // namespace

extern const pkey_params_ops pkey_ec_params_ops = {
    .decode = ec_decode,
    .create = ec_create,
    .of_key = ec_of_key,
    .bits = ec_bits,
    .check = ec_check,
    .equal = ec_equal,
    .to_der = ec_to_der,
    .to_pem = ec_to_pem,
    .dh_private_bits = nullptr,
    .release = nullptr,
};
