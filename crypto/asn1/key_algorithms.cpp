// The key algorithms of PKCS #8 and SubjectPublicKeyInfo, one row each, and
// their AlgorithmIdentifier parameters read, checked and written by form.
#include "crypto/asn1/internal.h"

#include <iterator>

// Ties each key algorithm OID to the kind of key it carries and the form of its
// AlgorithmIdentifier parameters, and lets that form steer how parameters are read, checked and
// written. A decoder first maps alternate OIDs with asn1_algorithm_alias, then finds the row with
// asn1_key_algorithm_of and passes it to asn1_key_params_read. The params pointer is untyped
// throughout, so it must address the type that the row's form casts it to. For encoding,
// asn1_key_params_complete tells whether the parameters can be written, and asn1_algorithm_id
// links the nodes of the SEQUENCE.
const asn1_key_algorithm asn1_key_algorithms[] = {
    {OID_RSA_ENCRYPTION, OID_RSA, ASN1_KEY_RSA, ASN1_PARAMS_NULL},
    {OID_ID_RSASSA_PSS, OID_NONE, ASN1_KEY_RSA, ASN1_PARAMS_PSS},
    {OID_ID_DSA, OID_DSA, ASN1_KEY_DSA, ASN1_PARAMS_DSS},
    {OID_DHPUBLICNUMBER, OID_NONE, ASN1_KEY_DH, ASN1_PARAMS_X942},
    {OID_DH_KEY_AGREEMENT, OID_NONE, ASN1_KEY_DH, ASN1_PARAMS_PKCS3},
    {OID_ID_EC_PUBLIC_KEY, OID_NONE, ASN1_KEY_EC, ASN1_PARAMS_CURVE},
    {OID_ID_X25519, OID_NONE, ASN1_KEY_RAW, ASN1_PARAMS_NONE},
    {OID_ID_X448, OID_NONE, ASN1_KEY_RAW, ASN1_PARAMS_NONE},
    {OID_ID_ED25519, OID_NONE, ASN1_KEY_RAW, ASN1_PARAMS_NONE},
    {OID_ID_ED448, OID_NONE, ASN1_KEY_RAW, ASN1_PARAMS_NONE},
};

const uint32_t asn1_key_algorithm_count = uint32_t(std::size(asn1_key_algorithms));

const asn1_key_algorithm* asn1_key_algorithm_of(oid_id alg) noexcept
{
    for (const asn1_key_algorithm& row : asn1_key_algorithms)
        if (row.oid == alg)
            return &row;
    return nullptr;
}

oid_id asn1_algorithm_alias(oid_id alg) noexcept
{
    // Rows without an alias hold OID_NONE, so an unguarded comparison would turn OID_NONE into
    // OID_ID_RSASSA_PSS, the first such row.
    for (const asn1_key_algorithm& row : asn1_key_algorithms)
        if (alg != OID_NONE && row.alias == alg)
            return row.oid;
    return alg;
}

oid_id asn1_ec_curve_read(der_reader* r, uint32_t mask)
{
    der_expect_type_mask(r, mask);
    // A permitted type other than an OID fails here, but an OID the registry lacks comes back as
    // OID_NONE, so a caller that needs a known curve tests for it.
    if (r->cur_tag != DER_OID)
        der_fail(ASN1_ERR_UNSUPPORTED_FORM);
    return oid_lookup(r->cur_data, r->cur_length);
}

void asn1_key_params_read(der_reader* r, const asn1_key_algorithm* alg, void* params,
                          uint32_t curve_types)
{
    // Without a row the form of the parameters is unknown: they are passed over and params is not
    // touched.
    if (alg == nullptr) {
        der_skip_optional(r);
        return;
    }
    switch (alg->params) {
    case ASN1_PARAMS_NONE:
        break;
    case ASN1_PARAMS_NULL:
        // The NULL may be missing on input, though asn1_algorithm_id writes it every time.
        der_optional(r, DER_NULL);
        break;
    case ASN1_PARAMS_PSS:
        asn1_pss_params_read(r, static_cast<asn1_pss_params*>(params));
        break;
    case ASN1_PARAMS_DSS:
        asn1_dsa_params_read(r, static_cast<asn1_dsa_params*>(params));
        break;
    case ASN1_PARAMS_X942:
        asn1_x942_dh_params_read(r, static_cast<asn1_dh_params*>(params));
        break;
    case ASN1_PARAMS_PKCS3:
        asn1_pkcs3_dh_params_read(r, static_cast<asn1_dh_params*>(params));
        break;
    case ASN1_PARAMS_CURVE:
        *static_cast<oid_id*>(params) = asn1_ec_curve_read(r, curve_types);
        break;
    }
}

bool asn1_key_params_complete(const asn1_key_algorithm* alg, const void* params) noexcept
{
    switch (alg->params) {
    case ASN1_PARAMS_NONE:
    case ASN1_PARAMS_NULL:
    case ASN1_PARAMS_DSS:
    case ASN1_PARAMS_PKCS3:
        break;
    case ASN1_PARAMS_PSS:
        // No destination is given because only the result counts: 0 means the PSS parameters
        // cannot be encoded.
        return asn1_pss_params_encode(nullptr, static_cast<const asn1_pss_params*>(params)) != 0;
    case ASN1_PARAMS_X942:
        // Tag 0 marks an absent q, as the PKCS #3 reader leaves it, and the X9.42 form cannot be
        // written without q.
        return static_cast<const asn1_dh_params*>(params)->q.tag != 0;
    case ASN1_PARAMS_CURVE:
        return oid_entry_by_id(*static_cast<const oid_id*>(params)) != nullptr;
    }
    return true;
}

namespace {

constexpr der_write_fn dss_writer = der_writer_of<asn1_dsa_params, asn1_dsa_params_encode>;
constexpr der_write_fn x942_writer = der_writer_of<asn1_dh_params, asn1_x942_dh_params_encode>;
constexpr der_write_fn pkcs3_writer = der_writer_of<asn1_dh_params, asn1_pkcs3_dh_params_encode>;
constexpr der_write_fn pss_writer = der_writer_of<asn1_pss_params, asn1_pss_params_encode>;

}  // namespace

void asn1_algorithm_id(asn1_algorithm_nodes* n, const asn1_key_algorithm* alg,
                       const void* params) noexcept
{
    n->oid = der_node_oid(alg->oid);
    bool has_params = true;
    switch (alg->params) {
    case ASN1_PARAMS_NONE:
        has_params = false;
        break;
    case ASN1_PARAMS_NULL:
        n->params = der_node_primitive(DER_NULL, nullptr, 0);
        break;
    case ASN1_PARAMS_PSS:
        n->cb = {pss_writer, params};
        // Unrestricted PSS parameters are left out, so the SEQUENCE then holds the OID alone.
        has_params = static_cast<const asn1_pss_params*>(params)->restricted != 0;
        break;
    case ASN1_PARAMS_DSS:
        n->cb = {dss_writer, params};
        break;
    case ASN1_PARAMS_X942:
        n->cb = {x942_writer, params};
        break;
    case ASN1_PARAMS_PKCS3:
        n->cb = {pkcs3_writer, params};
        break;
    case ASN1_PARAMS_CURVE:
        n->params = der_node_oid(*static_cast<const oid_id*>(params));
        break;
    }
    // Only the forms written by a callback set cb, so n must arrive zeroed; a stale fn would
    // replace the NULL or curve node built above.
    if (n->cb.fn != nullptr)
        n->params = der_node_callback(&n->cb);
    // The nodes point into n and at params, so both must stay in place until the tree has been
    // written.
    n->parts[0] = &n->oid;
    n->parts[1] = has_params ? &n->params : nullptr;
    n->parts[2] = nullptr;
    n->seq = der_node_constructed(DER_SEQUENCE, n->parts);
}
