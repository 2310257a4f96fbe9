// Private and public keys of the object layer over the key handles of
// crypto/pkey: queries, loading, generation, encoding, signing and
// verification, with the key layer's failures turned into exceptions.
#pragma once

#include "tarn/string.h"

#include <cstddef>
#include <cstdint>
#include <map>

struct pkey;
struct byte_span;
struct x500_name_attribute;
struct x509_general_name;

namespace tarn::crypto {

enum key_type {
    KEY_TYPE_UNKNOWN = 0,
    KEY_TYPE_RSA = 1,
    KEY_TYPE_DSA = 2,
    KEY_TYPE_DH = 3,
    KEY_TYPE_EC = 4,
    KEY_TYPE_ED25519 = 5,
    KEY_TYPE_RSA_PSS = 6,
    KEY_TYPE_ED448 = 7,
    KEY_TYPE_X25519 = 8,
    KEY_TYPE_X448 = 9,
};

// The hash argument of sign, verify and csr (mapped onto the registry's
// hash ids); values outside 0..21 name no hash and are refused.
enum key_hash {
    KEY_HASH_NONE = 0,
    KEY_HASH_MD5 = 1,
    KEY_HASH_RIPEMD160 = 2,
    KEY_HASH_SHA1 = 3,
    KEY_HASH_SHA224 = 4,
    KEY_HASH_SHA256 = 5,
    KEY_HASH_SHA384 = 6,
    KEY_HASH_SHA512 = 7,
    KEY_HASH_SHA3_224 = 8,
    KEY_HASH_SHA3_256 = 9,
    KEY_HASH_SHA3_384 = 10,
    KEY_HASH_SHA3_512 = 11,
    KEY_HASH_TIGER = 12,
    KEY_HASH_WHIRLPOOL = 13,
    KEY_HASH_BLAKE2B_128 = 14,
    KEY_HASH_BLAKE2B_160 = 15,
    KEY_HASH_BLAKE2B_384 = 16,
    KEY_HASH_BLAKE2B_512 = 17,
    KEY_HASH_BLAKE2S_128 = 18,
    KEY_HASH_BLAKE2S_160 = 19,
    KEY_HASH_BLAKE2S_224 = 20,
    KEY_HASH_BLAKE2S_256 = 21,
};

// Named-curve numbers of curve() that sign tokens.
enum key_curve {
    KEY_CURVE_P256 = 3,
    KEY_CURVE_P384 = 4,
    KEY_CURVE_P521 = 5,
};

// key_hash_id: the registry hash id of a key hash (-1 for none), or -2 for
// a value outside the enumeration.
int key_hash_id(int hash) noexcept;

class key_private;

class key_public {
public:
    // Text forms of component bytes.
    enum components_encoding : int {
        ENCODING_RAW = 0,
        ENCODING_DECIMAL = 1,
        ENCODING_HEX_LOWER = 2,
        ENCODING_HEX_UPPER = 3,
        ENCODING_BASE64 = 4,
        ENCODING_BASE64URL = 5,
        ENCODING_BASE64_DOT_DASH = 6,
        ENCODING_BASE64_UNDERSCORE_COLON = 7,
    };

    // Adopts the handle's reference (no retain).
    key_public(pkey* handle, bool is_private);
    explicit key_public(pkey* handle);
    // A new public key holding a copy of the private key's public part.
    explicit key_public(const key_private& key);
    key_public(const key_public& other) noexcept;
    key_public& operator=(const key_public& other) noexcept;
    ~key_public();

    // Loads a public key (PEM or DER; SubjectPublicKeyInfo or PKCS #1).
    static key_public from_file(const char* path, bool check);
    static key_public from_file(const tarn::string& path, bool check);
    static key_public from_memory(const void* data, size_t length, bool check);
    static key_public from_memory(const tarn::string& data, bool check);

    int type() const { return type_; }
    const char* type_name() const;
    unsigned bits() const { return bits_; }
    // Named-curve number 1..12 of an EC key, else 0.
    int curve() const;
    bool can_sign() const;
    bool can_verify() const;
    bool can_derive() const;
    // Nonzero when the key layer finds the key valid.
    int check() const;

    // The SubjectPublicKeyInfo, DER bytes or PEM text.
    tarn::string serialize(bool pem) const;
    // A PKCS #10 request signed by the key.
    tarn::string csr(const x500_name_attribute* subject, uint16_t subject_count,
                     const x509_general_name* alt_names, uint16_t alt_count, int hash,
                     bool pem) const;
    // Nonzero when the signature is valid; never throws for a bad one.
    int verify(int hash, const void* message, size_t length, const void* signature,
               size_t signature_length, int flags) const;
    int verify(int hash, const tarn::string& message, const tarn::string& signature,
               int flags) const;
    // The key's components by name, each in the chosen encoding.
    std::map<tarn::string, tarn::string> components(components_encoding encoding,
                                                    bool full_width) const;

protected:
    pkey* handle_;
    int type_;
    unsigned bits_;
    bool is_private_;
};

class key_private : public key_public {
public:
    explicit key_private(pkey* handle);

    // Loads a private key (PEM or DER, any supported structure). check asks
    // the key layer to validate it.
    static key_private from_file(const char* path, bool check);
    static key_private from_file(const tarn::string& path, bool check);
    static key_private from_memory(const void* data, size_t length, bool check);
    // The key text is secret: it comes in a secure string.
    static key_private from_memory(const tarn::secure_string& data, bool check);
    // A new key of the type: RSA and RSA-PSS take the modulus bits, DSA the
    // bits of p, DH the named group, EC the curve number; raw types ignore
    // the parameter. parts and count are the generator's additional input.
    static key_private generate(int type, uint32_t parameter, const byte_span* parts,
                                uint32_t count);

    // The private key: PKCS #8 or the algorithm's own structure, PEM or DER.
    tarn::string serialize(bool pkcs8, bool pem) const;
    // Signs data with the key hash and sign flags; the signature bytes.
    tarn::string sign(int hash, const void* data, size_t length, int flags) const;
    tarn::string sign(int hash, const tarn::string& data, int flags) const;
};

}  // namespace tarn::crypto
