// Shared by the EC fuzz targets: the curves they pick from the input, the
// library's context of each, and a second context of the same curve built
// by the generic prime or binary engine, against which the specialised
// curves are compared.
#pragma once

#include "crypto/asn1/asn1.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/pkey/ec/internal.h"
#include "fuzz/fuzz_input.h"

#include <stdint.h>

namespace ec_fuzz {

// Every implementation the library has, with the generic engines on curves
// of several shapes. fuzz/seeds/make_seeds.sh names curves by their index
// here: add rows at the end.
inline constexpr uint32_t curve_ids[] = {
    OID_SECP192K1,  // generic prime engine, a = 0
    OID_PRIME239V1,  // generic prime engine, a = -3
    OID_SECP128R2,  // generic prime engine, cofactor 4
    OID_SECP224R1,
    OID_PRIME256V1,
    OID_SECP384R1,
    OID_SECP521R1,
    OID_SM2,
    OID_SECP256K1,
    OID_BRAINPOOL_P256R1,
    OID_BRAINPOOL_P256T1,
    OID_BRAINPOOL_P384R1,
    OID_BRAINPOOL_P384T1,
    OID_BRAINPOOL_P512R1,
    OID_BRAINPOOL_P512T1,
    OID_SECT163R2,  // generic binary engine, cofactor 2
    OID_SECT283K1,  // generic binary engine, Koblitz, cofactor 4
    OID_C2PNB176W1,  // generic binary engine, even degree, cofactor 65390
    OID_SECT233R1,
    OID_SECT233K1,
};
inline constexpr uint32_t curve_count = sizeof curve_ids / sizeof curve_ids[0];

struct curve {
    const ec_curve_record* record;
    const ec_context* library;    // the context keys on the curve use
    const ec_context* reference;  // the generic engine's own context
    const uint8_t* oid;           // contents octets of the curve's OID
    uint32_t oid_length;
    bool prime;
};

// The curve of an input's selector byte; contexts are built on first use.
inline const curve& pick(uint8_t selector)
{
    static curve table[curve_count];
    curve& c = table[selector % curve_count];
    if (!c.record) {
        const uint32_t id = curve_ids[selector % curve_count];
        c.record = ec_curve_by_id(id);
        fuzz_input::check(c.record != nullptr);
        c.prime = c.record->field_type == EC_FIELD_PRIME;
        c.library = ec_context_for_key(c.record);
        c.reference = c.prime ? ec_prime_context_new(c.record, &ec_methods_prime)
                              : ec_binary_context_new(c.record, &ec_methods_binary);
        const oid_entry* e = oid_entry_by_id(oid_id(id));
        fuzz_input::check(c.library && c.reference && e);
        c.oid = e->contents;
        c.oid_length = e->length;
    }
    return c;
}

// on_curve: the reference engine's own test of y^2 = x^3 + ax + b (or
// y^2 + xy = x^3 + ax^2 + b) on an affine point.
inline bool on_curve(const curve& c, const mp_limb* point)
{
    return c.prime ? ecp_point_on_curve(point, ec_descriptor(c.reference))
                   : ec2m_point_on_curve(point, ec_binary_curve(c.reference));
}

}  // namespace ec_fuzz
