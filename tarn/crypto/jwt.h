// JSON Web Token assembly and signing (compact JWS serialisation).
#pragma once

#include "tarn/json.h"
#include "tarn/string.h"

#include <map>

namespace tarn::crypto {

class key_private;

// The hash choice of the HS, RS and PS signers.
enum jwt_hash {
    JWT_HASH_SHA256 = 0,
    JWT_HASH_SHA384 = 1,
    JWT_HASH_SHA512 = 2,
};

class jwt {
public:
    // Standard claims ("iss", "sub", "aud", "exp", "nbf", "iat"); they win
    // over custom claims of the same name.
    std::map<tarn::string, tarn::json_value> registered_claims;
    std::map<tarn::string, tarn::json_value> custom_claims;

    // Each signer returns header.claims.signature and leaves the claims as
    // they are. hash is a jwt_hash; with jti
    // set, a fresh "jti" claim goes into this token only.
    tarn::string generate_hmac(const tarn::secure_string& secret, int hash, bool jti) const;
    tarn::string generate_rsa_pkcs15(const key_private& key, int hash, bool jti) const;
    tarn::string generate_rsa_pss(const key_private& key, int hash, bool jti) const;
    tarn::string generate_ecdsa(const key_private& key, bool jti) const;
    tarn::string generate_eddsa(const key_private& key, bool jti) const;
    // The unsigned form: alg "none" and an empty signature part.
    tarn::string generate_none(bool jti) const;
};

}  // namespace tarn::crypto
