// The public-key layer: key handles, loading, signing and verification.
// RSA signing is constant time in the private key (CRT exponentiation,
// recombination and the re-encryption check); verification and everything on
// public keys is not.
//
// Failure is a null, 0 or false result with errno set: EINVAL for bad
// arguments, unsupported types, malformed or inconsistent keys and failed
// checks; ENOMEM for exhausted memory and for a key file longer than its
// loader's cap; PKEY_EEMPTY for an empty key file. A verification that only
// finds the signature wrong returns false with errno untouched.
#pragma once

#include "crypto/runtime/buffer.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// errno of an empty key or parameters file. Never pass it to strerror: it is
// not an error of the system.
constexpr int PKEY_EEMPTY = 122;

enum pkey_type : uint32_t {
    PKEY_NONE = 0,
    PKEY_RSA = 1,
    PKEY_DSA = 2,
    PKEY_DH = 3,
    PKEY_EC = 4,
    PKEY_ED25519 = 5,
    PKEY_RSA_PSS = 6,
    PKEY_ED448 = 7,
    PKEY_X25519 = 8,
    PKEY_X448 = 9,
};

enum pkey_usage_flags : uint32_t {
    PKEY_USAGE_SIGN = 0x01,
    PKEY_USAGE_VERIFY = 0x02,
    PKEY_USAGE_ENCRYPT = 0x04,
    PKEY_USAGE_DECRYPT = 0x08,
    PKEY_USAGE_DERIVE = 0x10,
};

// Sign flags. RSA: bits 0-1 the padding; the argument bits name optional
// values read, in this order, from the variable arguments as ints.
// DSA/ECDSA: the signature form and the nonce mode.
enum pkey_sign_flags : uint32_t {
    PKEY_SIGN_PKCS1 = 0,            // PKCS #1 v1.5 (RSA-PSS keys: PSS, the key's MGF1)
    PKEY_SIGN_PSS_MGF1_SHA1 = 1,
    PKEY_SIGN_PSS_MGF1_SHA256 = 2,
    PKEY_SIGN_PSS_MGF1_HASH = 3,    // MGF1 over the signing hash
    PKEY_SIGN_PADDING_MASK = 3,
    PKEY_SIGN_SALT_ARG = 0x04,      // salt length from the arguments (low 16 bits)
    PKEY_SIGN_TRAILER_ARG = 0x08,   // trailer byte from the arguments (low 8 bits)
    PKEY_SIGN_MGF1_ARG = 0x10,      // with padding 3: MGF1 hash id from the arguments
    PKEY_SIGN_RAW_RS = 0x01,        // DSA/ECDSA: r || s at the order length, else DER
    PKEY_SIGN_NONCE_RFC6979 = 0x02,
    PKEY_SIGN_NONCE_RFC6979_RANDOM = 0x04,
};

// Named curves that the key layer reports and generates on; 0: any other.
enum pkey_curve : uint32_t {
    PKEY_CURVE_OTHER = 0,
    PKEY_CURVE_PRIME192V1 = 1,
    PKEY_CURVE_SECP224R1 = 2,
    PKEY_CURVE_PRIME256V1 = 3,
    PKEY_CURVE_SECP384R1 = 4,
    PKEY_CURVE_SECP521R1 = 5,
    PKEY_CURVE_SECT233R1 = 6,
    PKEY_CURVE_SECT233K1 = 7,
    PKEY_CURVE_SECP256K1 = 8,
    PKEY_CURVE_BRAINPOOLP256R1 = 9,
    PKEY_CURVE_BRAINPOOLP384R1 = 10,
    PKEY_CURVE_BRAINPOOLP512R1 = 11,
    PKEY_CURVE_SM2 = 12,
};

// RSA-PSS parameters of a key, and the argument record of RSA-PSS signing.
// Unrestricted defaults: SHA-1 for both hashes, salt 20, trailer 0xBC.
struct pss_params {
    int32_t hash_id;       // -1 when unknown
    int32_t mgf1_hash_id;
    uint16_t salt_length;
    uint8_t trailer;
    uint8_t restricted;    // 1: the key is bound to these parameters
};

// The key handle; its layout is the key layer's own (crypto/pkey/internal.h).
struct pkey;

// Records of key components: what the accessors below return and the constructors take.
struct rsa_public_components {
    const uint8_t* n;
    const uint8_t* e;
    uint32_t n_length;
    uint32_t e_length;
};
struct rsa_pss_public_components {
    const uint8_t* n;
    const uint8_t* e;
    uint32_t n_length;
    uint32_t e_length;
    int32_t hash_id;
    int32_t mgf1_hash_id;
    uint16_t salt_length;
    uint8_t trailer;
    uint8_t restricted;
};
struct dsa_public_components {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
    const uint8_t* y;
    uint32_t y_length;
};
struct ec_point_xy {
    const uint8_t* curve_oid;  // contents octets of the curve's OID
    const uint8_t* x;
    const uint8_t* y;
    uint32_t oid_length;
    uint32_t x_length;
    uint32_t y_length;
};
// An EC public key as components: the curve's OID contents and a SEC 1
// point (0x04 X Y, 0x02/0x03 X, or hybrid 0x06/0x07 X Y).
struct ec_public_components {
    const uint8_t* curve_oid;
    const uint8_t* point;
    uint32_t oid_length;
    uint32_t point_length;
};
struct x500_name_attribute;
struct x509_general_name;

// Caller-held blinding storage of RSA decryption: A = r^e and B = r^-1 mod n
// in Montgomery form (words(n) 32-bit words each), then a count of uses
// left; size 8 * words(n) + 4 bytes. {null, 0} asks the library to allocate
// it. The caller wipes and frees `values`; one record per thread.
struct rsa_blinding {
    uint32_t* values;
    uint32_t size;
};

// Log callback of the DER decoders: (level, user, format, ...).
using asn1_log_fn = void (*)(int level, void* user, const char* format, ...);

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

// pkey_private_release: drops one reference; the last one overwrites the
// secret region with zeros and frees the handle. Null does nothing.
void pkey_private_release(pkey* key) noexcept;
// pkey_public_release: drops one reference; the last one frees the handle
// without wiping. Null does nothing.
void pkey_public_release(pkey* key) noexcept;
// pkey_private_retain, pkey_public_retain: one more reference; key not null.
// Retain and release count with a plain (not atomic) counter: threads that
// share a handle must hold their own lock around them, or the count can be
// lost and the handle freed while in use.
void pkey_private_retain(pkey* key) noexcept;
void pkey_public_retain(pkey* key) noexcept;
// pkey_type_of: the handle's type tag.
pkey_type pkey_type_of(const pkey* key) noexcept;
// pkey_bits: modulus bits for RSA and RSA-PSS, bits of p for DSA and DH,
// bits of the curve order for EC, 256 or 448 for raw keys, 0 for any other.
uint32_t pkey_bits(const pkey* key) noexcept;
// pkey_ec_named_curve: the curve of an EC handle, 0 for any other curve or
// any handle that is not EC.
pkey_curve pkey_ec_named_curve(const pkey* key) noexcept;
// pkey_usage: what the type may do: RSA 0x0F, DSA 0x03, DH 0x10, EC 0x13,
// RSA-PSS 0x03, raw types their descriptor's set, 0 for any other.
uint32_t pkey_usage(const pkey* key) noexcept;

// ---------------------------------------------------------------------------
// Loading: PEM (any label) or DER; private keys as PKCS #1, PKCS #8 or
// OneAsymmetricKey; public keys as SubjectPublicKeyInfo or PKCS #1. check
// asks for the algorithm's consistency checks; a raw private key's public
// key is derived in any case, and one in the file that differs is EINVAL.
// A new handle with one reference, or null with errno.
// ---------------------------------------------------------------------------

// pkey_private_from_file: reads at most 16384 bytes (a longer file: ENOMEM;
// an empty one: PKEY_EEMPTY; the open's or read's errno) into a stack buffer
// wiped before return.
[[nodiscard]] pkey* pkey_private_from_file(const char* path, bool check) noexcept;
[[nodiscard]] pkey* pkey_private_from_file_log(const char* path, bool check, asn1_log_fn log,
                                               void* user) noexcept;
// pkey_public_from_file: the same with a cap of 8192 bytes and no wipe.
[[nodiscard]] pkey* pkey_public_from_file(const char* path, bool check) noexcept;
[[nodiscard]] pkey* pkey_public_from_file_log(const char* path, bool check, asn1_log_fn log,
                                              void* user) noexcept;
// pkey_private_from_memory: PEM first (the body wiped afterwards), DER when
// the data is not PEM (EINVAL, never PKEY_EEMPTY, for anything else).
[[nodiscard]] pkey* pkey_private_from_memory(const void* data, uint32_t length,
                                             bool check) noexcept;
[[nodiscard]] pkey* pkey_private_from_memory_log(const void* data, uint32_t length, bool check,
                                                 asn1_log_fn log, void* user) noexcept;
[[nodiscard]] pkey* pkey_public_from_memory(const void* data, uint32_t length,
                                            bool check) noexcept;
[[nodiscard]] pkey* pkey_public_from_memory_log(const void* data, uint32_t length, bool check,
                                                asn1_log_fn log, void* user) noexcept;
// pkey_private_decode_der, pkey_public_decode_der: a handle from DER bytes.
// The decoded private record is wiped on every path.
[[nodiscard]] pkey* pkey_private_decode_der(const uint8_t* der, uint32_t length, bool check,
                                            asn1_log_fn log, void* user) noexcept;
[[nodiscard]] pkey* pkey_public_decode_der(const uint8_t* der, uint32_t length, bool check,
                                           asn1_log_fn log, void* user) noexcept;
// pkey_hash_id_from_oid: the hash id of a hash OID id (the RSA-PSS hash map),
// -1 for any other. pkey_hash_oid_from_id: the reverse map, 0 for none.
int32_t pkey_hash_id_from_oid(uint32_t oid) noexcept;
uint32_t pkey_hash_oid_from_id(int32_t hash) noexcept;

// ---------------------------------------------------------------------------
// Signing and verification. Hash ids must be registry hashes with a digest
// (7..33) or -1 for Ed448 handles, else EINVAL. The optional values follow
// the flags as ints (see pkey_sign_flags).
// ---------------------------------------------------------------------------

// pkey_sign: a new byte_buffer with the signature (RSA: the modulus length),
// released by the caller with free; null with errno: EINVAL for a public
// handle, when the type cannot sign, the hash or parameters do not fit the
// key, or the key fails its re-encryption check; ENOMEM.
[[nodiscard]] byte_buffer* pkey_sign(pkey* key, int32_t hash, const void* message,
                                     uint32_t length, uint32_t flags, ...) noexcept;
// pkey_sign_digest: the same over a digest (its length checked by the scheme).
[[nodiscard]] byte_buffer* pkey_sign_digest(pkey* key, int32_t hash, const void* digest,
                                            uint32_t length, uint32_t flags, ...) noexcept;
// pkey_sign_ex: the common body; digest 0 for a message, 1 for a digest.
[[nodiscard]] byte_buffer* pkey_sign_ex(pkey* key, int32_t hash, const void* data,
                                        uint32_t length, int digest, uint32_t flags,
                                        ...) noexcept;
// pkey_verify: true for a valid signature. An empty signature is false with
// errno untouched; an RSA signature not of the modulus length is EINVAL.
[[nodiscard]] bool pkey_verify(pkey* key, int32_t hash, const void* message, uint32_t length,
                               const void* signature, uint32_t signature_length, uint32_t flags,
                               ...) noexcept;
// pkey_verify_digest: a digest length other than the hash's digest size is
// refused with EINVAL before anything else.
[[nodiscard]] bool pkey_verify_digest(pkey* key, int32_t hash, const void* digest,
                                      uint32_t length, const void* signature,
                                      uint32_t signature_length, uint32_t flags, ...) noexcept;
[[nodiscard]] bool pkey_verify_ex(pkey* key, int32_t hash, const void* data, uint32_t length,
                                  int digest, const void* signature, uint32_t signature_length,
                                  uint32_t flags, ...) noexcept;

// ---------------------------------------------------------------------------
// Key encoders. Private output: the traditional structure of the type
// (PKCS #1 RSAPrivateKey, version 1 with more than two primes; the DSA
// private key; SEC 1 ECPrivateKey with the uncompressed point; labels "RSA
// PRIVATE KEY", "DSA PRIVATE KEY", "EC PRIVATE KEY"), or PKCS #8 (label
// "PRIVATE KEY"; version 1 with the public key for DSA, DH and raw keys;
// RSA-PSS under id-RSASSA-PSS with its parameters). Public output:
// SubjectPublicKeyInfo (label "PUBLIC KEY"). PEM lines end in CR LF; the
// text's length goes through the length pointer when it is not null.
// Private DER is released with buf_free, private PEM wiped and released
// with free; public output is released with free. Null with errno: EINVAL
// for a type without the form (traditional RSA-PSS, DH and raw keys) or a
// record the writer refuses (a PSS hash without an OID) and a private
// encoder given a public handle, ENOMEM. The exported components are
// wiped after every encoding. Not constant time in the key's lengths.
// ---------------------------------------------------------------------------

[[nodiscard]] byte_buffer* pkey_private_to_der(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_private_to_der_traditional(const pkey* key) noexcept;
[[nodiscard]] char* pkey_private_to_pem(const pkey* key, uint32_t* length) noexcept;
[[nodiscard]] char* pkey_private_to_pem_traditional(const pkey* key, uint32_t* length) noexcept;
[[nodiscard]] byte_buffer* pkey_public_to_der(const pkey* key) noexcept;
[[nodiscard]] char* pkey_public_to_pem(const pkey* key, uint32_t* length) noexcept;

// ---------------------------------------------------------------------------
// Certificates and certification requests signed by a key. The signature
// algorithm follows the signing key's type and the hash id: RSA
// (md5/ripemd160/sha1/sha2/sha3 WithRSAEncryption, NULL parameters), DSA
// and ECDSA (SHA-1, SHA-2, SHA-3; EC also RIPEMD-160 as ecdsa-plain), RSA-PSS
// (id-RSASSA-PSS for any hash with an OID; trailer 0xBC; a restricted key
// only its own hash), Ed25519 (hash 13) and Ed448 (hash -1). Names are
// x500_name_attribute records (attribute 1-17), general names
// x509_general_name records (crypto/asn1/x509.h). DER results are released
// with free, PEM text with free (length through length when not null).
// Null with errno: EINVAL for a key type or hash outside the table, missing
// names and the builders' checks, ENOMEM, the signer's errno.
// ---------------------------------------------------------------------------

struct x509_extension;

// pkey_cert_signer: the signing record handed to pkey_cert_sign_callback.
struct pkey_cert_signer {
    int32_t hash_id;
    uint32_t algorithm;  // the signature-algorithm OID id
};
// pkey_cert_sign_callback: the builders' signing callback: user is the
// private key, param a pkey_cert_signer; pkey_sign over the bytes (RSA-PSS:
// the parameters written; ecdsa-plain: r || s; else the DER form).
[[nodiscard]] byte_buffer* pkey_cert_sign_callback(void* user, const void* param,
                                                   const uint8_t* tbs, uint32_t length) noexcept;

// pkey_cert_self_sign_der / _pem: a self-signed v3 certificate valid from
// now for duration seconds, subject and issuer the name (count at least 1),
// with basicConstraints (critical, cA), subjectKeyIdentifier and
// authorityKeyIdentifier, and a random serial.
[[nodiscard]] byte_buffer* pkey_cert_self_sign_der(const pkey* key, const x500_name_attribute* subject,
                                                   uint16_t subject_count, int64_t duration,
                                                   int32_t hash) noexcept;
[[nodiscard]] char* pkey_cert_self_sign_pem(const pkey* key, const x500_name_attribute* subject,
                                            uint16_t subject_count, int64_t duration,
                                            int32_t hash, uint32_t* length) noexcept;

// Issuing flags: bit 0 the ecdsa-plain algorithms; bits 7-15 keyUsage bits
// (x509_key_usage layout: digitalSignature 0x8000 ... decipherOnly 0x0080).
enum pkey_cert_issue_flags : uint16_t {
    PKEY_CERT_ECDSA_PLAIN = 0x0001,
    PKEY_CERT_KEY_USAGE_MASK = 0xFF80,
};
// Further extensions an issued certificate may carry.
constexpr uint16_t PKEY_CERT_MAX_EXTENSIONS = 46;

// pkey_cert_issue_der / _pem: a certificate for subject_key signed by
// issuer. Serial: (serial_second & 0x3FFFFFFF) | 0x40000000, serial_first,
// both big-endian, then 8 random octets. not_before 0 is now. The issuer
// name count must be at least 1, and the subject name or the alternative
// names must be given; at most 46 further extensions. Purposes are
// registered OID ids of extKeyUsage (EINVAL for another). keyCertSign
// without a basicConstraints among the extensions adds one (critical, cA);
// keyUsage bits add a critical keyUsage; then extKeyUsage, the extensions,
// subjectKeyIdentifier and authorityKeyIdentifier.
[[nodiscard]] byte_buffer* pkey_cert_issue_der(
    uint32_t serial_first, uint32_t serial_second, const pkey* issuer,
    const x500_name_attribute* issuer_name, uint16_t issuer_count, int64_t not_before,
    int64_t duration, const pkey* subject_key, const x500_name_attribute* subject_name,
    uint16_t subject_count, const x509_general_name* alt_names, uint16_t alt_count,
    const uint32_t* purposes, uint16_t purpose_count, const x509_extension* extensions,
    uint16_t extension_count, uint16_t flags, int32_t hash) noexcept;
[[nodiscard]] char* pkey_cert_issue_pem(
    uint32_t serial_first, uint32_t serial_second, const pkey* issuer,
    const x500_name_attribute* issuer_name, uint16_t issuer_count, int64_t not_before,
    int64_t duration, const pkey* subject_key, const x500_name_attribute* subject_name,
    uint16_t subject_count, const x509_general_name* alt_names, uint16_t alt_count,
    const uint32_t* purposes, uint16_t purpose_count, const x509_extension* extensions,
    uint16_t extension_count, uint16_t flags, int32_t hash, uint32_t* length) noexcept;

// pkey_csr_to_der / _pem: a PKCS #10 request for the key's public key,
// signed by it, with the alternative names as a non-critical
// subjectAltName (none: no attributes).
[[nodiscard]] byte_buffer* pkey_csr_to_der(const pkey* key, const x500_name_attribute* subject,
                                           uint16_t subject_count,
                                           const x509_general_name* alt_names,
                                           uint16_t alt_count, int32_t hash) noexcept;
[[nodiscard]] char* pkey_csr_to_pem(const pkey* key, const x500_name_attribute* subject,
                                    uint16_t subject_count, const x509_general_name* alt_names,
                                    uint16_t alt_count, int32_t hash,
                                    uint32_t* length) noexcept;

// RSA key-generation parameters (RSA: the first three fields).
struct pkey_rsa_gen_params {
    int32_t bits;          // 1..8192
    uint32_t exponent;     // 0 means 65537
    uint32_t primes;       // 1: chosen by size
    uint8_t has_pss;
    int32_t hash_id;
    int32_t mgf1_hash_id;
    uint16_t salt_length;
    uint8_t trailer;
};
// pkey_generate: a new private key of the type; parts and count are the
// generator's additional input, mixed into every draw (both required, else
// EINVAL). Parameters by type: RSA the first three fields of
// pkey_rsa_gen_params; RSA-PSS all of them (has_pss 0: SHA-1, MGF1-SHA-1,
// salt 20, trailer 0xBC, unrestricted; 1: those values, restricted); DSA
// {u32 L, u32 N}, one of (1024, 160), (2048, 224), (2048, 256), (3072, 256);
// DH the named-group index 1..12 passed as the pointer value; EC {u32
// pkey_curve, u32 curve OID id}, exactly one non-zero; raw types read
// nothing, but a non-null pointer selects the generator's system-entropy
// mode. EINVAL for requests outside these rules; EAGAIN for a failed raw
// draw; the algorithm's errno otherwise.
[[nodiscard]] pkey* pkey_generate(pkey_type type, const void* parameters, const byte_span* parts,
                                  uint32_t count) noexcept;
// pkey_dsa_default_n: the N (bits of q) that goes with L (bits of p) when a
// DSA request names only L: 160 below 2048, else 256, so each L that
// pkey_generate takes gets an allowed pair: (1024, 160), (2048, 256),
// (3072, 256).
constexpr uint32_t pkey_dsa_default_n(uint32_t l) noexcept { return l < 2048 ? 160 : 256; }
// pkey_generate_like: a new private key with the algorithm and domain
// parameters of key (RSA: its modulus size and public exponent, which must
// fit in 32 bits; RSA-PSS keeps its parameters; EC its curve).
[[nodiscard]] pkey* pkey_generate_like(const pkey* key, const byte_span* parts,
                                       uint32_t count) noexcept;
struct pkey_params;
// pkey_generate_from_params: a new DSA, DH or EC private key on the
// domain parameters of params (EINVAL for a missing argument or another
// kind); parts and count as for pkey_generate.
[[nodiscard]] pkey* pkey_generate_from_params(const pkey_params* params, const byte_span* parts,
                                              uint32_t count) noexcept;
// pkey_rsa_generate: an RSA handle, or RSA-PSS with a copy of pss when pss
// is not null; bits 1..8192 (EINVAL), exponent 0 for 65537, the prime
// count as rsa_generate takes it.
[[nodiscard]] pkey* pkey_rsa_generate(const pkey_rsa_gen_params* params, const pss_params* pss,
                                      const byte_span* parts, uint32_t count) noexcept;

// ---------------------------------------------------------------------------
// Key components. Records are one heap block (header, then the big-endian
// bytes without leading zeros) released with free. Each export checks the
// handle's type: EINVAL for another type, ENOMEM.
// ---------------------------------------------------------------------------

// pkey_public_from_private: a new public handle with a copy of the public
// part (RSA-PSS keeps its parameters, restricted flag included). EINVAL for
// a type without a public part, ENOMEM.
[[nodiscard]] pkey* pkey_public_from_private(const pkey* key) noexcept;
// pkey_rsa_public_components: n and e of an RSA handle.
[[nodiscard]] rsa_public_components* pkey_rsa_public_components(const pkey* key) noexcept;
// pkey_rsa_pss_public_components: n, e and the parameters of an RSA-PSS handle.
[[nodiscard]] rsa_pss_public_components* pkey_rsa_pss_public_components(const pkey* key) noexcept;
// pkey_dsa_public_components: p, q, g and y of a DSA handle.
[[nodiscard]] dsa_public_components* pkey_dsa_public_components(const pkey* key) noexcept;
[[nodiscard]] ec_point_xy* pkey_ec_point_xy_trimmed(const pkey* key) noexcept;
[[nodiscard]] ec_point_xy* pkey_ec_point_xy_full(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_ed25519_public_bytes(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_ed448_public_bytes(const pkey* key) noexcept;
// Public handles from component records (one reference; null with errno).
// check asks for the algorithm's public checks. RSA: EINVAL for a bad or
// failing key, E2BIG for a modulus above 2048 bytes. RSA-PSS: with check
// also the size rule of the parameters (EINVAL); the record's parameters,
// restricted flag included, are kept. DSA: EINVAL for bad or failing numbers.
[[nodiscard]] pkey* pkey_rsa_public_from_components(const rsa_public_components* c,
                                                    bool check) noexcept;
[[nodiscard]] pkey* pkey_rsa_pss_public_from_components(const rsa_pss_public_components* c,
                                                        bool check) noexcept;
[[nodiscard]] pkey* pkey_dsa_public_from_components(const dsa_public_components* c,
                                                    bool check) noexcept;
// pkey_oid_name_of: the registry name of DER OID contents, null when the
// OID is not in the registry.
const char* pkey_oid_name_of(const uint8_t* oid, uint32_t length) noexcept;

// Raw public keys. pkey_ed25519_public_bytes, pkey_x25519_public_bytes: a new
// byte_buffer (released with free) of the handle's 32 public bytes; EINVAL
// for a handle of another type. pkey_ed25519_public_from_bytes: a new public
// handle of the 32 bytes; with check they must pass ed25519_public_check
// (EINVAL). pkey_x25519_public_from_bytes: the same without a check. ENOMEM.
[[nodiscard]] byte_buffer* pkey_x25519_public_bytes(const pkey* key) noexcept;
[[nodiscard]] pkey* pkey_ed25519_public_from_bytes(const uint8_t public_key[32],
                                                   bool check) noexcept;
[[nodiscard]] pkey* pkey_x25519_public_from_bytes(const uint8_t public_key[32]) noexcept;
// pkey_x448_public_bytes, pkey_x448_public_from_bytes: the same for X448
// keys (56 bytes).
[[nodiscard]] byte_buffer* pkey_x448_public_bytes(const pkey* key) noexcept;
[[nodiscard]] pkey* pkey_x448_public_from_bytes(const uint8_t public_key[56]) noexcept;
// pkey_ed448_public_bytes: the same for an Ed448 handle's 57 public bytes.
// pkey_ed448_public_from_bytes: a new public handle of the 57 bytes; with a
// non-zero check they must pass ed448_public_check (EINVAL). ENOMEM.
[[nodiscard]] pkey* pkey_ed448_public_from_bytes(const uint8_t public_key[57],
                                                 uint8_t check) noexcept;
// EC components (heap blocks released with free; null with errno).
// pkey_ec_public_components: curve OID and the point in form 0 compressed,
// 1 uncompressed, other hybrid. pkey_ec_point_xy_trimmed / _full: x and y
// without leading zero octets / at the field length.
[[nodiscard]] ec_public_components* pkey_ec_public_components(const pkey* key,
                                                              uint32_t form) noexcept;
// pkey_ec_public_from_components, pkey_ec_public_from_xy: a public EC
// handle; errno 129 for a curve outside the registry, EINVAL for a point
// that does not decode (or a coordinate longer than the field).
[[nodiscard]] pkey* pkey_ec_public_from_components(const ec_public_components* c,
                                                   bool check) noexcept;
[[nodiscard]] pkey* pkey_ec_public_from_xy(const ec_point_xy* xy, bool check) noexcept;
// pkey_nist_curve_name: "P-256", "B-163", ... for the fifteen NIST curves'
// OID contents, else null.
const char* pkey_nist_curve_name(const uint8_t* oid, uint32_t length) noexcept;

// ---------------------------------------------------------------------------
// Signature algorithms, encryption and key agreement
// ---------------------------------------------------------------------------

// The key type, hash and sign flags that produce a signature algorithm.
struct sigalg_info {
    uint32_t key_type;      // pkey_type; 0 for none
    int32_t hash_id;        // -1 for none
    int32_t mgf1_hash_id;   // RSA-PSS only
    uint32_t salt_length;   // RSA-PSS only
    uint32_t flags;         // pkey_sign_flags: 0x17 RSA-PSS, 0x01 ecdsa-plain, else 0
};

// pkey_sigalg_lookup: fills out for a signature-algorithm OID id and tells
// whether its decoded parameters fit it. params points to the RSASSA-PSS
// record (asn1_pss_params) for id-RSASSA-PSS, else to the der_field of the
// parameters element (tag 0: absent); null counts as absent. RSA wants a
// NULL element, DSA, EC and EdDSA none; RSA-PSS wants parameters present
// with hashes the key layer knows. Sets no errno.
[[nodiscard]] bool pkey_sigalg_lookup(sigalg_info* out, uint32_t oid, const void* params) noexcept;
// pkey_sign_sigalg, pkey_verify_sigalg: pkey_sign and pkey_verify with the
// record's hash and flags (RSA-PSS: its MGF1 hash and salt length).
[[nodiscard]] byte_buffer* pkey_sign_sigalg(pkey* key, const sigalg_info* info, const void* data,
                                            uint32_t length) noexcept;
[[nodiscard]] bool pkey_verify_sigalg(pkey* key, const sigalg_info* info, const void* data,
                                      uint32_t length, const void* signature,
                                      uint32_t signature_length) noexcept;
// pkey_type_compatible: both records start with a u32 key type (a pkey, a
// sigalg_info); true when the types are equal, or when RSA-PSS is required
// and the key is RSA.
bool pkey_type_compatible(const void* key, const void* required) noexcept;

// Encryption parameters: scheme 1 is OAEP with the label hash, MGF1 hash
// (both registry hashes with a digest, 7..33) and label; any other scheme
// is PKCS #1 v1.5.
enum pkey_encrypt_scheme : uint32_t {
    PKEY_ENCRYPT_PKCS1 = 0,
    PKEY_ENCRYPT_OAEP = 1,
};
struct pkey_encrypt_params {
    uint32_t scheme;
    int32_t hash_id;
    int32_t mgf1_hash_id;
    const uint8_t* label;
    uint32_t label_length;
};

// pkey_encrypt: a byte_buffer of the modulus length (released with free);
// RSA handles only (EINVAL otherwise, and for a message too long or OAEP
// hash ids outside 7..33); ENOMEM.
[[nodiscard]] byte_buffer* pkey_encrypt(const pkey* key, const pkey_encrypt_params* params,
                                        const void* message, uint32_t length) noexcept;
// pkey_decrypt: a byte_buffer with the message (released with buf_free);
// private RSA handles only, the ciphertext exactly the modulus length.
// blinding: null for a one-time blinding value, else the caller's storage.
// Every padding error is EINVAL alike; PKCS #1 v1.5 padding errors are told
// apart through the result and errno, a padding oracle should this ever be
// fed ciphertexts from outside. Constant time in the decrypted block.
[[nodiscard]] byte_buffer* pkey_decrypt(const pkey* key, const pkey_encrypt_params* params,
                                        const void* ciphertext, uint32_t length,
                                        rsa_blinding* blinding) noexcept;

// Flags of pkey_derive.
enum pkey_derive_flags : uint32_t {
    PKEY_DERIVE_RANDOMISE = 0x01,   // EC: randomised projective coordinates
    PKEY_DERIVE_TRIM_ZEROS = 0x02,  // DH: leading zero octets dropped
};
// pkey_derive: a byte_buffer with the shared secret of the private handle
// own and the peer's handle (released with buf_free). EINVAL for a public
// own, different types, a type that cannot agree, keys on different curves
// or groups, a peer outside the subgroup and an all-zero X25519/X448
// secret; ENOMEM.
// Constant time in the private key.
[[nodiscard]] byte_buffer* pkey_derive(const pkey* own, const pkey* peer, uint32_t flags) noexcept;

// pkey_rsa2048_encrypt_padded: out = EM^e mod n for a 2048-bit RSA handle,
// where EM is HKDF-HMAC-BLAKE2b-512(n, salt message, info e) cut to
// 255 - length bytes, the message, then its length byte, with EM's top bits
// cleared until it is below n. Deterministic: equal messages give equal
// outputs. EINVAL for a message outside 6..254 bytes or another key.
[[nodiscard]] bool pkey_rsa2048_encrypt_padded(const pkey* key, const void* message,
                                               uint32_t length, uint8_t out[256]) noexcept;

// ---------------------------------------------------------------------------
// Comparison and validation
// ---------------------------------------------------------------------------

// pkey_public_equal: the same handle, or the same type, size and public key
// (RSA-PSS: and the same parameters, restricted flag included). Variable
// time (public data). Sets no errno.
[[nodiscard]] bool pkey_public_equal(const pkey* a, const pkey* b) noexcept;
// pkey_equal: the same handle, or pkey_public_equal and the same private
// key. The private parts are compared in constant time over the key's
// shape (prime count and sizes, which are public). False with EINVAL when
// either is not a private handle; otherwise no errno.
[[nodiscard]] bool pkey_equal(const pkey* a, const pkey* b) noexcept;
// pkey_private_check, pkey_public_check: nonzero when the algorithm's checks
// pass (RSA-PSS: also the size rule of its parameters, else EINVAL; raw
// keys: the pair check, or the point check of Ed25519 and Ed448 public keys,
// none for X25519 and X448; DSA and DH: the domain and key checks). 0
// leaves the failing check's errno; 0 without errno for other types;
// pkey_private_check of a public handle: 0 with EINVAL.
[[nodiscard]] int pkey_private_check(const pkey* key) noexcept;
[[nodiscard]] int pkey_public_check(const pkey* key) noexcept;

// ---------------------------------------------------------------------------
// Domain parameters apart from keys: DSA (p, q, g), Diffie-Hellman (p, g and,
// in the X9.42 form, q) or a named curve. One heap block released with
// pkey_params_free. Null, 0 or false with errno: EINVAL for another kind, a
// malformed encoding or an unknown curve; ENOMEM; the file's errors as for key files
// (cap 16384 bytes: ENOMEM beyond, PKEY_EEMPTY for an empty file). Not
// constant time: parameters are public.
// ---------------------------------------------------------------------------

struct dsa_params;
struct dh_params;
struct pkey_params {
    uint32_t kind;         // PKEY_DSA, PKEY_DH or PKEY_EC
    uint32_t curve;        // EC: the curve's OID id; 0 otherwise
    dsa_params* dsa;       // DSA: the parameter record; null otherwise
    dh_params* dh;         // DH: the parameter record; null otherwise
    uint8_t dh_is_static;  // 1: dh is a named group, never freed
};

// Creation arguments of pkey_params_create by kind.
struct pkey_params_dsa_args {
    uint32_t l;  // bits of p
    uint32_t n;  // bits of q
};
struct pkey_params_dh_args {
    uint32_t group;   // named group 1..12; 0: generate
    uint32_t p_bits;
    uint32_t q_bits;
};
struct pkey_params_ec_args {
    uint32_t curve;  // pkey_curve 1..12, or 0
    uint32_t oid;    // curve OID id, or 0; exactly one of the two
};

// pkey_params_decode_der: kind's DER form (DSA Dss-Parms, DH PKCS #3 or
// X9.42, EC a named curve). check asks for the parameter checks.
[[nodiscard]] pkey_params* pkey_params_decode_der(uint32_t kind, const uint8_t* der,
                                                  uint32_t length, bool check) noexcept;
// pkey_params_from_memory: PEM (any label) first, DER when the data is not
// PEM; an empty PEM body is EINVAL.
[[nodiscard]] pkey_params* pkey_params_from_memory(uint32_t kind, const void* data,
                                                   uint32_t length, bool check) noexcept;
[[nodiscard]] pkey_params* pkey_params_from_file(uint32_t kind, const char* path,
                                                 bool check) noexcept;
// pkey_params_create: args of the kind's record (pkey_params_ec_args: a
// curve the registry does not hold, both or neither given: EINVAL).
[[nodiscard]] pkey_params* pkey_params_create(uint32_t kind, const void* args) noexcept;
// pkey_params_of_key: the parameters of a DSA, DH or EC handle (EINVAL for
// another type).
[[nodiscard]] pkey_params* pkey_params_of_key(const pkey* key) noexcept;
// pkey_params_free: null does nothing; a static DH group is left alone.
void pkey_params_free(pkey_params* params) noexcept;
uint32_t pkey_params_kind(const pkey_params* params) noexcept;
// pkey_params_bits: bits of p (DSA, DH) or of the curve's field (EC).
uint32_t pkey_params_bits(const pkey_params* params) noexcept;
// pkey_params_check: the kind's parameter checks; always true for EC.
[[nodiscard]] bool pkey_params_check(const pkey_params* params) noexcept;
// pkey_params_equal: the same kind and parameters (EC: the same curve).
[[nodiscard]] bool pkey_params_equal(const pkey_params* a, const pkey_params* b) noexcept;
// pkey_params_dh_private_bits: DH's private-value length, 0 otherwise.
uint32_t pkey_params_dh_private_bits(const pkey_params* params) noexcept;
// The fields as stored, whatever the kind.
uint32_t pkey_params_curve(const pkey_params* params) noexcept;
dsa_params* pkey_params_dsa(const pkey_params* params) noexcept;
dh_params* pkey_params_dh(const pkey_params* params) noexcept;
// pkey_params_to_der, pkey_params_to_pem: DSA Dss-Parms ("DSA PARAMETERS"),
// DH X9.42 with q ("X9.42 DH PARAMETERS") or PKCS #3 without ("DH
// PARAMETERS"), EC the named curve ("EC PARAMETERS"). Released with free;
// the PEM length goes through length when it is not null.
[[nodiscard]] byte_buffer* pkey_params_to_der(const pkey_params* params) noexcept;
[[nodiscard]] char* pkey_params_to_pem(const pkey_params* params, uint32_t* length) noexcept;
