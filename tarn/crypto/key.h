// Private and public keys of the object layer.
#pragma once

#include "tarn/string.h"

#include <cstddef>

struct pkey;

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

// Hash arguments of sign: the key layer's hash numbers the tokens use.
enum key_hash {
    KEY_HASH_NONE = 0,  // the key's own (pure EdDSA over Ed448)
    KEY_HASH_SHA256 = 5,
    KEY_HASH_SHA384 = 6,
    KEY_HASH_SHA512 = 7,
};

// Named-curve numbers of curve() that sign tokens.
enum key_curve {
    KEY_CURVE_P256 = 3,
    KEY_CURVE_P384 = 4,
    KEY_CURVE_P521 = 5,
};

class key_public {
public:
    key_public(pkey* handle, bool is_private);
    explicit key_public(pkey* handle);
    key_public(const key_public& other);
    key_public& operator=(const key_public& other);
    ~key_public();

    int type() const { return type_; }
    const char* type_name() const;
    unsigned bits() const { return bits_; }
    // Named-curve number 1..12 of an EC key, else 0.
    int curve() const;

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
    static key_private from_file(const tarn::string& path, bool check);
    static key_private from_memory(const tarn::string& data, bool check);

    // Signs data with the key hash and sign flags; the signature bytes.
    tarn::string sign(int hash, const tarn::string& data, int flags) const;
};

}  // namespace tarn::crypto
