// X.509 names, general names, extensions, certificates and PKCS #10
// certification requests: decoding with the profile checks, extraction of
// decoded fields into records, and generation through a signing callback.
//
// Decoders and extractors copy nothing: records point into the caller's
// input, which must outlive them. A decoder returns true, or false with errno
// EINVAL after one log(ASN1_LOG_ERROR, user, "%s", text) call when log is
// set; tolerated non-compact encodings go to log at ASN1_LOG_WARNING.
// Extractors run over a record a decoder accepted, with the counts it
// recorded; each returns false with EINVAL when the input does not read as
// expected (nothing can make them read outside it), true otherwise, and a
// count of 0 writes nothing. Output arrays must hold the recorded count.
//
// Not constant-time: everything here is public data.
#pragma once

#include "crypto/asn1/asn1.h"

// ---- Distinguished names -----------------------------------------------------

// x500_attribute: a row of the attribute table. allowed_types: bit n set
// when the value may have universal tag n; max_length in characters, 0 for
// no bound.
struct x500_attribute {
    const char* long_name;
    const char* short_name;
    uint32_t max_length;
    uint32_t allowed_types;
    uint32_t default_type;
};

// Indexes of the attribute table; 0 serves every other attribute.
enum x500_attr_index : uint32_t {
    X500_OTHER = 0,
    X500_COMMON_NAME = 1,
    X500_COUNTRY = 2,
    X500_DN_QUALIFIER = 3,
    X500_DOMAIN_COMPONENT = 4,
    X500_EMAIL = 5,
    X500_GENERATION_QUALIFIER = 6,
    X500_GIVEN_NAME = 7,
    X500_INITIALS = 8,
    X500_LOCALITY = 9,
    X500_NAME = 10,
    X500_ORGANIZATIONAL_UNIT = 11,
    X500_ORGANIZATION = 12,
    X500_PSEUDONYM = 13,
    X500_SERIAL_NUMBER = 14,
    X500_SURNAME = 15,
    X500_STATE_OR_PROVINCE = 16,
    X500_TITLE = 17,
};

// x500_name_attribute: one AttributeTypeAndValue. attribute: index 1-17, 0
// when the OID is not in the table; value_tag: the value's identifier octet;
// oid: the contents of the attribute's OBJECT IDENTIFIER (set by the
// extractors, not read by the writer).
struct x500_name_attribute {
    uint32_t attribute;
    const uint8_t* value;
    uint32_t value_length;
    uint8_t value_tag;
    const uint8_t* oid;
    uint32_t oid_length;
};

// x500_name_list: the argument of x509_name_write.
struct x500_name_list {
    const x500_name_attribute* list;
    uint16_t count;
};

// x500_attr_from_oid: the table index of an attribute OID id, 0 for others.
uint32_t x500_attr_from_oid(oid_id id) noexcept;
// x500_attr_oid: the OID id of an index, 0 outside 1-17.
oid_id x500_attr_oid(uint32_t index) noexcept;
// x500_attr_info: the row of an index; row 0 above 17.
const x500_attribute* x500_attr_info(uint32_t index) noexcept;
// x500_attr_from_short_name: "CN" 1, "C" 2, "DC" 4, "EMAIL" 5, "GN" 7,
// "L" 9, "OU" 11, "O" 12, "SN" 15, "ST" 16; any other text (or null) 0.
uint32_t x500_attr_from_short_name(const char* name) noexcept;
// x509_name_write: a der_write_fn over an x500_name_list: the contents of an
// RDNSequence (one single-valued SET per record, the value written with its
// tag verbatim); count 0 gives 0. Indexes must be 1-17 (the generators check).
uint32_t x509_name_write(uint8_t* dest, const void* list) noexcept;
// x509_name_attributes: one record per relative distinguished name of
// validated Name contents with count RDNs.
[[nodiscard]] bool x509_name_attributes(x500_name_attribute* out, const uint8_t* data,
                                        uint32_t length, uint32_t count) noexcept;

// ---- General names -----------------------------------------------------------

enum x509_general_name_form : uint32_t {
    X509_GN_OTHER_NAME = 0,
    X509_GN_RFC822_NAME = 1,
    X509_GN_DNS_NAME = 2,
    X509_GN_X400_ADDRESS = 3,
    X509_GN_DIRECTORY_NAME = 4,
    X509_GN_EDI_PARTY_NAME = 5,
    X509_GN_URI = 6,
    X509_GN_IP_ADDRESS = 7,
    X509_GN_REGISTERED_ID = 8,
};

// x509_general_name: one GeneralName. value/length: forms 1, 2, 6, 7 the
// contents; 3 and 5 the contents of the [3]/[5] element; 4 the contents of
// the Name SEQUENCE (count: its RDNs; tag 0x30); 0 the contents of the value
// inside [0]. tag: the identifier octet of forms 3, 4, 5. oid: form 0 the
// type-id, form 8 the registered id. Writing reads type, value, length and
// (form 8) oid; forms 1-8 only.
struct x509_general_name {
    uint32_t type;
    const uint8_t* value;
    uint32_t length;
    uint32_t tag;
    uint32_t count;
    oid_id oid;
};

struct x509_general_name_list {
    const x509_general_name* list;
    uint16_t count;
};

// x509_general_names_parse: count records from the contents of a validated
// GeneralNames SEQUENCE.
[[nodiscard]] bool x509_general_names_parse(x509_general_name* out, const uint8_t* data,
                                            uint32_t length, uint32_t count) noexcept;
// x509_general_subtrees_parse: the base names of count GeneralSubtrees.
[[nodiscard]] bool x509_general_subtrees_parse(x509_general_name* out, const uint8_t* data,
                                               uint32_t length, uint32_t count) noexcept;
// x509_directory_name_attributes: the attributes of a form-4 record (EINVAL
// for another form).
[[nodiscard]] bool x509_directory_name_attributes(x500_name_attribute* out,
                                                  const x509_general_name* name) noexcept;
// x509_general_names_write: a der_write_fn over an x509_general_name_list:
// the GeneralName elements. Forms 0 and above 8 write nothing (the
// generators refuse them).
uint32_t x509_general_names_write(uint8_t* dest, const void* list) noexcept;

// ---- Extensions --------------------------------------------------------------

// Presence bits of the known extensions.
enum x509_extension_bits : uint32_t {
    X509_EXT_AUTHORITY_KEY_ID = 0x1,
    X509_EXT_SUBJECT_KEY_ID = 0x2,
    X509_EXT_KEY_USAGE = 0x4,
    X509_EXT_EXT_KEY_USAGE = 0x8,
    X509_EXT_SUBJECT_ALT_NAME = 0x10,
    X509_EXT_ISSUER_ALT_NAME = 0x20,
    X509_EXT_BASIC_CONSTRAINTS = 0x40,
    X509_EXT_CERTIFICATE_POLICIES = 0x80,
    X509_EXT_POLICY_MAPPINGS = 0x100,
    X509_EXT_NAME_CONSTRAINTS = 0x200,
    X509_EXT_POLICY_CONSTRAINTS = 0x400,
    X509_EXT_CRL_DISTRIBUTION_POINTS = 0x800,
    X509_EXT_INHIBIT_ANY_POLICY = 0x1000,
    X509_EXT_FRESHEST_CRL = 0x2000,
    X509_EXT_AUTHORITY_INFO_ACCESS = 0x4000,
    X509_EXT_CT_PRECERT_SCTS = 0x8000,
    X509_EXT_CT_PRECERT_POISON = 0x10000,
    X509_EXT_TLS_FEATURE = 0x20000,
    X509_EXT_OCSP_NOCHECK = 0x40000,
};

// Unknown extensions (and certificate policies) a decode keeps apart.
constexpr unsigned X509_MAX_OTHER_EXTENSIONS = 32;

// x509_extension_bit: the presence bit of an extension OID id, 0 for others.
uint32_t x509_extension_bit(oid_id id) noexcept;

// keyUsage bits: the first octet of the BIT STRING in the high byte.
enum x509_key_usage : uint16_t {
    X509_KU_DIGITAL_SIGNATURE = 0x8000,
    X509_KU_NON_REPUDIATION = 0x4000,
    X509_KU_KEY_ENCIPHERMENT = 0x2000,
    X509_KU_DATA_ENCIPHERMENT = 0x1000,
    X509_KU_KEY_AGREEMENT = 0x0800,
    X509_KU_KEY_CERT_SIGN = 0x0400,
    X509_KU_CRL_SIGN = 0x0200,
    X509_KU_ENCIPHER_ONLY = 0x0100,
    X509_KU_DECIPHER_ONLY = 0x0080,
};

// x509_extension: one extension; the member of the union by ext_id. Small
// integers are capped at 255, and 255 means absent where a field may be.
// The largest member stands first, so that {} clears the whole union.
struct x509_extension {
    oid_id ext_id;
    union {
        struct {
            const uint8_t* key_id;  // null when absent
            uint32_t key_id_length;
            x509_general_name issuer;
            der_field serial;  // tag 2 with issuer and serial, 0 without
        } authority_key_id;
        // subjectAltName, issuerAltName, extKeyUsage, policyMappings,
        // certificatePolicies, cRLDistributionPoints, freshestCRL,
        // id-pe-tlsfeature, authorityInfoAccess: the value SEQUENCE's
        // contents and its element count.
        struct {
            der_field contents;
            uint32_t count;
        } seq;
        struct {
            uint8_t require_explicit_policy;
            uint8_t inhibit_policy_mapping;
        } policy_constraints;
        // subjectKeyIdentifier; a null data on writing means the identifier
        // computed from the subject public key.
        struct {
            const uint8_t* data;
            uint32_t length;
        } key_id;
        struct {
            der_field permitted;  // tag 0xA0, or 0 when absent
            der_field excluded;   // tag 0xA1, or 0
            uint32_t permitted_count;
            uint32_t excluded_count;
        } name_constraints;
        uint8_t skip_certs;  // inhibitAnyPolicy
        struct {
            uint8_t ca;
            uint8_t path_len;
        } basic_constraints;
        uint16_t key_usage;  // x509_key_usage bits
        struct {
            const uint8_t* list;  // the TLS list with its 2-byte length
            uint32_t length;
            uint32_t count;
        } scts;
        // Any other OID: the extnValue contents (a complete element).
        struct {
            const uint8_t* data;
            uint32_t length;
        } other;
    };
    uint8_t critical;
};

struct x509_policy_info {
    der_field policy;      // the OID
    der_field qualifiers;  // policyQualifiers contents, or zero
};
struct x509_policy_mapping {
    der_field issuer_domain_policy;
    der_field subject_domain_policy;
};
struct x509_access_description {
    oid_id method;
    x509_general_name location;
};
struct x509_distribution_point {
    der_field full_name;      // contents of [0] inside distributionPoint
    der_field relative_name;  // nameRelativeToCRLIssuer contents
    der_field crl_issuer;
    uint32_t full_name_count;
    uint32_t crl_issuer_count;
    uint16_t reasons;  // first octet after the unused-bits octet high
};
// x509_sct: for a version other than 0 only sct, sct_length and version.
struct x509_sct {
    const uint8_t* sct;
    const uint8_t* log_id;  // 32 bytes
    const uint8_t* extensions;
    const uint8_t* signature;
    uint64_t timestamp;  // milliseconds
    uint16_t sct_length;
    uint16_t extensions_length;
    uint16_t signature_length;
    uint8_t version;
    uint8_t hash_algorithm;
    uint8_t signature_algorithm;
};

// x509_extensions_out: the context of x509_extensions_write.
struct x509_extensions_out {
    const x509_extension* records;
    uint16_t record_count;
    const x509_general_name* names;  // an automatic subjectAltName
    uint16_t name_count;
    uint8_t subject_empty;           // the subjectAltName is then critical
    const uint8_t* key_id;           // 20 bytes computed from the subject key
};

// x509_extensions_write: a der_write_fn over an x509_extensions_out: the
// Extension SEQUENCEs of the records, then the automatic subjectAltName.
uint32_t x509_extensions_write(uint8_t* dest, const void* context) noexcept;

// Value extractors, each (out, extension); false with EINVAL for an
// extension of another kind.
[[nodiscard]] bool x509_ext_oid_list(oid_id* out, const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_subject_alt_names(x509_general_name* out,
                                              const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_issuer_alt_names(x509_general_name* out,
                                             const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_name_constraints(x509_general_name* permitted,
                                             x509_general_name* excluded,
                                             const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_policies(x509_policy_info* out, const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_policy_mappings(x509_policy_mapping* out,
                                            const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_access_descriptions(x509_access_description* out,
                                                const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_crl_distribution_points(x509_distribution_point* out,
                                                    const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_freshest_crl(x509_distribution_point* out,
                                         const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_distribution_points_parse(x509_distribution_point* out,
                                                  const uint8_t* data, uint32_t length,
                                                  uint32_t count) noexcept;
[[nodiscard]] bool x509_ext_scts(x509_sct* out, const x509_extension* ext) noexcept;
[[nodiscard]] bool x509_ext_tls_features(uint16_t* out, const x509_extension* ext) noexcept;

// ---- Certificates ------------------------------------------------------------

// The signature AlgorithmIdentifier's parameters: pss for id-RSASSA-PSS,
// else the single parameters element (tag 0 when absent).
union x509_signature_params {
    der_field element;  // first, being the larger: {} clears every byte
    asn1_pss_params pss;
};

// x509_certificate: a decoded certificate, and the generator's template.
struct x509_certificate {
    spki_record spki;
    der_field serial;
    der_field issuer;   // Name contents
    der_field subject;  // Name contents
    der_field not_before, not_after;  // the identifier tells UTC (23) or Generalized (24)
    der_field issuer_unique_id, subject_unique_id;
    der_field extensions;  // contents of the Extensions SEQUENCE
    der_field signature;   // BIT STRING contents, unused-bits octet first
    const uint8_t* tbs;    // the whole TBSCertificate element
    const uint8_t* spki_der;
    uint32_t tbs_length;
    uint32_t spki_der_length;
    uint32_t version;  // 0 v1, 1 v2, 2 v3
    oid_id signature_algorithm;
    x509_signature_params signature_params;
    uint32_t issuer_rdn_count;
    uint32_t subject_rdn_count;
    uint32_t extension_count;
    uint32_t critical_count;
};

// x509_cert_decode_cb: exactly one DER certificate; the signature is not
// verified. The record is cleared first.
[[nodiscard]] bool x509_cert_decode_cb(x509_certificate* out, const uint8_t* data, size_t length,
                                       asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool x509_cert_decode(x509_certificate* out, const uint8_t* data,
                                    size_t length) noexcept;
// Extractors over an accepted record (issuer_rdn_count, subject_rdn_count,
// extension_count, critical_count records).
[[nodiscard]] bool x509_cert_issuer_attributes(x500_name_attribute* out,
                                               const x509_certificate* cert) noexcept;
[[nodiscard]] bool x509_cert_subject_attributes(x500_name_attribute* out,
                                                const x509_certificate* cert) noexcept;
[[nodiscard]] bool x509_cert_extensions(x509_extension* out,
                                        const x509_certificate* cert) noexcept;
[[nodiscard]] bool x509_cert_critical_extensions(x509_extension* out,
                                                 const x509_certificate* cert) noexcept;

// x509_sign_fn: signs the to-be-signed bytes; the signature value in a new
// byte_buffer (released by the generator with free), or null with errno.
using x509_sign_fn = byte_buffer* (*)(void* user, const void* param, const uint8_t* tbs,
                                      uint32_t length) noexcept;

// Output modes of the generators.
enum x509_output_mode : int {
    X509_OUTPUT_DER = 1,
    X509_OUTPUT_PEM = 2,
};

// x509_cert_generate: a v3 certificate from the template (spki; serial when
// its length is not 0, else 0x7F and 8 random octets; issuer and subject
// contents when the matching attribute list is null; signature_algorithm
// and signature_params), the validity [not_before (0: now), not_before +
// duration], general names as a subjectAltName (critical when the subject is
// empty) and extension records; signed by sign(user, param, tbs, length).
// DER mode: a byte_buffer* (free); PEM mode: char* text (free), its length
// through out_length. Null with errno: EINVAL for a template the SPKI
// encoder refuses, an unknown signature algorithm, an attribute index
// outside 1-17, a general name of form 0 or above 8 (or a registeredID 0), a
// repeated extension, 0 or more than 32 unknown extension ids, a bad
// authorityKeyIdentifier, nameConstraints or policyConstraints record, a
// validity outside years 1 to 9999; ENOMEM; the callback's errno.
[[nodiscard]] void* x509_cert_generate(int mode, const x509_certificate* tmpl,
                                       const x500_name_attribute* issuer, uint16_t issuer_count,
                                       int64_t not_before, int64_t duration,
                                       const x500_name_attribute* subject, uint16_t subject_count,
                                       const x509_general_name* names, uint16_t name_count,
                                       const x509_extension* extensions, uint16_t extension_count,
                                       x509_sign_fn sign, void* user, const void* param,
                                       size_t* out_length) noexcept;
[[nodiscard]] byte_buffer* x509_cert_generate_der(
    const x509_certificate* tmpl, const x500_name_attribute* issuer, uint16_t issuer_count,
    int64_t not_before, int64_t duration, const x500_name_attribute* subject,
    uint16_t subject_count, const x509_general_name* names, uint16_t name_count,
    const x509_extension* extensions, uint16_t extension_count, x509_sign_fn sign, void* user,
    const void* param) noexcept;
[[nodiscard]] char* x509_cert_generate_pem(
    const x509_certificate* tmpl, const x500_name_attribute* issuer, uint16_t issuer_count,
    int64_t not_before, int64_t duration, const x500_name_attribute* subject,
    uint16_t subject_count, const x509_general_name* names, uint16_t name_count,
    const x509_extension* extensions, uint16_t extension_count, x509_sign_fn sign, void* user,
    const void* param, size_t* out_length) noexcept;

// ---- Certification requests --------------------------------------------------

struct csr_record {
    spki_record spki;
    der_field subject;     // Name contents
    der_field extensions;  // Extensions contents inside extensionRequest
    der_field signature;   // BIT STRING contents, unused-bits octet first
    const uint8_t* request_info;  // the whole CertificationRequestInfo
    uint32_t request_info_length;
    oid_id signature_algorithm;
    x509_signature_params signature_params;
    uint32_t subject_rdn_count;
    uint32_t extension_count;
    uint32_t critical_count;
};

// csr_decode_cb: exactly one DER request; the signature is not verified.
[[nodiscard]] bool csr_decode_cb(csr_record* out, const uint8_t* data, size_t length,
                                 asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool csr_decode(csr_record* out, const uint8_t* data, size_t length) noexcept;
[[nodiscard]] bool csr_subject_attributes(x500_name_attribute* out,
                                          const csr_record* csr) noexcept;
[[nodiscard]] bool csr_extensions(x509_extension* out, const csr_record* csr) noexcept;

// csr_generate: a request from the template (spki, subject contents when no
// attribute list is given, signature_algorithm and signature_params), with
// the general names as a non-critical subjectAltName in an extensionRequest
// (none: empty attributes). Modes, results and errno as x509_cert_generate.
[[nodiscard]] void* csr_generate(int mode, const csr_record* tmpl,
                                 const x500_name_attribute* subject, uint16_t subject_count,
                                 const x509_general_name* names, uint16_t name_count,
                                 x509_sign_fn sign, void* user, const void* param,
                                 size_t* out_length) noexcept;
[[nodiscard]] byte_buffer* csr_generate_der(const csr_record* tmpl,
                                            const x500_name_attribute* subject,
                                            uint16_t subject_count, const x509_general_name* names,
                                            uint16_t name_count, x509_sign_fn sign, void* user,
                                            const void* param) noexcept;
[[nodiscard]] char* csr_generate_pem(const csr_record* tmpl, const x500_name_attribute* subject,
                                     uint16_t subject_count, const x509_general_name* names,
                                     uint16_t name_count, x509_sign_fn sign, void* user,
                                     const void* param, size_t* out_length) noexcept;
