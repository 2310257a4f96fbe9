// PKCS #8 PrivateKeyInfo (version 0) and OneAsymmetricKey (version 1).
#include "crypto/asn1/internal.h"

#include <string.h>

namespace {

constexpr der_field absent{nullptr, 0, 0};

bool is_dsa_or_dh(oid_id alg) noexcept
{
    return alg == OID_ID_DSA || alg == OID_DHPUBLICNUMBER || alg == OID_DH_KEY_AGREEMENT;
}

void read_parameters(der_reader* r, pkcs8_record* out)
{
    switch (out->algorithm) {
    case OID_RSA_ENCRYPTION:
        der_optional(r, DER_NULL);
        break;
    case OID_ID_DSA: {
        asn1_dsa_params params;
        asn1_dsa_params_read(r, &params);
        out->key.dsa.p = params.p;
        out->key.dsa.q = params.q;
        out->key.dsa.g = params.g;
        break;
    }
    case OID_DHPUBLICNUMBER:
        asn1_x942_dh_params_read(r, &out->key.dh.params);
        break;
    case OID_DH_KEY_AGREEMENT:
        asn1_pkcs3_dh_params_read(r, &out->key.dh.params);
        break;
    case OID_ID_EC_PUBLIC_KEY:
        // A NULL (implicitCA) is not even among the accepted types here.
        out->key.ec.curve = asn1_ec_curve_read(r, 0x10040);
        break;
    case OID_ID_RSASSA_PSS:
        asn1_pss_params_read(r, &out->pss);
        break;
    default:
        if (!asn1_is_raw_key(out->algorithm))
            der_skip_optional(r);
        break;
    }
}

void read_ec_inner(der_reader* r, asn1_ec_private_key* ec)
{
    der_expect(r, DER_SEQUENCE);
    der_expect_version(r, 0x2);
    ec->private_key = der_expect_field(r, DER_OCTET_STRING);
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
    asn1_ec_public_key_read(r, &ec->public_key);
    der_leave(r);
}

void read_private_key(der_reader* r, pkcs8_record* out)
{
    der_expect(r, DER_OCTET_STRING);
    der_enter_octet_string(r);
    switch (out->algorithm) {
    case OID_ID_EC_PUBLIC_KEY:
        read_ec_inner(r, &out->key.ec);
        break;
    case OID_DHPUBLICNUMBER:
    case OID_DH_KEY_AGREEMENT:
        out->key.dh.x = der_expect_field(r, DER_INTEGER);
        break;
    case OID_ID_DSA:
        out->key.dsa.x = der_expect_field(r, DER_INTEGER);
        break;
    case OID_RSA_ENCRYPTION:
    case OID_ID_RSASSA_PSS:
        asn1_rsa_private_key_read(r, &out->key.rsa);
        break;
    default:
        if (asn1_is_raw_key(out->algorithm))
            out->key.raw.private_key = der_expect_field(r, DER_OCTET_STRING);
        break;
    }
    // An unknown algorithm passes only with an empty privateKey.
    der_leave(r);
}

der_field* public_field(pkcs8_record* out) noexcept
{
    if (asn1_is_raw_key(out->algorithm))
        return &out->key.raw.public_key;
    if (out->algorithm == OID_ID_DSA)
        return &out->key.dsa.y;
    if (out->algorithm == OID_DHPUBLICNUMBER || out->algorithm == OID_DH_KEY_AGREEMENT)
        return &out->key.dh.y;
    return nullptr;
}

void read_public_key(der_reader* r, pkcs8_record* out)
{
    der_field* pub = public_field(out);
    if (out->version == 0) {
        if (pub != nullptr)
            *pub = absent;
        return;
    }
    der_expect_implicit(r, der_context_primitive(1), DER_BIT_STRING);
    if (pub == nullptr)
        return;
    if (r->cur_length < 2)
        der_fail(ASN1_ERR_FORMAT);
    if (asn1_is_raw_key(out->algorithm)) {
        *pub = der_field{r->cur_data + 1, r->cur_length - 1, DER_OCTET_STRING};
        return;
    }
    der_enter_bits(r);
    *pub = der_expect_field(r, DER_INTEGER);
    der_leave(r);
}

}  // namespace

bool pkcs8_decode_cb(pkcs8_record* out, const uint8_t* data, size_t length, asn1_log_fn log,
                     void* user) noexcept
{
    memset(out, 0, sizeof *out);
    return der_decode_entry(data, length, log, user, [out](der_reader* r) {
        der_expect(r, DER_SEQUENCE);
        out->version = der_expect_version(r, 0x3);
        der_expect(r, DER_SEQUENCE);
        out->algorithm = asn1_algorithm_alias(der_expect_oid(r));
        asn1_pss_params_default(&out->pss);
        read_parameters(r, out);
        der_leave(r);
        read_private_key(r, out);
        if (der_optional(r, der_context(0))) {
            // Attributes: one is taken and ignored.
            der_skip(r);
            der_leave(r);
        }
        read_public_key(r, out);
        der_leave(r);
    });
}

bool pkcs8_decode(pkcs8_record* out, const uint8_t* data, size_t length) noexcept
{
    return pkcs8_decode_cb(out, data, length, nullptr, nullptr);
}

bool pkcs8_is_complete(const pkcs8_record* key) noexcept
{
    if (key->version > 1)
        return false;
    bool v0 = key->version == 0;
    switch (key->algorithm) {
    case OID_ID_X448:
    case OID_ID_X25519:
    case OID_ID_ED25519:
    case OID_ID_ED448:
        return v0 || key->key.raw.public_key.tag != 0;
    case OID_ID_EC_PUBLIC_KEY:
        return oid_entry_by_id(key->key.ec.curve) != nullptr;
    case OID_DHPUBLICNUMBER:
        return key->key.dh.params.q.tag != 0 && (v0 || key->key.dh.y.tag != 0);
    case OID_DH_KEY_AGREEMENT:
        return v0 || key->key.dh.y.tag != 0;
    case OID_ID_DSA:
        return v0 || key->key.dsa.y.tag != 0;
    case OID_RSA_ENCRYPTION:
        return true;
    case OID_ID_RSASSA_PSS:
        return oid_entry_by_id(key->pss.hash) != nullptr &&
               oid_entry_by_id(key->pss.mgf1_hash) != nullptr && key->pss.trailer == 0xBC;
    default:
        return false;
    }
}

namespace {

constexpr der_write_fn rsa_writer = der_writer_of<asn1_rsa_private_key, asn1_rsa_private_key_encode>;
constexpr der_write_fn ec_writer = der_writer_of<asn1_ec_private_key, pkcs8_ec_private_key_encode>;

}  // namespace

uint32_t pkcs8_encode(uint8_t* dest, const pkcs8_record* key) noexcept
{
    if (!pkcs8_is_complete(key))
        return 0;
    oid_id alg = key->algorithm;
    uint8_t version = uint8_t(key->version);
    der_node version_node = der_node_primitive(DER_INTEGER, &version, 1);

    asn1_dsa_params dsa_params{key->key.dsa.p, key->key.dsa.q, key->key.dsa.g};
    asn1_algorithm_nodes alg_id{};
    asn1_algorithm_id(&alg_id, alg, alg == OID_ID_EC_PUBLIC_KEY ? key->key.ec.curve : 0, &key->pss,
                      alg == OID_ID_DSA ? static_cast<const void*>(&dsa_params) : &key->key.dh.params);

    // privateKey: an OCTET STRING around the algorithm's structure.
    der_node inner{};
    der_callback inner_cb{};
    switch (alg) {
    case OID_ID_EC_PUBLIC_KEY:
        inner_cb = {ec_writer, &key->key.ec};
        inner = der_node_callback(&inner_cb);
        break;
    case OID_ID_DSA:
        inner = der_node_magnitude(key->key.dsa.x);
        break;
    case OID_DHPUBLICNUMBER:
    case OID_DH_KEY_AGREEMENT:
        inner = der_node_magnitude(key->key.dh.x);
        break;
    case OID_RSA_ENCRYPTION:
    case OID_ID_RSASSA_PSS:
        inner_cb = {rsa_writer, &key->key.rsa};
        inner = der_node_callback(&inner_cb);
        break;
    default:
        inner = der_node_primitive(DER_OCTET_STRING, key->key.raw.private_key.data,
                                   key->key.raw.private_key.length);
        break;
    }
    der_node* inner_parts[] = {&inner, nullptr};
    der_node private_key = der_node_constructed(DER_OCTET_STRING, inner_parts);

    // [1] publicKey of OneAsymmetricKey.
    der_node pub_value{};
    der_node* pub_parts[] = {&pub_value, nullptr};
    der_node pub{};
    bool has_pub = key->version != 0 && (asn1_is_raw_key(alg) || is_dsa_or_dh(alg));
    if (asn1_is_raw_key(alg)) {
        pub = {DER_PRIMITIVE | DER_BITS, der_context_primitive(1), key->key.raw.public_key.data,
               key->key.raw.public_key.length};
    } else if (has_pub) {
        pub_value = der_node_magnitude(alg == OID_ID_DSA ? key->key.dsa.y : key->key.dh.y);
        pub = der_node_constructed(der_context_primitive(1), pub_parts, DER_BITS);
    }
    der_node* parts[] = {&version_node, &alg_id.seq, &private_key, has_pub ? &pub : nullptr, nullptr};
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
