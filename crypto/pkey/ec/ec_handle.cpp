// EC keys behind handles: the method row, wrappers, loading and encoding
// records, signing, agreement, generation, comparison, the component
// exports and imports and the curve names.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/dss_internal.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/pkey/ec/named_curves_internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// A null key passes straight through, so constructor calls can be nested in this one and their
// errno still reaches the caller. The keys wrapped here are built with PKEY_FULL_ROOM spare bytes
// in front, public ones with PKEY_PUBLIC_ROOM.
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

// Reads the private key as an ec_public_key, which works as long as both types keep curve and
// point in the same place. The scalar is not copied, and a failed copy gives a null that the
// wrapper passes on.
pkey* pkey_ec_public_from_private(const pkey* key) noexcept
{
    return pkey_ec_public_wrap(
        ec_public_copy(static_cast<const ec_public_key*>(key->object), PKEY_PUBLIC_ROOM));
}

// ---------------------------------------------------------------------------
// Signatures
// ---------------------------------------------------------------------------

namespace {

// Adapter to dss_sign_fn: the framing code hands key->object through as a void pointer, and the
// cast here restores its type.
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
// Reads the key as public, so a handle that holds a private key can verify too, given the shared
// front of both types.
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

// Rounded up to whole octets: 521 bits give (521 + 7) / 8 = 66, so a raw signature on such a curve
// is 132 bytes. The order sets this size, not the field, and the two can differ.
uint32_t order_length(const pkey* key) noexcept
{
    return dss_order_length(
        ec_curve_order_bits(static_cast<const ec_public_key*>(key->object)->curve));
}

}  // namespace

// A non-zero digest selects the signer that takes data as an already computed digest. The key must
// hold a private object, since the signers cast it unchecked.
byte_buffer* pkey_ec_sign(pkey* key, int32_t hash, const void* data, uint32_t length,
                          int digest, uint32_t flags, va_list) noexcept
{
    return pkey_dss_sign(key->object, hash, data, length, order_length(key),
                         digest ? ec_digest_signer : ec_signer, flags);
}

bool pkey_ec_verify(pkey* key, int32_t hash, const void* data, uint32_t length, int digest,
                    const void* signature, uint32_t signature_length, uint32_t flags,
                    va_list) noexcept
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

// A value of all zeros ends with length 0 and the pointer one past its end, so it must not be read
// then.
void skip_zeros(const uint8_t** v, uint32_t* length) noexcept
{
    while (*length > 0 && **v == 0) {
        ++*v;
        --*length;
    }
}

// Exports the point uncompressed into a stack area, then copies OID, x and y behind an ec_point_xy
// in a single malloc block. The inner pointers refer to that block, so one free releases
// everything, and a copy of the struct must not outlive it.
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
    // Skips the form byte. With a 256-bit field l is 32, so x is at bytes 1 to 32 of the point and
    // y at 33 to 64.
    const uint8_t* x = c.point + 1;
    const uint8_t* y = x + l;
    uint32_t xl = l, yl = l;
    // Each coordinate is trimmed by itself, so the two lengths can differ, and a zero coordinate
    // gets length 0.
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

// Takes coordinates in either form that point_split produces: zeros are stripped, then each value
// is padded on the left to the field length l. The rebuilt uncompressed point is left to
// ec_public_from_bytes to check.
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
    // Bounds the unsigned l - xl and l - yl below. The stripping came first, so surplus leading
    // zeros do not cause a refusal.
    if (xl > l || yl > l) {
        errno = EINVAL;
        return nullptr;
    }
    uint8_t point[1 + 2 * EC_MAX_BYTES] = {0x04};
    // With l = 32 and xl = 31, x lands at point[2] and point[1] stays 0 from the initialiser.
    memcpy(point + 1 + (l - xl), x, xl);
    memcpy(point + 1 + l + (l - yl), y, yl);
    ec_public_components c{xy->curve_oid, point, xy->oid_length, 1 + 2 * l};
    return pkey_ec_public_from_components(&c, check);
}

const char* pkey_nist_curve_name(const uint8_t* oid, uint32_t length) noexcept
{
    const uint32_t id = oid_lookup(oid, length);
    for (const ec_nist_name& n : ec_nist_names)
        if (id != 0 && n.id == id)
            return n.name;
    return nullptr;
}

// The first matching row wins; 0 stands for no row, which ec_generate_request turns into EINVAL.
uint32_t pkey_curve_oid(uint32_t curve) noexcept
{
    for (const ec_key_curve& c : ec_key_curves)
        if (c.curve == curve)
            return c.id;
    return 0;
}

pkey_curve pkey_ec_named_curve(const pkey* key) noexcept
{
    if (key->type != PKEY_EC)
        return PKEY_CURVE_OTHER;
    const uint32_t id = static_cast<const ec_public_key*>(key->object)->curve->id;
    for (const ec_key_curve& c : ec_key_curves)
        if (c.id == id)
            return c.curve;
    return PKEY_CURVE_OTHER;
}

namespace {

// memcmp is not constant time, so keep this to public values; ec_private_mask compares scalars
// with mp_ct_eq instead.
bool limbs_equal(const mp_limb* a, const mp_limb* b, uint32_t words) noexcept
{
    return memcmp(a, b, words * sizeof(mp_limb)) == 0;
}

constexpr der_field field(const uint8_t* data, uint32_t length, uint8_t tag) noexcept
{
    return der_field{data, length, tag};
}

// The curve of an EC key: an OID of the registry that names no curve
// (rsaEncryption as the parameters) makes a key of an unknown form, EINVAL
// like any other, never the curve registry's own errno.
const oid_entry* key_curve(uint32_t id) noexcept
{
    return ec_curve_by_id(id) ? oid_entry_by_id(id) : nullptr;
}

pkey* ec_private(const pkcs8_record* rec, bool check) noexcept
{
    const asn1_ec_private_key& k = rec->key.ec;
    const oid_entry* curve = key_curve(k.curve);
    if (!curve)
        return pkey_fail(EINVAL);
    // The components borrow the record's bytes and carry no point at first; ec_private_from_bytes
    // takes a null point as not given.
    ec_private_components c{curve->contents, nullptr, curve->length, 0, k.private_key.data,
                            k.private_key.length};
    // A tag of 0 marks the optional public key as absent. One that is present gets compared with
    // [d]G later, and a mismatch refuses the whole key.
    if (k.public_key.tag != 0) {
        c.point = k.public_key.data;
        c.point_length = k.public_key.length;
    }
    return pkey_ec_private_wrap(ec_private_from_bytes(&c, check, PKEY_FULL_ROOM));
}

pkey* ec_public(const spki_record* rec, bool check) noexcept
{
    const oid_entry* curve = key_curve(rec->key.ec.curve);
    if (!curve)
        return pkey_fail(EINVAL);
    const der_field& point = rec->key.ec.point;
    // An empty point becomes null here, which ec_public_from_bytes refuses with EINVAL.
    ec_public_components c{curve->contents, point.length ? point.data : nullptr, curve->length,
                           point.length};
    return pkey_ec_public_wrap(ec_public_from_bytes(&c, check, PKEY_PUBLIC_ROOM));
}

// The record's fields point into scratch, so scratch must have room for ec_private_export_size
// octets and stay intact until the record has been encoded. The count in used covers the private
// scalar as well, which is written last.
bool ec_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                     uint32_t* used) noexcept
{
    const auto* ec = static_cast<const ec_private_key*>(key->object);
    ec_private_components c;
    *used = ec_private_export_size(ec, 1);
    ec_private_export(&c, scratch, ec, 1);
    rec->version = 0;
    rec->algorithm = OID_ID_EC_PUBLIC_KEY;
    rec->key.ec.curve = ec->curve->id;
    rec->key.ec.private_key = field(c.scalar, c.scalar_length, DER_OCTET_STRING);
    rec->key.ec.public_key = field(c.point, c.point_length, DER_OCTET_STRING);
    return true;
}

bool ec_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    const auto* ec = static_cast<const ec_public_key*>(key->object);
    ec_public_components c;
    *used = ec_public_export_size(ec, 1);
    ec_public_export(&c, scratch, ec, 1);
    rec->algorithm = OID_ID_EC_PUBLIC_KEY;
    rec->key.ec.curve = ec->curve->id;
    rec->key.ec.point = field(c.point, c.point_length, DER_OCTET_STRING);
    return true;
}

void* ec_traditional_output(int mode, const pkcs8_record* rec, uint32_t* out_length) noexcept
{
    if (mode == PKEY_OUTPUT_DER)
        return asn1_ec_private_key_to_der(&rec->key.ec);
    return pkey_pem_of(asn1_ec_private_key_to_pem, &rec->key.ec, out_length);
}

byte_buffer* ec_derive(const pkey* own, const pkey* peer, uint32_t flags) noexcept
{
    const auto* priv = static_cast<const ec_private_key*>(own->object);
    const auto* pub = static_cast<const ec_public_key*>(peer->object);
    // The shared secret has the field's length, not the order's: 32 bytes for a 256-bit field, 66
    // for 521 bits.
    byte_buffer* buf = buf_new((ec_curve_field_bits(priv->curve) + 7) / 8);
    if (!buf)
        return pkey_fail<byte_buffer>(ENOMEM);
    // Cleared first so that a value left from an earlier call cannot be reported in place of the
    // EINVAL fallback below.
    errno = 0;
    // Under pkey_derive, which clears the stack below it once.
    if (!ecdh_shared_secret_uncleared(buf->data, priv, pub,
                                      (flags & PKEY_DERIVE_RANDOMISE) != 0)) {
        // A result at infinity sets no errno of its own.
        int err = errno ? errno : EINVAL;
        buf_free(buf);
        return pkey_fail<byte_buffer>(err);
    }
    return buf;
}

pkey* ec_generate_on(const ec_curve_record* curve, const byte_span* parts, uint32_t count) noexcept
{
    return pkey_ec_private_wrap(ec_generate(curve, parts, count, PKEY_FULL_ROOM));
}

// The request pair (pkey_curve, curve OID id), exactly one non-zero.
struct curve_request {
    uint32_t curve;
    uint32_t oid;
};

pkey* ec_generate_request(uint32_t, const void* parameters, const byte_span* parts,
                          uint32_t count) noexcept
{
    if (!parameters)
        return pkey_fail(EINVAL);
    const auto* p = static_cast<const curve_request*>(parameters);
    // True when both are zero (true == true) or both are set (false == false). With curve set and
    // oid 0 it is false == true, so the request passes.
    if ((p->curve == 0) == (p->oid == 0))
        return pkey_fail(EINVAL);
    const uint32_t id = p->oid != 0 ? p->oid : pkey_curve_oid(p->curve);
    const ec_curve_record* curve = id ? ec_curve_by_id(id) : nullptr;
    if (!curve)
        return pkey_fail(EINVAL);
    return ec_generate_on(curve, parts, count);
}

pkey* ec_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    return ec_generate_on(static_cast<const ec_public_key*>(key->object)->curve, parts, count);
}

pkey* ec_generate_from_params(const pkey_params* params, const byte_span* parts,
                              uint32_t count) noexcept
{
    const ec_curve_record* curve = params->curve ? ec_curve_by_id(params->curve) : nullptr;
    return curve ? ec_generate_on(curve, parts, count) : pkey_fail(EINVAL);
}

bool ec_public_equal(const pkey* a, const pkey* b) noexcept
{
    const auto* x = static_cast<const ec_public_key*>(a->object);
    const auto* y = static_cast<const ec_public_key*>(b->object);
    // Curve records are compared by address. Equal curves also mean that both points have the same
    // number of limbs, which the comparison below relies on.
    if (x->curve != y->curve)
        return false;
    return limbs_equal(x->point, y->point, 2 * ec_context_of(x->curve)->field_words);
}

// Returns the mask of a constant-time comparison, so the caller can combine it without branching
// on the scalars. The word count comes from a's curve, so both keys must be on the same curve.
mp_limb ec_private_mask(const pkey* a, const pkey* b) noexcept
{
    const auto* x = static_cast<const ec_private_key*>(a->object);
    const auto* y = static_cast<const ec_private_key*>(b->object);
    return mp_ct_eq(x->scalar, y->scalar, ec_order_words(ec_context_of(x->curve)));
}

bool ec_private_ok(const pkey* key) noexcept
{
    return ec_private_check(static_cast<const ec_private_key*>(key->object));
}

bool ec_public_ok(const pkey* key) noexcept
{
    return ec_public_check(static_cast<const ec_public_key*>(key->object));
}

// The key size is that of the order: a 570-bit order over a 571-bit field reports 570.
uint32_t ec_bits(const pkey* key) noexcept
{
    return ec_curve_order_bits(static_cast<const ec_public_key*>(key->object)->curve);
}

// The handle is not consulted, so a public key reports the sign and derive bits as well.
uint32_t ec_usage(const pkey*) noexcept
{
    return PKEY_USAGE_SIGN | PKEY_USAGE_VERIFY | PKEY_USAGE_DERIVE;
}

// Sets the algorithm alone; the signature parameters stay as the caller passed them.
void ec_cert_algorithm(const pkey*, int32_t hash, bool plain, uint32_t* alg,
                       x509_signature_params*) noexcept
{
    *alg = pkey_cert_sigalg(hash, plain ? PKEY_SIGALG_ECDSA_PLAIN : PKEY_SIGALG_ECDSA);
}

}  // namespace

// Generic key code reaches the functions above through this row. They cast key->object without
// testing its type, so the row must be used with PKEY_EC handles alone. The extern is needed
// because a const at namespace scope otherwise has internal linkage.
extern const pkey_method pkey_ec_method = {
    .type = PKEY_EC,
    .algorithms = {OID_ID_EC_PUBLIC_KEY, 0},
    .private_from_record = ec_private,
    .public_from_record = ec_public,
    .private_fill = ec_private_fill,
    .public_fill = ec_public_fill,
    .traditional_output = ec_traditional_output,
    .sign = pkey_ec_sign,
    .verify = pkey_ec_verify,
    .derive = ec_derive,
    .generate = ec_generate_request,
    .generate_like = ec_generate_like,
    .generate_from_params = ec_generate_from_params,
    .public_from_private = pkey_ec_public_from_private,
    .public_equal = ec_public_equal,
    .private_mask = ec_private_mask,
    .private_check = ec_private_ok,
    .public_check = ec_public_ok,
    .bits = ec_bits,
    .usage = ec_usage,
    .cert_algorithm = ec_cert_algorithm,
    .params = &pkey_ec_params_ops,
    .no_hash = false,
    .private_stack = 18 * 1024,  // binary-curve agreement: 16.2 KiB, signing 15.7
};
