// EC keys behind handles: wrappers, signing, the component
// exports and imports and the curve names.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/dss.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec_internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

pkey* pkey_ec_private_wrap(ec_private_key* key) noexcept
{
    if (!key)
        return nullptr;
    return &pkey_full_handle(key, PKEY_EC, key, key->size)->head;
}

pkey* pkey_ec_public_wrap(ec_public_key* key) noexcept
{
    if (!key)
        return nullptr;
    return pkey_public_handle(key, PKEY_EC);
}

pkey* pkey_ec_public_from_private(const pkey* key) noexcept
{
    return pkey_ec_public_wrap(
        ec_public_copy(static_cast<const ec_public_key*>(key->object), PKEY_PUBLIC_ROOM));
}

// ---------------------------------------------------------------------------
// Signatures
// ---------------------------------------------------------------------------

namespace {

bool ec_signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
               uint32_t mode, const void* key) noexcept
{
    return ecdsa_sign(r, s, hash, data, length, mode, static_cast<const ec_private_key*>(key));
}
bool ec_digest_signer(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
                      uint32_t mode, const void* key) noexcept
{
    return ecdsa_sign_digest(r, s, hash, static_cast<const uint8_t*>(data), length, mode,
                             static_cast<const ec_private_key*>(key));
}
bool ec_verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                 uint32_t length, const void* key) noexcept
{
    return ecdsa_verify(r, s, hash, data, length, static_cast<const ec_public_key*>(key));
}
bool ec_digest_verifier(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                        uint32_t length, const void* key) noexcept
{
    return ecdsa_verify_digest(r, s, hash, static_cast<const uint8_t*>(data), length,
                               static_cast<const ec_public_key*>(key));
}

uint32_t order_length(const pkey* key) noexcept
{
    return dss_order_length(
        ec_curve_order_bits(static_cast<const ec_public_key*>(key->object)->curve));
}

}  // namespace

byte_buffer* pkey_ec_sign(const pkey* key, int32_t hash, const void* data, uint32_t length,
                          int digest, uint32_t flags) noexcept
{
    return pkey_dss_sign(key->object, hash, data, length, order_length(key),
                         digest ? ec_digest_signer : ec_signer, flags);
}

bool pkey_ec_verify(const pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                    const void* signature, uint32_t signature_length, uint32_t flags) noexcept
{
    return pkey_dss_verify(key->object, hash, data, length, signature, signature_length,
                           order_length(key), digest ? ec_digest_verifier : ec_verifier, flags);
}

// ---------------------------------------------------------------------------
// Components and names
// ---------------------------------------------------------------------------

ec_public_components* pkey_ec_public_components(const pkey* key, uint32_t form) noexcept
{
    if (key->type != PKEY_EC) {
        errno = EINVAL;
        return nullptr;
    }
    return ec_public_export_new(static_cast<const ec_public_key*>(key->object), form);
}

pkey* pkey_ec_public_from_components(const ec_public_components* c, bool check) noexcept
{
    return pkey_ec_public_wrap(ec_public_from_bytes(c, check, PKEY_PUBLIC_ROOM));
}

namespace {

void skip_zeros(const uint8_t** v, uint32_t* length) noexcept
{
    while (*length > 0 && **v == 0) {
        ++*v;
        --*length;
    }
}

ec_point_xy* point_split(const pkey* key, bool trimmed) noexcept
{
    if (key->type != PKEY_EC) {
        errno = EINVAL;
        return nullptr;
    }
    const auto* ec = static_cast<const ec_public_key*>(key->object);
    const uint32_t l = (ec_curve_field_bits(ec->curve) + 7) / 8;
    uint8_t area[16 + 1 + 2 * EC_MAX_BYTES];
    ec_public_components c;
    (void)ec_public_export(&c, area, ec, 1);
    const uint8_t* x = c.point + 1;
    const uint8_t* y = x + l;
    uint32_t xl = l, yl = l;
    if (trimmed) {
        skip_zeros(&x, &xl);
        skip_zeros(&y, &yl);
    }
    auto* out = static_cast<ec_point_xy*>(malloc(sizeof(ec_point_xy) + c.oid_length + xl + yl));
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* p = reinterpret_cast<uint8_t*>(out + 1);
    memcpy(p, c.curve_oid, c.oid_length);
    memcpy(p + c.oid_length, x, xl);
    memcpy(p + c.oid_length + xl, y, yl);
    *out = {p, p + c.oid_length, p + c.oid_length + xl, c.oid_length, xl, yl};
    return out;
}

}  // namespace

ec_point_xy* pkey_ec_point_xy_trimmed(const pkey* key) noexcept { return point_split(key, true); }
ec_point_xy* pkey_ec_point_xy_full(const pkey* key) noexcept { return point_split(key, false); }

pkey* pkey_ec_public_from_xy(const ec_point_xy* xy, bool check) noexcept
{
    const ec_curve_record* curve = ec_curve_by_id(oid_lookup(xy->curve_oid, xy->oid_length));
    if (!curve)
        return nullptr;
    const uint32_t l = (ec_curve_field_bits(curve) + 7) / 8;
    const uint8_t* x = xy->x;
    const uint8_t* y = xy->y;
    uint32_t xl = xy->x_length, yl = xy->y_length;
    skip_zeros(&x, &xl);
    skip_zeros(&y, &yl);
    if (xl > l || yl > l) {
        errno = EINVAL;
        return nullptr;
    }
    uint8_t point[1 + 2 * EC_MAX_BYTES] = {0x04};
    memcpy(point + 1 + (l - xl), x, xl);
    memcpy(point + 1 + l + (l - yl), y, yl);
    ec_public_components c{xy->curve_oid, point, xy->oid_length, 1 + 2 * l};
    return pkey_ec_public_from_components(&c, check);
}

const char* pkey_nist_curve_name(const uint8_t* oid, uint32_t length) noexcept
{
    static const struct {
        uint32_t id;
        const char* name;
    } names[] = {
        {OID_PRIME192V1, "P-192"}, {OID_SECP224R1, "P-224"}, {OID_PRIME256V1, "P-256"},
        {OID_SECP384R1, "P-384"},  {OID_SECP521R1, "P-521"}, {OID_SECT163K1, "K-163"},
        {OID_SECT233K1, "K-233"},  {OID_SECT283K1, "K-283"}, {OID_SECT409K1, "K-409"},
        {OID_SECT571K1, "K-571"},  {OID_SECT163R2, "B-163"}, {OID_SECT233R1, "B-233"},
        {OID_SECT283R1, "B-283"},  {OID_SECT409R1, "B-409"}, {OID_SECT571R1, "B-571"},
    };
    const uint32_t id = oid_lookup(oid, length);
    for (const auto& n : names)
        if (id != 0 && n.id == id)
            return n.name;
    return nullptr;
}

namespace {

// The curves that the key layer reports and generates on, by pkey_curve.
const struct {
    uint32_t id;
    pkey_curve curve;
} named_curves[] = {
    {OID_PRIME192V1, PKEY_CURVE_PRIME192V1},
    {OID_SECP224R1, PKEY_CURVE_SECP224R1},
    {OID_PRIME256V1, PKEY_CURVE_PRIME256V1},
    {OID_SECP384R1, PKEY_CURVE_SECP384R1},
    {OID_SECP521R1, PKEY_CURVE_SECP521R1},
    {OID_SECT233R1, PKEY_CURVE_SECT233R1},
    {OID_SECT233K1, PKEY_CURVE_SECT233K1},
    {OID_SECP256K1, PKEY_CURVE_SECP256K1},
    {OID_BRAINPOOL_P256R1, PKEY_CURVE_BRAINPOOLP256R1},
    {OID_BRAINPOOL_P384R1, PKEY_CURVE_BRAINPOOLP384R1},
    {OID_BRAINPOOL_P512R1, PKEY_CURVE_BRAINPOOLP512R1},
    {OID_SM2, PKEY_CURVE_SM2},
};

}  // namespace

uint32_t pkey_curve_oid(uint32_t curve) noexcept
{
    for (const auto& c : named_curves)
        if (c.curve == curve)
            return c.id;
    return 0;
}

pkey_curve pkey_ec_named_curve(const pkey* key) noexcept
{
    if (key->type != PKEY_EC)
        return PKEY_CURVE_OTHER;
    const uint32_t id = static_cast<const ec_public_key*>(key->object)->curve->id;
    for (const auto& c : named_curves)
        if (c.id == id)
            return c.curve;
    return PKEY_CURVE_OTHER;
}
