// ASN.1 DER reader and writer, PEM armour, the object-identifier registry and
// the DER forms of keys, domain parameters and signature values.
//
// Decoders copy nothing: every der_field points into the caller's input, which
// must outlive the record. A decoder returns true, or false with errno EINVAL
// after passing one message to the optional log callback as
// log(ASN1_LOG_ERROR, user, "%s", text). Encoders take records whose fields
// hold unsigned big-endian magnitudes without leading zero octets (decoded
// fields encode back unchanged) and come in three forms: _encode (dest or
// null, record) -> size, writing only when dest is not null; _to_der ->
// byte_buffer (release with buf_free for private keys); _to_pem -> one malloc
// block of NUL-terminated text (release with free, after wiping it for private
// keys), length through an out-pointer.
//
// Not constant-time: the reader branches on the structure and on the first
// octets of INTEGERs (sign, leading zero); the values of keys are pointed at,
// not read. The PEM readers decode through pem_base64_decode (see pem.cpp).
#pragma once

#include "crypto/asn1/oid_ids.h"
#include "crypto/runtime/buffer.h"

#include <stddef.h>
#include <stdint.h>

// ---- Identifier octets -------------------------------------------------------

// der_tag: the universal identifier octets the codecs use (SEQUENCE and SET
// with the constructed bit).
enum der_tag : uint8_t {
    DER_BOOLEAN = 0x01,
    DER_INTEGER = 0x02,
    DER_BIT_STRING = 0x03,
    DER_OCTET_STRING = 0x04,
    DER_NULL = 0x05,
    DER_OID = 0x06,
    DER_ENUMERATED = 0x0A,
    DER_UTF8_STRING = 0x0C,
    DER_NUMERIC_STRING = 0x12,
    DER_PRINTABLE_STRING = 0x13,
    DER_T61_STRING = 0x14,
    DER_IA5_STRING = 0x16,
    DER_UTC_TIME = 0x17,
    DER_GENERALIZED_TIME = 0x18,
    DER_VISIBLE_STRING = 0x1A,
    DER_UNIVERSAL_STRING = 0x1C,
    DER_BMP_STRING = 0x1E,
    DER_SEQUENCE = 0x30,
    DER_SET = 0x31,
};

// Identifier bits: the class, the constructed flag and the tag number.
constexpr uint8_t DER_ID_CLASS = 0xC0;
constexpr uint8_t DER_ID_APPLICATION = 0x40;
constexpr uint8_t DER_ID_PRIVATE = 0xC0;
constexpr uint8_t DER_ID_CONTEXT = 0x80;
constexpr uint8_t DER_ID_CONSTRUCTED = 0x20;
constexpr uint8_t DER_ID_NUMBER = 0x1F;

// der_context: the context-specific constructed tag [n] (explicit tagging);
// der_context_primitive: the primitive one (implicit tagging of a primitive).
constexpr uint8_t der_context(unsigned n) noexcept
{
    return uint8_t(DER_ID_CONTEXT | DER_ID_CONSTRUCTED | n);
}
constexpr uint8_t der_context_primitive(unsigned n) noexcept { return uint8_t(DER_ID_CONTEXT | n); }

// ---- Reader ------------------------------------------------------------------

// der_field: one decoded element: its contents in the input, their length and
// the identifier octet. {null, 0, 0} means absent; tag 0 means absent to the
// encoders.
struct der_field {
    const uint8_t* data;
    uint32_t length;
    uint8_t tag;
};

// asn1_error: why a decode failed; asn1_error_text gives the message.
enum asn1_error : uint32_t {
    ASN1_OK = 0,
    ASN1_ERR_INCOMPLETE = 1,         // input ends inside an identifier or length
    ASN1_ERR_HIGH_TAG = 2,           // tag number 31
    ASN1_ERR_LENGTH_EXCEEDS = 3,     // contents run past the enclosing level
    ASN1_ERR_INDEFINITE = 4,         // length octet 0x80
    ASN1_ERR_NONCOMPACT_LENGTH = 5,  // long form that fits a shorter one
    ASN1_ERR_LENGTH_TOO_LONG = 6,    // more than four length octets
    ASN1_ERR_FORMAT = 7,             // contents formatted wrongly
    ASN1_ERR_UNSUPPORTED_FORM = 8,   // structure in an unsupported form
    ASN1_ERR_RANGE = 9,              // time value with a bad field
    ASN1_ERR_INVALID = 10,           // invalid value
    ASN1_ERR_EMPTY = 11,             // empty contents where a value is required
    ASN1_ERR_UNSUPPORTED_VALUE = 12, // value not supported
    ASN1_ERR_DISALLOWED = 13,        // value disallowed
    ASN1_ERR_CONSTRUCTED = 14,       // constructed form of a primitive type
    ASN1_ERR_CLASS = 15,             // application or private class
    ASN1_ERR_TAG_TYPE = 16,          // universal tag without a contents rule
    ASN1_ERR_NEGATIVE = 17,          // negative INTEGER or ENUMERATED
    ASN1_ERR_DEPTH = 18,             // nesting beyond 20 levels
    ASN1_ERR_MISSING = 19,           // required element missing or mistagged
    ASN1_ERR_EXTRANEOUS = 20,        // bytes left in a level that must be done
    ASN1_ERR_DUPLICATE = 21,         // duplicate element
    ASN1_ERR_TOO_MANY = 22,          // more elements than a table holds
    ASN1_ERR_SET_ORDER = 23,         // SET elements out of DER order
    ASN1_ERR_UNKNOWN_OID = 24,       // OBJECT IDENTIFIER not in the registry
};

// asn1_log_fn: message sink of the decoders and detectors; the result is
// ignored. Levels are asn1_log_level values.
using asn1_log_fn = void (*)(int level, void* user, const char* format, ...);

enum asn1_log_level : int {
    ASN1_LOG_INFO = 0,     // a key structure was recognised
    ASN1_LOG_WARNING = 1,  // a tolerated non-compact encoding
    ASN1_LOG_ERROR = 2,    // a decode failed
};

// Open levels of a reader: the input and at most 19 nested elements.
constexpr unsigned DER_MAX_LEVELS = 20;

// der_reader: a decode's context, on the decoder's stack. Fields are the
// reader's own; only the current identifier is meaningful after a failure.
struct der_reader {
    asn1_log_fn log;
    void* user;
    const uint8_t* level_pos[DER_MAX_LEVELS];   // next unread element per level
    uint32_t level_remaining[DER_MAX_LEVELS];   // bytes left per level
    uint8_t level_tag[DER_MAX_LEVELS];          // identifier that opened the level
    const uint8_t* cur_data;                    // the element read last
    uint32_t cur_length;
    uint8_t cur_tag;
    uint8_t depth;  // innermost open level, 0 to 19
    uint8_t check;  // 1: contents, class and SET-order checks on
};

// asn1_error_text: the message of code, refined by the type of the reader's
// current identifier (reader may be null: generic texts). "No error" for 0
// and for codes above 24.
const char* asn1_error_text(uint32_t code, const der_reader* reader) noexcept;

// der_shape: what der_scan_shape saw of an outer SEQUENCE.
struct der_shape {
    const uint8_t* first;   // where the outer contents start
    uint16_t first_length;  // total size of the first element
    uint32_t count;         // elements seen, at most 10
    uint8_t tags[10];       // their identifier octets
};

// der_scan_shape: checks that data is one SEQUENCE (short, 81 or 82 length
// form, minimal) ending exactly at the input's end whose contents are at most
// ten elements with short, 81 or 82 lengths, where an element of length 0
// must be the last. Records the first ten identifiers. Never fails loudly;
// length is taken modulo 65,536.
bool der_scan_shape(der_shape* shape, const uint8_t* data, uint16_t length) noexcept;
// der_scan_first_contents / der_scan_second_contents: the contents and length
// of the first / second element a scan saw; nothing is written when fewer
// were seen; the length is 0 for a length form outside short, 81 and 82.
void der_scan_first_contents(const der_shape* shape, const uint8_t** contents,
                             uint16_t* length) noexcept;
void der_scan_second_contents(const der_shape* shape, const uint8_t** contents,
                              uint16_t* length) noexcept;

// ---- Time values -------------------------------------------------------------

// der_time_format: seconds since 1970 (UTC, proleptic Gregorian) as
// YYMMDDHHMMSSZ (four_digit 0, 13 characters, the year modulo 100) or
// YYYYMMDDHHMMSSZ (four_digit 1, 15 characters, years 1 to 9999). No NUL.
void der_time_format(char* out, int64_t seconds, int four_digit) noexcept;
void der_utc_time_format(char out[13], int64_t seconds) noexcept;
void der_generalized_time_format(char out[15], int64_t seconds) noexcept;
// der_utc_time_parse / der_generalized_time_parse: the second count of a
// validated 13- / 15-character text; YY of 50 and above is 19YY. The text is
// not checked.
int64_t der_utc_time_parse(const char* text) noexcept;
int64_t der_generalized_time_parse(const char* text) noexcept;
// der_time_fields_valid: true when the 13 characters read YYMMDDHHMMSSZ with
// month 01-12, day 01-31, hour 00-23, minute and second 00-59.
bool der_time_fields_valid(const char* text) noexcept;

// ---- Writer and PEM ----------------------------------------------------------

// der_node: one node of an encoder's tree. flags = kind | mode.
struct der_node {
    uint8_t flags;
    uint8_t tag;
    const void* data;
    uint32_t length;
};

enum der_node_flags : uint8_t {
    // Kinds (flags & 0x30).
    DER_PRIMITIVE = 0x00,    // data: contents, length: their count
    DER_CONSTRUCTED = 0x10,  // data: null-terminated der_node* array; length: cache
    DER_ENCODED = 0x20,      // data: a whole element, length: its size
    DER_CALLBACK = 0x30,     // data: a der_callback; length: cache
    // Contents modes (flags & 3).
    DER_PLAIN = 0,
    DER_MAGNITUDE = 1,       // INTEGER: 00 before a first octet with bit 7 set
    DER_BITS = 2,            // BIT STRING with no unused bits: 00 first
    DER_NAMED_BITS = 3,      // BIT STRING: unused bits = trailing zeros of the last octet
};

// der_write_fn: writes one whole element at dest and returns its size; with a
// null dest only returns the size.
using der_write_fn = uint32_t (*)(uint8_t* dest, const void* user) noexcept;
struct der_callback {
    der_write_fn fn;
    const void* user;
};

// der_node_size: the encoded size of the tree, caching constructed and
// callback sizes in the nodes. 0 only for an empty encoded or callback node.
uint32_t der_node_size(der_node* node) noexcept;
// der_node_write: writes a tree measured by der_node_size; returns the bytes
// written.
uint32_t der_node_write(uint8_t* dest, const der_node* node) noexcept;
// der_encode: the DER of the tree in a new buffer; null with EINVAL when the
// tree measures 0, ENOMEM when no buffer.
[[nodiscard]] byte_buffer* der_encode(der_node* root) noexcept;

// pem_label: the PEM armour labels.
enum pem_label : uint32_t {
    PEM_NONE = 0,
    PEM_RSA_PRIVATE_KEY = 1,
    PEM_DSA_PRIVATE_KEY = 2,
    PEM_EC_PRIVATE_KEY = 3,
    PEM_PRIVATE_KEY = 4,
    PEM_RSA_PUBLIC_KEY = 5,
    PEM_PUBLIC_KEY = 6,
    PEM_CERTIFICATE_REQUEST = 7,
    PEM_CERTIFICATE = 8,
    PEM_DH_PARAMETERS = 9,
    PEM_X942_DH_PARAMETERS = 10,
    PEM_DSA_PARAMETERS = 11,
    PEM_EC_PARAMETERS = 12,
};

// pem_encode: "-----BEGIN <label>-----" CR LF, base64 lines of 64 characters
// each ending in CR LF, "-----END <label>-----" and a NUL, in one malloc
// block (release with free); the length without the NUL goes to *out_length
// when not null. Null with EINVAL for an empty tree or a label outside 1-12,
// ENOMEM on overflow or no memory.
[[nodiscard]] char* pem_encode(der_node* root, uint32_t label, size_t* out_length) noexcept;

// pem_decode: the bytes of the first PEM block of text: any BEGIN label,
// only whitespace before it, characters outside base64 skipped, nothing
// after the END marker looked at. Null with EINVAL when the text is not PEM
// or the body decodes to nothing, ENOMEM when no buffer.
[[nodiscard]] byte_buffer* pem_decode(const char* text, size_t length) noexcept;
// pem_decode_in_place: the same, writing the bytes over the start of buf and
// their count to *length; false with EINVAL (buf untouched) when not PEM. An
// empty body gives length 0.
[[nodiscard]] bool pem_decode_in_place(uint8_t* buf, size_t* length) noexcept;

// ---- Object identifiers ------------------------------------------------------

// oid_entry: one registry row: contents octets (3 to 14), their CRC-32, the
// octets and the name.
struct oid_entry {
    uint32_t length;
    uint32_t crc32;
    const uint8_t* contents;
    const char* name;
};

// oid_lookup: the id of DER OBJECT IDENTIFIER contents octets, 0 when unknown.
oid_id oid_lookup(const uint8_t* contents, uint32_t length) noexcept;
// oid_entry_by_id: the row of an id, null outside 1 to 391.
const oid_entry* oid_entry_by_id(oid_id id) noexcept;
// oid_name: the row's name, "Unknown" outside 1 to 391.
const char* oid_name(oid_id id) noexcept;

// ---- Signature value {r, s} --------------------------------------------------

struct asn1_sig_rs {
    der_field r;
    der_field s;
};

// asn1_sig_rs_decode(_cb): SEQUENCE { r INTEGER, s INTEGER }; decoded fields
// keep the 00 octet before a magnitude with bit 7 set.
[[nodiscard]] bool asn1_sig_rs_decode_cb(asn1_sig_rs* out, const uint8_t* data, size_t length,
                                         asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool asn1_sig_rs_decode(asn1_sig_rs* out, const uint8_t* data,
                                      size_t length) noexcept;
uint32_t asn1_sig_rs_encode(uint8_t* dest, const asn1_sig_rs* sig) noexcept;
[[nodiscard]] byte_buffer* asn1_sig_rs_to_der(const asn1_sig_rs* sig) noexcept;

// ---- Domain parameters -------------------------------------------------------

struct asn1_dsa_params {
    der_field p, q, g;
};

// asn1_dh_params: PKCS #3 (q absent, tag 0) or X9.42 (q present);
// private_value_length 0 means absent.
struct asn1_dh_params {
    der_field p, g, q;
    uint16_t private_value_length;
};

[[nodiscard]] bool asn1_dsa_params_decode_cb(asn1_dsa_params* out, const uint8_t* data,
                                             size_t length, asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool asn1_dsa_params_decode(asn1_dsa_params* out, const uint8_t* data,
                                          size_t length) noexcept;
// PKCS #3 DHParameter only; a privateValueLength must have 1 or 2 octets.
[[nodiscard]] bool asn1_pkcs3_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data,
                                                  size_t length, asn1_log_fn log,
                                                  void* user) noexcept;
[[nodiscard]] bool asn1_pkcs3_dh_params_decode(asn1_dh_params* out, const uint8_t* data,
                                               size_t length) noexcept;
// X9.42 DomainParameters only; j and validationParms are read and dropped.
[[nodiscard]] bool asn1_x942_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data,
                                                 size_t length, asn1_log_fn log,
                                                 void* user) noexcept;
[[nodiscard]] bool asn1_x942_dh_params_decode(asn1_dh_params* out, const uint8_t* data,
                                              size_t length) noexcept;
// Either form: a third INTEGER of 1-2 octets is a privateValueLength (1 to 159
// refused), of 3 or more octets q.
[[nodiscard]] bool asn1_dh_params_decode_cb(asn1_dh_params* out, const uint8_t* data,
                                            size_t length, asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool asn1_dh_params_decode(asn1_dh_params* out, const uint8_t* data,
                                         size_t length) noexcept;
// ECParameters: a named curve only; *curve is its registry id.
[[nodiscard]] bool asn1_ec_params_decode_cb(oid_id* curve, const uint8_t* data, size_t length,
                                            asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool asn1_ec_params_decode(oid_id* curve, const uint8_t* data,
                                         size_t length) noexcept;

uint32_t asn1_dsa_params_encode(uint8_t* dest, const asn1_dsa_params* params) noexcept;
[[nodiscard]] byte_buffer* asn1_dsa_params_to_der(const asn1_dsa_params* params) noexcept;
[[nodiscard]] char* asn1_dsa_params_to_pem(const asn1_dsa_params* params,
                                           size_t* out_length) noexcept;
uint32_t asn1_pkcs3_dh_params_encode(uint8_t* dest, const asn1_dh_params* params) noexcept;
[[nodiscard]] byte_buffer* asn1_pkcs3_dh_params_to_der(const asn1_dh_params* params) noexcept;
[[nodiscard]] char* asn1_pkcs3_dh_params_to_pem(const asn1_dh_params* params,
                                                size_t* out_length) noexcept;
// X9.42 writes p, g, q only; size 0 / EINVAL without q.
uint32_t asn1_x942_dh_params_encode(uint8_t* dest, const asn1_dh_params* params) noexcept;
[[nodiscard]] byte_buffer* asn1_x942_dh_params_to_der(const asn1_dh_params* params) noexcept;
[[nodiscard]] char* asn1_x942_dh_params_to_pem(const asn1_dh_params* params,
                                               size_t* out_length) noexcept;
// EC: size 0 / EINVAL for curve 0 or an id outside the registry.
uint32_t asn1_ec_params_encode(uint8_t* dest, oid_id curve) noexcept;
[[nodiscard]] byte_buffer* asn1_ec_params_to_der(oid_id curve) noexcept;
[[nodiscard]] char* asn1_ec_params_to_pem(oid_id curve, size_t* out_length) noexcept;

// ---- Private keys ------------------------------------------------------------

struct asn1_rsa_other_prime {
    der_field r, d, t;
};

// Other primes of a multi-prime RSA key (10 primes in all).
constexpr unsigned ASN1_RSA_MAX_OTHER_PRIMES = 8;

// asn1_rsa_private_key: PKCS #1 RSAPrivateKey, version 0 (two primes) or 1.
struct asn1_rsa_private_key {
    der_field n, e, d, p, q, dp, dq, qinv;
    asn1_rsa_other_prime other[ASN1_RSA_MAX_OTHER_PRIMES];
    uint32_t version;
    uint8_t other_count;
};

[[nodiscard]] bool asn1_rsa_private_key_decode_cb(asn1_rsa_private_key* out, const uint8_t* data,
                                                  size_t length, asn1_log_fn log,
                                                  void* user) noexcept;
[[nodiscard]] bool asn1_rsa_private_key_decode(asn1_rsa_private_key* out, const uint8_t* data,
                                               size_t length) noexcept;
// asn1_rsa_private_key_output: mode 0 measures (writing to out when not null)
// and stores the size in *out_value (uint32_t); mode 1 stores a new DER
// byte_buffer* in *out_value; mode 2 stores PEM text (char*) in *out_value and
// its length in *(size_t*)out. Returns false with errno on failure.
bool asn1_rsa_private_key_output(int mode, const asn1_rsa_private_key* key, void* out,
                                 void* out_value) noexcept;
// Size 0 / EINVAL for version 1 without 1 to 8 other primes, or a version
// other than 0 and 1.
uint32_t asn1_rsa_private_key_encode(uint8_t* dest, const asn1_rsa_private_key* key) noexcept;
[[nodiscard]] byte_buffer* asn1_rsa_private_key_to_der(const asn1_rsa_private_key* key) noexcept;
[[nodiscard]] char* asn1_rsa_private_key_to_pem(const asn1_rsa_private_key* key,
                                                size_t* out_length) noexcept;

// asn1_dsa_private_key: the traditional DSA private key; also the DSA member
// of pkcs8_record, whose params are the AlgorithmIdentifier's Dss-Parms.
struct asn1_dsa_private_key {
    asn1_dsa_params params;  // p, q, g
    der_field y, x;
};

[[nodiscard]] bool asn1_dsa_private_key_decode_cb(asn1_dsa_private_key* out, const uint8_t* data,
                                                  size_t length, asn1_log_fn log,
                                                  void* user) noexcept;
[[nodiscard]] bool asn1_dsa_private_key_decode(asn1_dsa_private_key* out, const uint8_t* data,
                                               size_t length) noexcept;
uint32_t asn1_dsa_private_key_encode(uint8_t* dest, const asn1_dsa_private_key* key) noexcept;
[[nodiscard]] byte_buffer* asn1_dsa_private_key_to_der(const asn1_dsa_private_key* key) noexcept;
[[nodiscard]] char* asn1_dsa_private_key_to_pem(const asn1_dsa_private_key* key,
                                                size_t* out_length) noexcept;

// asn1_ec_private_key: SEC 1 ECPrivateKey. curve 0: not in the registry.
// public_key: the point after the BIT STRING's first octet, tag 4; absent
// when tag is 0.
struct asn1_ec_private_key {
    oid_id curve;
    der_field private_key;
    der_field public_key;
};

[[nodiscard]] bool asn1_ec_private_key_decode_cb(asn1_ec_private_key* out, const uint8_t* data,
                                                 size_t length, asn1_log_fn log,
                                                 void* user) noexcept;
[[nodiscard]] bool asn1_ec_private_key_decode(asn1_ec_private_key* out, const uint8_t* data,
                                              size_t length) noexcept;
// Size 0 / EINVAL for curve 0.
uint32_t asn1_ec_private_key_encode(uint8_t* dest, const asn1_ec_private_key* key) noexcept;
[[nodiscard]] byte_buffer* asn1_ec_private_key_to_der(const asn1_ec_private_key* key) noexcept;
[[nodiscard]] char* asn1_ec_private_key_to_pem(const asn1_ec_private_key* key,
                                               size_t* out_length) noexcept;
// pkcs8_ec_private_key_encode: the ECPrivateKey without [0], as PKCS #8 holds it.
uint32_t pkcs8_ec_private_key_encode(uint8_t* dest, const asn1_ec_private_key* key) noexcept;

// ---- Public keys and RSA-PSS parameters --------------------------------------

struct asn1_rsa_public_key {
    der_field n, e;
};

// asn1_pss_params: RSASSA-PSS-params as registry ids. Without parameters:
// {OID_ID_SHA1, OID_ID_SHA1, 20, 0xBC, 0}; restricted is 1 when the key
// carried parameters.
struct asn1_pss_params {
    oid_id hash;
    oid_id mgf1_hash;
    uint16_t salt_length;
    uint8_t trailer;
    uint8_t restricted;
};

[[nodiscard]] bool asn1_rsa_public_key_decode_cb(asn1_rsa_public_key* out, const uint8_t* data,
                                                 size_t length, asn1_log_fn log,
                                                 void* user) noexcept;
[[nodiscard]] bool asn1_rsa_public_key_decode(asn1_rsa_public_key* out, const uint8_t* data,
                                              size_t length) noexcept;
uint32_t asn1_rsa_public_key_encode(uint8_t* dest, const asn1_rsa_public_key* key) noexcept;
[[nodiscard]] byte_buffer* asn1_rsa_public_key_to_der(const asn1_rsa_public_key* key) noexcept;
[[nodiscard]] char* asn1_rsa_public_key_to_pem(const asn1_rsa_public_key* key,
                                               size_t* out_length) noexcept;
// asn1_pss_params_encode: only the members that differ from the defaults;
// size 0 when a hash id is 0 or the trailer is not 0xBC.
uint32_t asn1_pss_params_encode(uint8_t* dest, const asn1_pss_params* params) noexcept;

// spki_record: a public key of any algorithm (SubjectPublicKeyInfo).
struct spki_raw_key {
    der_field key;  // the BIT STRING's bytes after its first octet, tag 4
};
struct spki_ec_key {
    oid_id curve;
    der_field point;
};
struct spki_dsa_key {
    asn1_dsa_params params;
    der_field y;
};
struct spki_dh_key {
    asn1_dh_params params;
    der_field y;
};
struct spki_rsa_key {
    asn1_rsa_public_key key;
    asn1_pss_params pss;  // OID_ID_RSASSA_PSS only
};
struct spki_record {
    oid_id algorithm;
    union {
        spki_raw_key raw;  // OID_ID_X448, OID_ID_X25519, OID_ID_ED25519, OID_ID_ED448
        spki_ec_key ec;    // OID_ID_EC_PUBLIC_KEY
        spki_dsa_key dsa;  // OID_ID_DSA
        spki_dh_key dh;    // OID_DHPUBLICNUMBER, OID_DH_KEY_AGREEMENT
        spki_rsa_key rsa;  // OID_RSA_ENCRYPTION, OID_ID_RSASSA_PSS
    } key;
};

[[nodiscard]] bool x509_spki_decode_cb(spki_record* out, const uint8_t* data, size_t length,
                                       asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool x509_spki_decode(spki_record* out, const uint8_t* data,
                                    size_t length) noexcept;
bool x509_spki_is_complete(const spki_record* key) noexcept;
// Size 0 / EINVAL for an incomplete record.
uint32_t x509_spki_encode(uint8_t* dest, const spki_record* key) noexcept;
[[nodiscard]] byte_buffer* x509_spki_to_der(const spki_record* key) noexcept;
[[nodiscard]] char* x509_spki_to_pem(const spki_record* key, size_t* out_length) noexcept;
// x509_key_identifier_der: SHA-1 of the subjectPublicKey bits of a DER
// SubjectPublicKeyInfo (RFC 5280 4.2.1.2 method 1); false when the input is
// not two elements 30 and 03 by the shape scan (errno EINVAL).
[[nodiscard]] bool x509_key_identifier_der(uint8_t out[20], const uint8_t* data,
                                           size_t length) noexcept;
// x509_key_identifier: the same for a record; false with EINVAL when it is
// incomplete, ENOMEM without memory.
[[nodiscard]] bool x509_key_identifier(uint8_t out[20], const spki_record* key) noexcept;

// ---- PKCS #8 -----------------------------------------------------------------

struct pkcs8_raw_key {
    der_field private_key;
    der_field public_key;  // tag 4 when present
};
struct pkcs8_dh_key {
    asn1_dh_params params;
    der_field x;
    der_field y;  // absent in version 0
};

// pkcs8_record: a private key of any algorithm; also what the traditional
// decoders fill through asn1_private_key_decode_any.
//
// version: 1 for a OneAsymmetricKey whose [1] publicKey the record keeps
// (raw, DSA and DH keys: their public key field), else 0. The kinds with no
// place for [1] (RSA, RSA-PSS, EC) read a OneAsymmetricKey's [1] and drop it,
// so they decode as version 0 whatever version they were read in.
struct pkcs8_record {
    uint32_t version;  // 0 PrivateKeyInfo, 1 OneAsymmetricKey with [1]
    oid_id algorithm;
    union {
        pkcs8_raw_key raw;              // OID_ID_X448, OID_ID_X25519, OID_ID_ED25519, OID_ID_ED448
        asn1_ec_private_key ec;         // OID_ID_EC_PUBLIC_KEY
        asn1_dsa_private_key dsa;       // OID_ID_DSA (y absent in version 0)
        pkcs8_dh_key dh;                // OID_DHPUBLICNUMBER, OID_DH_KEY_AGREEMENT
        asn1_rsa_private_key rsa;       // OID_RSA_ENCRYPTION, OID_ID_RSASSA_PSS
    } key;
    asn1_pss_params pss;  // OID_ID_RSASSA_PSS
};

[[nodiscard]] bool pkcs8_decode_cb(pkcs8_record* out, const uint8_t* data, size_t length,
                                   asn1_log_fn log, void* user) noexcept;
[[nodiscard]] bool pkcs8_decode(pkcs8_record* out, const uint8_t* data, size_t length) noexcept;
// pkcs8_is_complete: a known algorithm with the parameters its form writes,
// version 0 or 1, and in version 1 the public key of a kind that keeps one.
bool pkcs8_is_complete(const pkcs8_record* key) noexcept;
// Size 0 / EINVAL for a record that is not complete. Attributes are never
// written. Version 1 and [1] are written together, and only for a version-1
// record of a kind that keeps [1]; a version-1 record of any other kind
// writes version 0, as it decodes.
uint32_t pkcs8_encode(uint8_t* dest, const pkcs8_record* key) noexcept;
[[nodiscard]] byte_buffer* pkcs8_to_der(const pkcs8_record* key) noexcept;
[[nodiscard]] char* pkcs8_to_pem(const pkcs8_record* key, size_t* out_length) noexcept;

// ---- Key structure detection -------------------------------------------------

// asn1_private_key_decode_any(_cb): recognises PKCS #8, OneAsymmetricKey, SEC 1
// EC, DSA and PKCS #1 RSA private keys by their outer shape, logs the kind at
// ASN1_LOG_INFO and decodes into out. A refused shape gives false without a
// message, except "ASN.1 encoding invalid" when the outer scan fails. The
// caller wipes out on every path.
[[nodiscard]] bool asn1_private_key_decode_any_cb(pkcs8_record* out, const uint8_t* data,
                                                  size_t length, asn1_log_fn log,
                                                  void* user) noexcept;
[[nodiscard]] bool asn1_private_key_decode_any(pkcs8_record* out, const uint8_t* data,
                                               size_t length) noexcept;
// asn1_public_key_decode_any(_cb): SubjectPublicKeyInfo, PKCS #1
// RSAPublicKey, and the subject key of an X.509 certificate or a PKCS #10
// request (decoded whole, with their checks).
[[nodiscard]] bool asn1_public_key_decode_any_cb(spki_record* out, const uint8_t* data,
                                                 size_t length, asn1_log_fn log,
                                                 void* user) noexcept;
[[nodiscard]] bool asn1_public_key_decode_any(spki_record* out, const uint8_t* data,
                                              size_t length) noexcept;
