// The public-key layer: key handles, loading, signing and verification.
// RSA signing is constant time in the private key (CRT exponentiation,
// recombination and the re-encryption check); verification and everything on
// public keys is not.
//
// Failure is a null, 0 or false result with errno set: EINVAL for bad
// arguments, unsupported types, malformed or inconsistent keys and failed
// checks; ENOMEM for exhausted memory and for a key file longer than its
// loader's cap; PKEY_EEMPTY for an empty key file; ENOTSUP for operations
// whose algorithm is not built yet. A verification that only finds the
// signature wrong returns false with errno untouched.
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

// Records of the key components and requests, filled by later modules.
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
// asks for the algorithm's consistency checks. A new handle with one
// reference, or null with errno.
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
// released by the caller with free; null with errno: EINVAL when the type
// cannot sign, the hash or parameters do not fit the key, or the key fails
// its re-encryption check; ENOMEM.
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
// Operations of algorithms not built yet: they fail with ENOTSUP.
// ---------------------------------------------------------------------------

// Key encoders. DER results are released with buf_free (private) or free
// (public); PEM text is wiped (private) and released with free.
[[nodiscard]] byte_buffer* pkey_private_to_der(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_private_to_der_traditional(const pkey* key) noexcept;
[[nodiscard]] char* pkey_private_to_pem(const pkey* key, uint32_t* length) noexcept;
[[nodiscard]] char* pkey_private_to_pem_traditional(const pkey* key, uint32_t* length) noexcept;
[[nodiscard]] byte_buffer* pkey_public_to_der(const pkey* key) noexcept;
[[nodiscard]] char* pkey_public_to_pem(const pkey* key, uint32_t* length) noexcept;

// Certification requests signed by the key; released with free.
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
// pkey_generate: a new private key of the type; parameters as the type
// takes them; parts and count are the generator's additional input (both
// required).
[[nodiscard]] pkey* pkey_generate(pkey_type type, const void* parameters, const byte_span* parts,
                                  uint32_t count) noexcept;

// Key components, each in one heap block released with free.
[[nodiscard]] pkey* pkey_public_from_private(const pkey* key) noexcept;
[[nodiscard]] rsa_public_components* pkey_rsa_public_components(const pkey* key) noexcept;
[[nodiscard]] rsa_pss_public_components* pkey_rsa_pss_public_components(const pkey* key) noexcept;
[[nodiscard]] dsa_public_components* pkey_dsa_public_components(const pkey* key) noexcept;
[[nodiscard]] ec_point_xy* pkey_ec_point_xy_trimmed(const pkey* key) noexcept;
[[nodiscard]] ec_point_xy* pkey_ec_point_xy_full(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_ed25519_public_bytes(const pkey* key) noexcept;
[[nodiscard]] byte_buffer* pkey_ed448_public_bytes(const pkey* key) noexcept;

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
// that does not decode (or a coordinate longer than the field), ENOTSUP for
// a curve whose implementation is not in the library yet.
[[nodiscard]] pkey* pkey_ec_public_from_components(const ec_public_components* c,
                                                   bool check) noexcept;
[[nodiscard]] pkey* pkey_ec_public_from_xy(const ec_point_xy* xy, bool check) noexcept;
// pkey_nist_curve_name: "P-256", "B-163", ... for the fifteen NIST curves'
// OID contents, else null.
const char* pkey_nist_curve_name(const uint8_t* oid, uint32_t length) noexcept;

// Key validation: nonzero when the key is valid.
[[nodiscard]] int pkey_private_check(const pkey* key) noexcept;
[[nodiscard]] int pkey_public_check(const pkey* key) noexcept;
