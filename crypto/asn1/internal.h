// Internals of the ASN.1 module: the reader's stepping operations, the
// contents checks, the registry table, the key-algorithm rows and the decoder
// entry.
//
// The stepping operations report a fault by throwing der_error, which only a
// decoder entry (der_decode_entry) catches: call them beneath one. Nothing
// thrown here leaves the module.
#pragma once

#include "crypto/asn1/asn1.h"

#include <errno.h>
#include <initializer_list>
#include <type_traits>

// ---- Decoder entry -----------------------------------------------------------

// der_error: the private unwinding of a failed decode.
struct der_error {
    asn1_error code;
};

[[noreturn]] void der_fail(asn1_error code);

// der_decode_entry: runs steps(reader) on a reader over the input with the
// check flag on, then der_finish. On a fault: one log call with the message
// (when log is set), errno EINVAL, false. Inputs above 4 GiB are refused
// the same way (as incomplete), since levels count in 32 bits.
template <class Steps>
bool der_decode_entry(const uint8_t* data, size_t length, asn1_log_fn log, void* user,
                      Steps&& steps) noexcept;

// ---- Reader ------------------------------------------------------------------

void der_reader_init(der_reader* r, const uint8_t* data, uint32_t length, asn1_log_fn log,
                     void* user) noexcept;
void der_reader_init_checked(der_reader* r, const uint8_t* data, uint32_t length) noexcept;
void der_reader_init_unchecked(der_reader* r, const uint8_t* data, uint32_t length) noexcept;
void der_reader_init_unchecked_log(der_reader* r, const uint8_t* data, uint32_t length,
                                   asn1_log_fn log, void* user) noexcept;

// Each reads with the header rules and, with the check flag on, the class,
// contents and SET-order checks. Descending: a constructed element read opens
// a level over its contents (error 18 beyond 20 levels).
// der_read_next: the next element of the innermost level, not descending;
// false, reading nothing, when the level is exhausted.
bool der_read_next(der_reader* r);
// der_expect: the next element must exist and carry tag (else 19); descends.
void der_expect(der_reader* r, uint8_t tag);
// der_optional: reads and descends when the next octet is tag.
bool der_optional(der_reader* r, uint8_t tag);
// der_expect_implicit / der_optional_implicit: for an IMPLICIT tag; the
// contents are checked as the universal type (an application type: 15).
void der_expect_implicit(der_reader* r, uint8_t tag, uint8_t type);
bool der_optional_implicit(der_reader* r, uint8_t tag, uint8_t type);
// der_expect_type_mask: a universal element whose tag number's bit is set in
// mask (else 19); descends.
void der_expect_type_mask(der_reader* r, uint32_t mask);
// der_type_bit: the bit of a universal tag's number in such a mask.
constexpr uint32_t der_type_bit(uint8_t tag) noexcept
{
    return 1u << (tag & DER_ID_NUMBER);
}
// der_expect_tag_list / der_expect_tag_range: the identifier is one of the
// listed octets / lies in [low, high] (else 19); descends.
void der_expect_tag_list(der_reader* r, const uint8_t* list, uint8_t count);
void der_expect_tag_range(der_reader* r, uint8_t low, uint8_t high);
// der_skip: reads the next element (required: 19) and everything nested in
// it, staying at the same level. der_skip_optional: false when exhausted.
void der_skip(der_reader* r);
bool der_skip_optional(der_reader* r);
bool der_at_end(const der_reader* r) noexcept;
// der_leave: closes the innermost level, which must be exhausted and not
// level 0 (else 20).
void der_leave(der_reader* r);
// der_finish: closes every level; bytes left anywhere, level 0 included: 20.
void der_finish(der_reader* r);
// der_enter_bit_string: over the BIT STRING read last (else 19), after its
// unused-bit octet, which must be 0 (else 13).
void der_enter_bit_string(der_reader* r);
// der_enter_bits: the same for the element read last whatever its tag (an
// IMPLICIT BIT STRING).
void der_enter_bits(der_reader* r);
// der_enter_octet_string: over the OCTET STRING read last (else 19).
void der_enter_octet_string(der_reader* r);
// der_walk_next: document order: closes exhausted levels (not level 0),
// reads the next element and descends; false when nothing is left.
bool der_walk_next(der_reader* r);
// der_pop_finished_levels: closes exhausted levels; true when level 0 is
// exhausted too.
bool der_pop_finished_levels(der_reader* r) noexcept;
// der_scan_shape_ex: der_scan_shape; with empty_anywhere an element of
// length 0 may stand anywhere (an empty Name inside a certificate).
bool der_scan_shape_ex(der_shape* shape, const uint8_t* data, uint16_t length,
                       bool empty_anywhere) noexcept;
// der_read_tlv: one header at pos before end into out (header rules only).
void der_read_tlv(der_field* out, const uint8_t* pos, const uint8_t* end, der_reader* r);

// der_current: the element read last as a der_field.
inline der_field der_current(const der_reader* r) noexcept
{
    return der_field{r->cur_data, r->cur_length, r->cur_tag};
}

// ---- Contents checks ---------------------------------------------------------

// der_check_contents: the contents rules of a universal identifier (below
// 0x40); throws the code of the first rule broken.
void der_check_contents(uint8_t tag, const uint8_t* contents, uint32_t length, der_reader* r);
// der_named_bits_minimal: judges a named-bit BIT STRING (contents with the
// unused-bit octet first): true when compact, false for removable trailing
// zero bits; throws 10 for a bad count, 13 beyond max_octets.
bool der_named_bits_minimal(const uint8_t* contents, uint32_t length, uint32_t max_octets,
                            der_reader* r);

// ---- Shared reading steps ----------------------------------------------------

// der_expect_version: an INTEGER of one octet whose value (0-7) has its bit
// set in allowed_mask; else 12.
uint8_t der_expect_version(der_reader* r, uint32_t allowed_mask);
// der_version_bit: the bit of a version in allowed_mask.
constexpr uint32_t der_version_bit(unsigned version) noexcept
{
    return 1u << version;
}
// The versions each structure is read in.
constexpr uint32_t ASN1_PKCS8_VERSIONS =  // PrivateKeyInfo, OneAsymmetricKey
    der_version_bit(0) | der_version_bit(1);
constexpr uint32_t ASN1_RSA_PRIVATE_KEY_VERSIONS =  // two-prime, multi-prime
    der_version_bit(0) | der_version_bit(1);
constexpr uint32_t ASN1_EC_PRIVATE_KEY_VERSION = der_version_bit(1);  // ecPrivkeyVer1
constexpr uint32_t ASN1_DSA_PRIVATE_KEY_VERSION = der_version_bit(0);
constexpr uint32_t ASN1_CSR_VERSION = der_version_bit(0);  // v1
// der_expect_field: der_expect and the element as a field.
der_field der_expect_field(der_reader* r, uint8_t tag);
// der_read_integers: SEQUENCE { INTEGER ... } into the fields, in order.
void der_read_integers(der_reader* r, std::initializer_list<der_field*> out);
// der_expect_oid: an OBJECT IDENTIFIER and its registry id (0 when unknown).
oid_id der_expect_oid(der_reader* r);
// Readers inside an open reader, shared by the parameter, PKCS #8 and
// SubjectPublicKeyInfo decoders.
void asn1_dsa_params_read(der_reader* r, asn1_dsa_params* out);
void asn1_pkcs3_dh_params_read(der_reader* r, asn1_dh_params* out);
void asn1_x942_dh_params_read(der_reader* r, asn1_dh_params* out);
void asn1_pss_params_read(der_reader* r, asn1_pss_params* out);
void asn1_rsa_private_key_read(der_reader* r, asn1_rsa_private_key* out);
void asn1_ec_public_key_read(der_reader* r, der_field* out);
void x509_spki_read(der_reader* r, spki_record* out);
// asn1_pss_params_default: {id-sha1, id-sha1, 20, 0xBC, 0}.
void asn1_pss_params_default(asn1_pss_params* out) noexcept;

// ---- Key algorithms ----------------------------------------------------------

// asn1_key_kind: the member of the key union of pkcs8_record and spki_record
// that an algorithm fills, which fixes how its key values are encoded: what
// privateKey holds, and the public key in subjectPublicKey's bits and, where
// privateKey does not hold it, in OneAsymmetricKey's [1].
enum asn1_key_kind : uint8_t {
    ASN1_KEY_RAW,  // an OCTET STRING; the bits themselves, in [1] too
    ASN1_KEY_EC,   // an ECPrivateKey; the point, the bits themselves
    ASN1_KEY_DSA,  // INTEGER x; INTEGER y in the bits, in [1] too
    ASN1_KEY_DH,   // as DSA
    ASN1_KEY_RSA,  // an RSAPrivateKey; RSAPublicKey in the bits
};

// asn1_key_params: the parameters of an algorithm's AlgorithmIdentifier, and
// the record a key record keeps them in.
enum asn1_key_params : uint8_t {
    ASN1_PARAMS_NONE,   // absent
    ASN1_PARAMS_NULL,   // NULL, optional when read
    ASN1_PARAMS_PSS,    // RSASSA-PSS-params (asn1_pss_params), absent when not restricted
    ASN1_PARAMS_DSS,    // Dss-Parms (asn1_dsa_params)
    ASN1_PARAMS_X942,   // X9.42 DomainParameters (asn1_dh_params, q required)
    ASN1_PARAMS_PKCS3,  // PKCS #3 DHParameter (asn1_dh_params)
    ASN1_PARAMS_CURVE,  // ECParameters, a named curve only (oid_id)
};

// asn1_key_algorithm: one key algorithm of PKCS #8 and SubjectPublicKeyInfo.
struct asn1_key_algorithm {
    oid_id oid;
    oid_id alias;  // an older OID read as this one; 0 for none
    asn1_key_kind kind;
    asn1_key_params params;
};

// asn1_key_algorithms: the rows, one per key-algorithm OID.
extern const asn1_key_algorithm asn1_key_algorithms[];
extern const uint32_t asn1_key_algorithm_count;

// asn1_key_algorithm_of: the row of alg (not of an alias), null for none.
const asn1_key_algorithm* asn1_key_algorithm_of(oid_id alg) noexcept;
// asn1_algorithm_alias: the OID a row reads alg as (rsa 2.5.8.1.1 as
// rsaEncryption, dsa (OIW) as id-dsa); other ids unchanged.
oid_id asn1_algorithm_alias(oid_id alg) noexcept;

// ECParameters' choices: implicitCA (NULL), namedCurve, specifiedCurve.
constexpr uint32_t ASN1_EC_PARAMS_ANY =
    der_type_bit(DER_NULL) | der_type_bit(DER_OID) | der_type_bit(DER_SEQUENCE);
// A private key's parameters: implicitCA is not even among the accepted types.
constexpr uint32_t ASN1_EC_PARAMS_NO_IMPLICIT_CA =
    der_type_bit(DER_OID) | der_type_bit(DER_SEQUENCE);
// asn1_ec_curve_read: ECParameters among the universal types in mask;
// anything but a named curve: 8. The curve's id, 0 when unknown.
oid_id asn1_ec_curve_read(der_reader* r, uint32_t mask);

// asn1_params_place: the parameters' record in a key record of type Record,
// const or not.
template <class Record>
using asn1_params_place = std::conditional_t<std::is_const_v<Record>, const void*, void*>;
// asn1_key_params_of: the field of key, a pkcs8_record or an spki_record
// (const or not), that keeps the parameters of alg, the record its form
// names; null for an unknown algorithm (alg null) and for a form without
// parameters. A private key keeps RSA-PSS's beside its key union (whose RSA
// member is the PKCS #1 record), a public key in its RSA member.
template <class Record>
asn1_params_place<Record> asn1_key_params_of(Record* key, const asn1_key_algorithm* alg) noexcept
{
    static_assert(std::is_same_v<std::remove_const_t<Record>, pkcs8_record> ||
                  std::is_same_v<std::remove_const_t<Record>, spki_record>);
    if (alg == nullptr)
        return nullptr;
    switch (alg->kind) {
    case ASN1_KEY_RAW:
        break;
    case ASN1_KEY_EC:
        return &key->key.ec.curve;
    case ASN1_KEY_DSA:
        return &key->key.dsa.params;
    case ASN1_KEY_DH:
        return &key->key.dh.params;
    case ASN1_KEY_RSA:
        if constexpr (std::is_same_v<std::remove_const_t<Record>, pkcs8_record>)
            return &key->pss;
        else
            return &key->key.rsa.pss;
    }
    return nullptr;
}
// asn1_key_params_read: the parameters of alg into params, the record its
// form names (a curve among the universal types in curve_types); those of an
// unknown algorithm (alg null) are skipped.
void asn1_key_params_read(der_reader* r, const asn1_key_algorithm* alg, void* params,
                          uint32_t curve_types);
// asn1_key_params_complete: whether params hold what alg's form writes: a
// registered curve, X9.42's q, RSASSA-PSS-params that encode.
bool asn1_key_params_complete(const asn1_key_algorithm* alg, const void* params) noexcept;
// asn1_algorithm_nodes: the writer nodes of an AlgorithmIdentifier; seq is
// its root. Filled in place (the nodes point at each other).
struct asn1_algorithm_nodes {
    der_node oid, params, seq;
    der_node* parts[3];
    der_callback cb;
};
// asn1_algorithm_id: AlgorithmIdentifier { alg, parameters from params }.
void asn1_algorithm_id(asn1_algorithm_nodes* n, const asn1_key_algorithm* alg,
                       const void* params) noexcept;

// ---- Writer helpers ----------------------------------------------------------

// asn1_output_der / asn1_output_pem: the to_der / to_pem forms of a record
// through its encode function (which gives 0 for a record it refuses:
// EINVAL).
byte_buffer* asn1_output_der(der_write_fn fn, const void* record) noexcept;
char* asn1_output_pem(der_write_fn fn, const void* record, uint32_t label,
                      size_t* out_length) noexcept;
// der_write_tree: measures root and writes it at dest when not null; the size.
uint32_t der_write_tree(uint8_t* dest, der_node* root) noexcept;

// der_write_integers: SEQUENCE { INTEGER ... } of the magnitudes (at most
// DER_MAX_INTEGERS), as der_write_tree.
constexpr uint32_t DER_MAX_INTEGERS = 8;
uint32_t der_write_integers(uint8_t* dest, std::initializer_list<der_field> values) noexcept;

// Node makers for the encoders' stack trees.
constexpr der_node der_node_magnitude(const der_field& f) noexcept
{
    return der_node{DER_PRIMITIVE | DER_MAGNITUDE, DER_INTEGER, f.data, f.length};
}
constexpr der_node der_node_primitive(uint8_t tag, const void* data, uint32_t length) noexcept
{
    return der_node{DER_PRIMITIVE, tag, data, length};
}
constexpr der_node der_node_constructed(uint8_t tag, der_node** children,
                                        uint8_t mode = DER_PLAIN) noexcept
{
    return der_node{uint8_t(DER_CONSTRUCTED | mode), tag, children, 0};
}
constexpr der_node der_node_callback(const der_callback* cb) noexcept
{
    return der_node{DER_CALLBACK, 0, cb, 0};
}
// der_node_oid: the registry's contents octets of id (empty for an unknown id).
der_node der_node_oid(oid_id id) noexcept;

// Encoders as writer functions of callback nodes.
template <class Record, uint32_t (*Encode)(uint8_t*, const Record*) noexcept>
uint32_t der_writer_of(uint8_t* dest, const void* record) noexcept
{
    return Encode(dest, static_cast<const Record*>(record));
}

// ---- Registry ----------------------------------------------------------------

struct oid_group {
    uint16_t first;
    uint16_t end;
};
extern const oid_entry oid_table[OID_COUNT];
extern const oid_group oid_groups[15];

// ---- Entry definition --------------------------------------------------------

void der_report_error(asn1_log_fn log, void* user, asn1_error code,
                      const der_reader* r) noexcept;

template <class Steps>
bool der_decode_entry(const uint8_t* data, size_t length, asn1_log_fn log, void* user,
                      Steps&& steps) noexcept
{
    der_reader r;
    if (length > UINT32_MAX) {
        der_reader_init(&r, data, 0, log, user);
        der_report_error(log, user, ASN1_ERR_INCOMPLETE, &r);
        return false;
    }
    der_reader_init(&r, data, uint32_t(length), log, user);
    try {
        steps(&r);
        der_finish(&r);
        return true;
    } catch (const der_error& e) {
        der_report_error(log, user, e.code, &r);
        return false;
    }
}
