// RSAPublicKey, RSASSA-PSS-params, SubjectPublicKeyInfo and the key
// identifier.
#include "crypto/asn1/internal.h"

#include "crypto/hash/hash.h"

#include <stdlib.h>
#include <string.h>

// Moves RSA public keys, PSS parameters and SubjectPublicKeyInfo records between DER and structs,
// and derives a 20-byte SHA-1 identifier from a public key. Decoding passes a lambda to
// der_decode_entry, which supplies the der_reader that the read functions walk, pairing der_leave
// with each constructed element they open. The larger encoders link der_node values on the stack
// into a tree and give it to der_write_tree. Encoders return a size, with 0 for failure, and a
// null dest only measures, which x509_key_identifier relies on to size its buffer.
bool asn1_rsa_public_key_decode_cb(asn1_rsa_public_key* out, const uint8_t* data,
                                   size_t length, asn1_log_fn log, void* user) noexcept
{
    return der_decode_entry(data, length, log, user,
                            [out](der_reader* r) { der_read_integers(r, {&out->n, &out->e}); });
}

bool asn1_rsa_public_key_decode(asn1_rsa_public_key* out, const uint8_t* data,
                                size_t length) noexcept
{
    return asn1_rsa_public_key_decode_cb(out, data, length, nullptr, nullptr);
}

uint32_t asn1_rsa_public_key_encode(uint8_t* dest, const asn1_rsa_public_key* key) noexcept
{
    return der_write_integers(dest, {key->n, key->e});
}

byte_buffer* asn1_rsa_public_key_to_der(const asn1_rsa_public_key* key) noexcept
{
    return asn1_output_der(der_writer_of<asn1_rsa_public_key, asn1_rsa_public_key_encode>, key);
}

char* asn1_rsa_public_key_to_pem(const asn1_rsa_public_key* key, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<asn1_rsa_public_key, asn1_rsa_public_key_encode>, key,
                           PEM_RSA_PUBLIC_KEY, out_length);
}

// ---- RSASSA-PSS-params -------------------------------------------------------

namespace {

constexpr uint16_t pss_default_salt = 20;
constexpr uint8_t pss_trailer = 0xBC;

}  // namespace

void asn1_pss_params_default(asn1_pss_params* out) noexcept
{
    *out = asn1_pss_params{OID_ID_SHA1, OID_ID_SHA1, pss_default_salt, pss_trailer, 0};
}

// Absent parameters and an empty SEQUENCE give the same values but differ in restricted: it stays
// 0 in the first case and becomes 1 in the second.
void asn1_pss_params_read(der_reader* r, asn1_pss_params* out)
{
    // Defaults go in first because each field below is optional and is assigned only when present.
    // A SEQUENCE with just a salt of 32 still ends up with SHA-1 for both hashes.
    asn1_pss_params_default(out);
    if (!der_optional(r, DER_SEQUENCE))
        return;
    if (der_optional(r, der_context(0))) {
        der_expect(r, DER_SEQUENCE);
        out->hash = der_expect_oid(r);
        // The hash algorithm may carry a NULL parameter or none; both forms are accepted.
        der_optional(r, DER_NULL);
        // Closes the algorithm SEQUENCE, then the context tag around it. The OID and NULL are
        // primitive and need no der_leave.
        der_leave(r);
        der_leave(r);
    }
    if (der_optional(r, der_context(1))) {
        der_expect(r, DER_SEQUENCE);
        if (der_expect_oid(r) != OID_ID_MGF1)
            der_fail(ASN1_ERR_UNKNOWN_OID);
        der_expect(r, DER_SEQUENCE);
        out->mgf1_hash = der_expect_oid(r);
        der_optional(r, DER_NULL);
        // Three levels are open here: the inner hash SEQUENCE, the MGF1 SEQUENCE and the context
        // tag.
        der_leave(r);
        der_leave(r);
        der_leave(r);
    }
    if (der_optional(r, der_context(2))) {
        der_expect(r, DER_INTEGER);
        // Takes one octet, or two in big-endian order: 01 00 gives 1 << 8 | 0 = 256. Any other
        // length fails, which keeps the value within the 16-bit field.
        if (r->cur_length == 1)
            out->salt_length = r->cur_data[0];
        else if (r->cur_length == 2)
            out->salt_length = uint16_t(r->cur_data[0] << 8 | r->cur_data[1]);
        else
            der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
        der_leave(r);
    }
    if (der_optional(r, der_context(3))) {
        der_expect(r, DER_INTEGER);
        // Only the value 1 is accepted, and nothing is stored: out->trailer already holds
        // pss_trailer from the defaults.
        if (r->cur_length != 1 || r->cur_data[0] != 1)
            der_fail(ASN1_ERR_UNSUPPORTED_VALUE);
        der_leave(r);
    }
    out->restricted = 1;
    der_leave(r);
}

// Leaves out every field that equals its default, as DER demands, so all-default parameters become
// an empty SEQUENCE. The restricted flag is not consulted; a caller that wants the parameters
// absent must not call this.
uint32_t asn1_pss_params_encode(uint8_t* dest, const asn1_pss_params* params) noexcept
{
    if (oid_entry_by_id(params->hash) == nullptr || oid_entry_by_id(params->mgf1_hash) == nullptr ||
        params->trailer != pss_trailer)
        return 0;
    // Nodes refer to their children through null-terminated pointer arrays, so all these locals
    // must stay in scope until der_write_tree has run.
    der_node hash_oid = der_node_oid(params->hash);
    der_node* hash_alg_parts[] = {&hash_oid, nullptr};
    der_node hash_alg = der_node_constructed(DER_SEQUENCE, hash_alg_parts);
    der_node* hash_parts[] = {&hash_alg, nullptr};
    der_node hash = der_node_constructed(der_context(0), hash_parts);

    der_node mgf1_oid = der_node_oid(OID_ID_MGF1);
    der_node mgf1_hash_oid = der_node_oid(params->mgf1_hash);
    der_node* mgf1_hash_parts[] = {&mgf1_hash_oid, nullptr};
    der_node mgf1_hash = der_node_constructed(DER_SEQUENCE, mgf1_hash_parts);
    der_node* mgf1_alg_parts[] = {&mgf1_oid, &mgf1_hash, nullptr};
    der_node mgf1_alg = der_node_constructed(DER_SEQUENCE, mgf1_alg_parts);
    der_node* mgf1_parts[] = {&mgf1_alg, nullptr};
    der_node mgf1 = der_node_constructed(der_context(1), mgf1_parts);

    uint16_t v = params->salt_length;
    uint8_t octets[2] = {uint8_t(v >> 8), uint8_t(v)};
    // Uses the shortest form: 32 is written from octets + 1 as the single octet 20, while 300
    // needs both, 01 2C.
    der_node salt_int = v < 256 ? der_node{DER_PRIMITIVE | DER_MAGNITUDE, DER_INTEGER, octets + 1, 1}
                                : der_node{DER_PRIMITIVE | DER_MAGNITUDE, DER_INTEGER, octets, 2};
    der_node* salt_parts[] = {&salt_int, nullptr};
    der_node salt = der_node_constructed(der_context(2), salt_parts);

    // Room for three optional fields and the terminator. The trailer needs no slot, since the
    // check at the top admits only its default value.
    der_node* parts[4];
    unsigned n = 0;
    if (params->hash != OID_ID_SHA1)
        parts[n++] = &hash;
    if (params->mgf1_hash != OID_ID_SHA1)
        parts[n++] = &mgf1;
    if (v != pss_default_salt)
        parts[n++] = &salt;
    parts[n] = nullptr;
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

// ---- SubjectPublicKeyInfo ----------------------------------------------------

namespace {

// subjectPublicKey, whose first octet is known to be 0.
void read_public_key(der_reader* r, spki_record* out, asn1_key_kind kind)
{
    // Drops the leading octet. The caller has checked for at least two octets, so the length left
    // is at least 1. The field points into the reader's data and copies nothing.
    der_field bits{r->cur_data + 1, r->cur_length - 1, DER_OCTET_STRING};
    switch (kind) {
    case ASN1_KEY_RAW:
        out->key.raw.key = bits;
        break;
    case ASN1_KEY_EC:
        out->key.ec.point = bits;
        break;
    case ASN1_KEY_DSA:
    case ASN1_KEY_DH:
        // For these kinds the BIT STRING holds DER of its own, here a single INTEGER, so the
        // reader has to step inside it and back out.
        der_enter_bit_string(r);
        (kind == ASN1_KEY_DSA ? out->key.dsa.y : out->key.dh.y) = der_expect_field(r, DER_INTEGER);
        der_leave(r);
        break;
    case ASN1_KEY_RSA:
        der_enter_bit_string(r);
        der_read_integers(r, {&out->key.rsa.key.n, &out->key.rsa.key.e});
        der_leave(r);
        break;
    }
}

}  // namespace

// Expects the reader to be inside the outer SEQUENCE already; the caller opens and closes it, as
// x509_spki_decode_cb does. An algorithm without a table entry is no error at the key step: its
// BIT STRING is checked but no key field is filled, and x509_spki_is_complete later returns false
// for it.
void x509_spki_read(der_reader* r, spki_record* out)
{
    der_expect(r, DER_SEQUENCE);
    // The alias mapping comes before the lookup, so the stored algorithm is the mapped one, and
    // later lookups and encoding use it too.
    out->algorithm = asn1_algorithm_alias(der_expect_oid(r));
    const asn1_key_algorithm* alg = asn1_key_algorithm_of(out->algorithm);
    asn1_key_params_read(r, alg, asn1_key_params_of(out, alg), ASN1_EC_PARAMS_ANY);
    der_leave(r);
    der_expect(r, DER_BIT_STRING);
    // The first octet counts unused bits, so it must be 0 for a key made of whole octets, and at
    // least one key octet has to follow.
    if (r->cur_length < 2 || r->cur_data[0] != 0)
        der_fail(ASN1_ERR_FORMAT);
    if (alg != nullptr)
        read_public_key(r, out, alg->kind);
}

bool x509_spki_decode_cb(spki_record* out, const uint8_t* data, size_t length, asn1_log_fn log,
                         void* user) noexcept
{
    // x509_spki_read does not set every member, for instance with an unknown algorithm, so
    // clearing first keeps old contents from passing as decoded data.
    memset(out, 0, sizeof *out);
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        x509_spki_read(r, out);
        der_leave(r);
    });
}

bool x509_spki_decode(spki_record* out, const uint8_t* data, size_t length) noexcept
{
    return x509_spki_decode_cb(out, data, length, nullptr, nullptr);
}

// Checks the algorithm and its parameters only; the public key value is not examined.
// x509_spki_encode depends on this to rule out a null alg.
bool x509_spki_is_complete(const spki_record* key) noexcept
{
    const asn1_key_algorithm* alg = asn1_key_algorithm_of(key->algorithm);
    return alg != nullptr && asn1_key_params_complete(alg, asn1_key_params_of(key, alg));
}

namespace {

constexpr der_write_fn rsa_public_writer =
    der_writer_of<asn1_rsa_public_key, asn1_rsa_public_key_encode>;

}  // namespace

uint32_t x509_spki_encode(uint8_t* dest, const spki_record* key) noexcept
{
    if (!x509_spki_is_complete(key))
        return 0;
    const asn1_key_algorithm* alg = asn1_key_algorithm_of(key->algorithm);
    asn1_algorithm_nodes alg_id{};
    asn1_algorithm_id(&alg_id, alg, asn1_key_params_of(key, alg));

    // The BIT STRING: raw bytes, or an encoded structure behind a 00 octet.
    der_node inner{};
    der_callback inner_cb{};
    der_node bits{};
    // Stores the address of inner before the switch fills it. That works because the tree is read
    // only in der_write_tree, and it is why these locals sit outside the cases.
    der_node* bits_parts[] = {&inner, nullptr};
    switch (alg->kind) {
    case ASN1_KEY_RAW:
        bits = {DER_PRIMITIVE | DER_BITS, DER_BIT_STRING, key->key.raw.key.data, key->key.raw.key.length};
        break;
    case ASN1_KEY_EC:
        bits = {DER_PRIMITIVE | DER_BITS, DER_BIT_STRING, key->key.ec.point.data, key->key.ec.point.length};
        break;
    case ASN1_KEY_DSA:
    case ASN1_KEY_DH:
        inner = der_node_magnitude(alg->kind == ASN1_KEY_DSA ? key->key.dsa.y : key->key.dh.y);
        bits = der_node_constructed(DER_BIT_STRING, bits_parts, DER_BITS);
        break;
    case ASN1_KEY_RSA:
        // The callback runs the standalone RSA encoder, so the key inside the BIT STRING has the
        // same bytes as asn1_rsa_public_key_encode produces.
        inner_cb = {rsa_public_writer, &key->key.rsa.key};
        inner = der_node_callback(&inner_cb);
        bits = der_node_constructed(DER_BIT_STRING, bits_parts, DER_BITS);
        break;
    }
    der_node* parts[] = {&alg_id.seq, &bits, nullptr};
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

byte_buffer* x509_spki_to_der(const spki_record* key) noexcept
{
    return asn1_output_der(der_writer_of<spki_record, x509_spki_encode>, key);
}

char* x509_spki_to_pem(const spki_record* key, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<spki_record, x509_spki_encode>, key, PEM_PUBLIC_KEY,
                           out_length);
}

// ---- Key identifier ----------------------------------------------------------

bool x509_key_identifier_der(uint8_t out[20], const uint8_t* data, size_t length) noexcept
{
    // The shape scan counts in 16 bits; a longer encoding is not taken.
    der_shape shape;
    // The length test must precede the cast: 0x10005 would otherwise be scanned as 5 bytes.
    if (length > 0xFFFF || !der_scan_shape(&shape, data, uint16_t(length)) || shape.count != 2 ||
        shape.tags[0] != DER_SEQUENCE || shape.tags[1] != DER_BIT_STRING) {
        errno = EINVAL;
        return false;
    }
    const uint8_t* bits = nullptr;
    uint16_t bits_length = 0;
    der_scan_second_contents(&shape, &bits, &bits_length);
    // Without this check an empty BIT STRING would make bits_length - 1u wrap around.
    if (bits_length < 1) {
        errno = EINVAL;
        return false;
    }
    // Skips the unused-bits octet, so the digest covers the key bits alone, without the algorithm,
    // tag or length.
    sha1_digest(out, bits + 1, bits_length - 1u);
    return true;
}

// Encodes twice, once to measure and once to write, so key must not change in between. Fails with
// EINVAL when the record cannot be encoded and ENOMEM when the buffer cannot be allocated.
bool x509_key_identifier(uint8_t out[20], const spki_record* key) noexcept
{
    uint32_t size = x509_spki_encode(nullptr, key);
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    uint8_t* der = static_cast<uint8_t*>(malloc(size));
    if (der == nullptr) {
        errno = ENOMEM;
        return false;
    }
    x509_spki_encode(der, key);
    bool ok = x509_key_identifier_der(out, der, size);
    free(der);
    return ok;
}
