#include "tarn/crypto/jwt.h"

#include "tarn/crypto/key.h"
#include "tarn/date_time.h"

#include "crypto/hash/hash.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/codec.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarn::crypto {

namespace {

struct jwt_algorithm_row {
    const char* hs;
    const char* rs;
    const char* ps;
    mac_id mac;
    key_hash sign_hash;
};

// Indexed by jwt_hash.
const jwt_algorithm_row jwt_algorithms[3] = {
    {"HS256", "RS256", "PS256", MAC_HMAC_SHA256, KEY_HASH_SHA256},
    {"HS384", "RS384", "PS384", MAC_HMAC_SHA384, KEY_HASH_SHA384},
    {"HS512", "RS512", "PS512", MAC_HMAC_SHA512, KEY_HASH_SHA512},
};

// Indexed by curve - KEY_CURVE_P256.
const char* const es_algorithm_names[3] = {"ES256", "ES384", "ES512"};

// tarn::string numbers its base64 alphabets by the codec's alphabet field.
constexpr int BASE64_URL = CODEC_BASE64_URL >> 12;

enum sign_flags { SIGN_DEFAULT = 0, SIGN_ECDSA_RAW = 1, SIGN_RSA_PSS = 3 };

tarn::string base64url(const tarn::string& bytes)
{
    return bytes.base64_encode(BASE64_URL, false);
}

// 8 bytes of Unix seconds and 4 of nanoseconds (little-endian), then 15
// random bytes drawn with the string-valued registered claims as additional
// input; standard base64 (27 bytes never need padding).
tarn::string make_jti(const std::map<tarn::string, tarn::json_value>& registered)
{
    uint8_t raw[27];
    tarn::date_time t = tarn::date_time::now();
    uint64_t seconds = static_cast<uint64_t>(t.unix_seconds);
    uint32_t nanos = t.nanoseconds;
    for (int i = 0; i < 8; i++)
        raw[i] = static_cast<uint8_t>(seconds >> (8 * i));
    for (int i = 0; i < 4; i++)
        raw[8 + i] = static_cast<uint8_t>(nanos >> (8 * i));

    std::vector<byte_span> parts;
    for (const auto& [name, value] : registered)
        if (value.is_string()) {
            const tarn::string& s = value.as_string();
            parts.push_back(byte_span{s.data(), static_cast<uint32_t>(s.size())});
        }
    if (!rng_bytes_with_input(raw + 12, 15, parts.data(), static_cast<uint32_t>(parts.size())))
        throw std::system_error(errno, std::generic_category(),
                                "tarn::crypto::jwt could not draw random bytes");

    char text[36];
    codec_base64_encode(raw, sizeof raw, CODEC_BASE64_STD, text);
    mem_wipe(raw, sizeof raw);
    return tarn::string(text, sizeof text);
}

tarn::string jwt_signing_input(const char* algorithm, const jwt& token, bool jti)
{
    tarn::string header = "{\"alg\":\"";
    header += algorithm;
    header += "\",\"typ\":\"JWT\"}";

    std::map<tarn::string, tarn::json_value> claims = token.custom_claims;
    for (const auto& [name, value] : token.registered_claims)
        claims[name] = value;
    if (jti)
        claims["jti"] = tarn::json_value(make_jti(token.registered_claims));

    tarn::string input = base64url(header);
    input += '.';
    input += base64url(tarn::json_object_to_text(claims));
    return input;
}

tarn::string finish(const tarn::string& input, const tarn::string& signature)
{
    return input + "." + base64url(signature);
}

void require_rsa(const key_private& key, const char* message)
{
    if (key.type() != KEY_TYPE_RSA)
        throw std::runtime_error(message);
}

}  // namespace

tarn::string jwt::generate_hmac(const tarn::secure_string& secret, int hash, bool jti) const
{
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string input = jwt_signing_input(row.hs, *this, jti);
    if (secret.size() > UINT32_MAX || input.size() > UINT32_MAX)
        throw std::length_error("tarn::crypto::jwt::generate_hmac() input too long");
    mac_ops ops;
    mac_get_ops(&ops, row.mac);
    alignas(32) uint8_t ctx[MAC_CONTEXT_MAX];
    uint8_t tag[HASH_DIGEST_MAX];
    ops.init(ctx, secret.data(), static_cast<uint32_t>(secret.size()));
    ops.update(ctx, input.data(), static_cast<uint32_t>(input.size()));
    ops.final(tag, ctx);
    mem_wipe(ctx, sizeof ctx);  // the keyed pads
    tarn::string signature(reinterpret_cast<const char*>(tag), static_cast<size_t>(mac_size(row.mac)));
    return finish(input, signature);
}

tarn::string jwt::generate_rsa_pkcs15(const key_private& key, int hash, bool jti) const
{
    require_rsa(key, "tarn::crypto::jwt::generate_rsa_pkcs15() requires an RSA private key");
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string input = jwt_signing_input(row.rs, *this, jti);
    return finish(input, key.sign(row.sign_hash, input, SIGN_DEFAULT));
}

tarn::string jwt::generate_rsa_pss(const key_private& key, int hash, bool jti) const
{
    require_rsa(key, "tarn::crypto::jwt::generate_rsa_pss() requires an RSA private key");
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string input = jwt_signing_input(row.ps, *this, jti);
    return finish(input, key.sign(row.sign_hash, input, SIGN_RSA_PSS));
}

tarn::string jwt::generate_ecdsa(const key_private& key, bool jti) const
{
    if (key.type() != KEY_TYPE_EC)
        throw std::runtime_error("tarn::crypto::jwt::generate_ecdsa() requires an ECDSA private key");
    int curve = key.curve();
    if (curve < KEY_CURVE_P256 || curve > KEY_CURVE_P521)
        throw std::runtime_error(
            "tarn::crypto::jwt::generate_ecdsa() requires an ECDSA private key from P-256, P-384, or P-521");
    tarn::string input = jwt_signing_input(es_algorithm_names[curve - KEY_CURVE_P256], *this, jti);
    // P-256, P-384, P-521 sign with SHA-256, SHA-384, SHA-512.
    const int sign_hash = KEY_HASH_SHA256 + (curve - KEY_CURVE_P256);
    return finish(input, key.sign(sign_hash, input, SIGN_ECDSA_RAW));
}

tarn::string jwt::generate_eddsa(const key_private& key, bool jti) const
{
    int type = key.type();
    if (type != KEY_TYPE_ED25519 && type != KEY_TYPE_ED448)
        throw std::runtime_error("tarn::crypto::jwt::generate_eddsa() requires an EdDSA private key");
    tarn::string input = jwt_signing_input("EdDSA", *this, jti);
    return finish(input, key.sign(type == KEY_TYPE_ED25519 ? KEY_HASH_SHA512 : KEY_HASH_NONE, input, SIGN_DEFAULT));
}

tarn::string jwt::generate_none(bool jti) const
{
    return jwt_signing_input("none", *this, jti) + ".";
}

}  // namespace tarn::crypto
