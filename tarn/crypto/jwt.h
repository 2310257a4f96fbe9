// JSON Web Token assembly and signing (compact JWS serialisation).
#pragma once

#include "tarn/json.h"
#include "tarn/string.h"

#include <map>

namespace tarn::crypto {

class key_private;

class jwt {
public:
    // Standard claims ("iss", "sub", "aud", "exp", "nbf", "iat"); they win
    // over custom claims of the same name.
    std::map<tarn::string, tarn::json_value> registered_claims;
    std::map<tarn::string, tarn::json_value> custom_claims;

    // Each signer returns header.claims.signature and leaves the claims as
    // they are. hash is 0 (SHA-256), 1 (SHA-384) or 2 (SHA-512); with jti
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
