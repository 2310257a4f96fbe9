// PKCS #8 PrivateKeyInfo (version 0) and OneAsymmetricKey (version 1).
#include "crypto/asn1/internal.h"

#include <string.h>

namespace {

// Tag 0 marks a public key as missing, and pkcs8_is_complete looks for it.
constexpr der_field absent{nullptr, 0, 0};

// Where key keeps the public key that [1] carries; null for the kinds whose
// privateKey holds it.
template <class Record>
auto public_field(Record* key, asn1_key_kind kind) noexcept -> decltype(&key->key.dh.y)
{
    // An EC public key sits in the inner ECPrivateKey and an RSA one is part of the private key
    // structure, so neither has a field for [1].
    switch (kind) {
    case ASN1_KEY_RAW:
        return &key->key.raw.public_key;
    case ASN1_KEY_DSA:
        return &key->key.dsa.y;
    case ASN1_KEY_DH:
        return &key->key.dh.y;
    case ASN1_KEY_EC:
    case ASN1_KEY_RSA:
        break;
    }
    return nullptr;
}

void read_ec_inner(der_reader* r, asn1_ec_private_key* ec)
{
    der_expect(r, DER_SEQUENCE);
    der_expect_version(r, ASN1_EC_PRIVATE_KEY_VERSION);
    ec->private_key = der_expect_field(r, DER_OCTET_STRING);
    // The algorithm parameters are read before this and may already have named the curve. If they
    // gave none, [0] must supply it; if they did, [0] may be missing but has to agree when
    // present.
    if (ec->curve == OID_NONE) {
        if (!der_optional(r, der_context(0)))
            der_fail(ASN1_ERR_UNSUPPORTED_FORM);
        ec->curve = der_expect_oid(r);
        der_leave(r);
    } else if (der_optional(r, der_context(0))) {
        if (der_expect_oid(r) != ec->curve)
            der_fail(ASN1_ERR_UNSUPPORTED_FORM);
        der_leave(r);
    }
    // The public key is read from inside this structure, which is why public_field returns null
    // for EC keys.
    asn1_ec_public_key_read(r, &ec->public_key);
    der_leave(r);
}

void read_private_key(der_reader* r, pkcs8_record* out, const asn1_key_algorithm* alg)
{
    // privateKey is an OCTET STRING whose contents are themselves DER, so the reader steps inside
    // it and parses on.
    der_expect(r, DER_OCTET_STRING);
    der_enter_octet_string(r);
    // An unknown algorithm passes only with an empty privateKey.
    if (alg != nullptr) {
        switch (alg->kind) {
        case ASN1_KEY_RAW:
            // Raw keys are wrapped twice: for a 32-byte X25519 key the bytes start 04 22 04 20,
            // and the inner string is the one kept.
            out->key.raw.private_key = der_expect_field(r, DER_OCTET_STRING);
            break;
        case ASN1_KEY_EC:
            read_ec_inner(r, &out->key.ec);
            break;
        case ASN1_KEY_DSA:
            out->key.dsa.x = der_expect_field(r, DER_INTEGER);
            break;
        case ASN1_KEY_DH:
            out->key.dh.x = der_expect_field(r, DER_INTEGER);
            break;
        case ASN1_KEY_RSA:
            asn1_rsa_private_key_read(r, &out->key.rsa);
            break;
        }
    }
    // Leaving requires the contents to be used up, which is what turns away a non-empty privateKey
    // of an unknown algorithm.
    der_leave(r);
}

void read_public_key(der_reader* r, pkcs8_record* out, const asn1_key_algorithm* alg)
{
    der_field* pub = alg != nullptr ? public_field(out, alg->kind) : nullptr;
    // Version 0 has no publicKey, so nothing is read and the field is marked missing.
    if (out->version == 0) {
        if (pub != nullptr)
            *pub = absent;
        return;
    }
    // Version 1 makes [1] mandatory, even for kinds that do not keep it.
    der_expect_implicit(r, der_context_primitive(1), DER_BIT_STRING);
    if (pub == nullptr) {
        // Nothing of [1] is kept: the record is the PrivateKeyInfo it
        // encodes as (RFC 5958: version 1 exactly when publicKey is there).
        out->version = 0;
        return;
    }
    // The first octet of a BIT STRING counts its unused bits, so a key needs at least one octet
    // after it.
    if (r->cur_length < 2)
        der_fail(ASN1_ERR_FORMAT);
    // For a raw key the octets after the count are the key itself: 33 octets of contents give a
    // 32-byte key. The field refers to the reader's bytes without copying them.
    if (alg->kind == ASN1_KEY_RAW) {
        *pub = der_field{r->cur_data + 1, r->cur_length - 1, DER_OCTET_STRING};
        return;
    }
    // DSA and DH public values are an INTEGER encoded inside the BIT STRING.
    der_enter_bits(r);
    *pub = der_expect_field(r, DER_INTEGER);
    der_leave(r);
}

}  // namespace

bool pkcs8_decode_cb(pkcs8_record* out, const uint8_t* data, size_t length, asn1_log_fn log,
                     void* user) noexcept
{
    // The read order below matters: the algorithm selects how parameters and privateKey are
    // parsed, the parameters supply the EC curve that read_ec_inner checks, and the version
    // decides whether [1] is expected.
    memset(out, 0, sizeof *out);
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        out->version = der_expect_version(r, ASN1_PKCS8_VERSIONS);
        der_expect(r, DER_SEQUENCE);
        // The record keeps the row's own OID, so a key that came in as OID_DSA is written back as
        // OID_ID_DSA.
        out->algorithm = asn1_algorithm_alias(der_expect_oid(r));
        const asn1_key_algorithm* alg = asn1_key_algorithm_of(out->algorithm);
        // The defaults go in before the parameters are read, so pss has defined values for other
        // algorithms as well.
        asn1_pss_params_default(&out->pss);
        asn1_key_params_read(r, alg, asn1_key_params_of(out, alg), ASN1_EC_PARAMS_NO_IMPLICIT_CA);
        der_leave(r);
        read_private_key(r, out, alg);
        if (der_optional(r, der_context(0))) {
            // Attributes: one is taken and ignored.
            der_skip(r);
            der_leave(r);
        }
        read_public_key(r, out, alg);
        der_leave(r);
    });
}

bool pkcs8_decode(pkcs8_record* out, const uint8_t* data, size_t length) noexcept
{
    return pkcs8_decode_cb(out, data, length, nullptr, nullptr);
}

bool pkcs8_is_complete(const pkcs8_record* key) noexcept
{
    const asn1_key_algorithm* alg = asn1_key_algorithm_of(key->algorithm);
    // An unknown algorithm can be decoded but not encoded, since no row says how its parts are
    // written.
    if (key->version > 1 || alg == nullptr)
        return false;
    const der_field* pub = public_field(key, alg->kind);
    // A version-1 record must have its public key when its kind has a field for one. Kinds without
    // a field pass, because pkcs8_encode writes them as version 0.
    return asn1_key_params_complete(alg, asn1_key_params_of(key, alg)) &&
           (key->version == 0 || pub == nullptr || pub->tag != 0);
}

namespace {

constexpr der_write_fn rsa_writer = der_writer_of<asn1_rsa_private_key, asn1_rsa_private_key_encode>;
constexpr der_write_fn ec_writer = der_writer_of<asn1_ec_private_key, pkcs8_ec_private_key_encode>;

}  // namespace

uint32_t pkcs8_encode(uint8_t* dest, const pkcs8_record* key) noexcept
{
    // This check also guarantees that the row looked up next is not null.
    if (!pkcs8_is_complete(key))
        return 0;
    const asn1_key_algorithm* alg = asn1_key_algorithm_of(key->algorithm);

    // It has to start zeroed, because asn1_algorithm_id tests the callback pointer to decide what
    // the parameters node is.
    asn1_algorithm_nodes alg_id{};
    asn1_algorithm_id(&alg_id, alg, asn1_key_params_of(key, alg));

    // privateKey: an OCTET STRING around the algorithm's structure.
    der_node inner{};
    // Declared outside the switch because inner keeps its address until the tree is written.
    der_callback inner_cb{};
    switch (alg->kind) {
    case ASN1_KEY_RAW:
        inner = der_node_primitive(DER_OCTET_STRING, key->key.raw.private_key.data,
                                   key->key.raw.private_key.length);
        break;
    case ASN1_KEY_EC:
        // EC and RSA keys are whole structures with encoders of their own, so a callback writes
        // them in place; the other kinds are a single element.
        inner_cb = {ec_writer, &key->key.ec};
        inner = der_node_callback(&inner_cb);
        break;
    case ASN1_KEY_DSA:
        inner = der_node_magnitude(key->key.dsa.x);
        break;
    case ASN1_KEY_DH:
        inner = der_node_magnitude(key->key.dh.x);
        break;
    case ASN1_KEY_RSA:
        inner_cb = {rsa_writer, &key->key.rsa};
        inner = der_node_callback(&inner_cb);
        break;
    }
    der_node* inner_parts[] = {&inner, nullptr};
    der_node private_key = der_node_constructed(DER_OCTET_STRING, inner_parts);

    // [1] publicKey of OneAsymmetricKey, and version 1 exactly with it: a
    // version-1 record of a kind with no place for [1] writes version 0.
    const der_field* public_key = key->version != 0 ? public_field(key, alg->kind) : nullptr;
    uint8_t version = public_key != nullptr ? 1 : 0;
    der_node version_node = der_node_primitive(DER_INTEGER, &version, 1);
    der_node pub_value{};
    der_node* pub_parts[] = {&pub_value, nullptr};
    der_node pub{};
    if (public_key != nullptr && alg->kind == ASN1_KEY_RAW) {
        // The data lacks the unused-bits octet that read_public_key dropped, so the node is marked
        // DER_BITS.
        pub = {DER_PRIMITIVE | DER_BITS, der_context_primitive(1), public_key->data,
               public_key->length};
    } else if (public_key != nullptr) {
        // DSA and DH wrap the value as an INTEGER within the bits, matching what read_public_key
        // expects.
        pub_value = der_node_magnitude(*public_key);
        pub = der_node_constructed(der_context_primitive(1), pub_parts, DER_BITS);
    }
    // Attributes met while decoding are not kept, so no [0] is written. A null in the publicKey
    // slot ends the list there.
    der_node* parts[] = {&version_node, &alg_id.seq, &private_key,
                         public_key != nullptr ? &pub : nullptr, nullptr};
    der_node seq = der_node_constructed(DER_SEQUENCE, parts);
    return der_write_tree(dest, &seq);
}

byte_buffer* pkcs8_to_der(const pkcs8_record* key) noexcept
{
    return asn1_output_der(der_writer_of<pkcs8_record, pkcs8_encode>, key);
}

char* pkcs8_to_pem(const pkcs8_record* key, size_t* out_length) noexcept
{
    return asn1_output_pem(der_writer_of<pkcs8_record, pkcs8_encode>, key, PEM_PRIVATE_KEY,
                           out_length);
}
