#include "tarn/crypto/jwt.h"

#include "tarn/crypto/key.h"
#include "tarn/date_time.h"

#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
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

// Unpadded base64url of text that arrives in pieces into [out, end): whole
// 3-byte groups are encoded as they complete, the last one or two bytes by
// finish(). The output is that of encoding the whole text at once; text
// beyond what the range holds is refused before anything is written.
class base64url_writer final : public tarn::json_text_sink {
public:
    base64url_writer(char* out, char* end) : out_(out), end_(end) {}

    void write(const char* text, size_t size) override
    {
        if ((held_ + size) / 3 * 4 > static_cast<size_t>(end_ - out_))
            overflow();
        while (held_ > 0 && held_ < 3 && size > 0) {
            group_[held_++] = *text++;
            size--;
        }
        if (held_ == 3) {
            out_ += codec_base64_encode(group_, 3, CODEC_BASE64_URL, out_);
            held_ = 0;
        }
        const size_t whole = size - size % 3;
        out_ += codec_base64_encode(text, whole, CODEC_BASE64_URL, out_);
        for (size_t i = whole; i < size; i++)
            group_[held_++] = text[i];
    }

    // Encodes the held bytes; the range must then be exactly full.
    void finish()
    {
        if (codec_base64_encoded_size_unpadded(held_) != static_cast<size_t>(end_ - out_))
            overflow();
        out_ += codec_base64_encode(group_, held_, CODEC_BASE64_URL, out_);
        held_ = 0;
    }

private:
    [[noreturn]] static void overflow()
    {
        throw std::logic_error("tarn::crypto::jwt: the claims' text differs from its counted size");
    }

    char* out_;
    char* end_;
    char group_[3];
    size_t held_ = 0;
};

// The signing input "header.claims" in a buffer reserved for the whole
// token, so that appending the signature moves nothing. The claims' JSON
// text is encoded as it is written: this buffer is the only full-size copy
// of the claims.
tarn::string jwt_signing_input(const char* algorithm, const jwt& token, bool jti, size_t signature_max)
{
    tarn::string header = "{\"alg\":\"";
    header += algorithm;
    header += "\",\"typ\":\"JWT\"}";

    // Copies of the names and shared handles to the values, not of the text.
    std::map<tarn::string, tarn::json_value> claims = token.custom_claims;
    for (const auto& [name, value] : token.registered_claims)
        claims[name] = value;
    if (jti)
        claims["jti"] = tarn::json_value(make_jti(token.registered_claims));

    const size_t header_size = codec_base64_encoded_size_unpadded(header.size());
    const size_t claims_size = codec_base64_encoded_size_unpadded(tarn::json_object_text_size(claims));
    tarn::string input;
    input.reserve(header_size + 1 + claims_size + 1 + codec_base64_encoded_size_unpadded(signature_max));
    input.resize(header_size + 1 + claims_size);
    char* p = input.data();
    p += codec_base64_encode(header.data(), header.size(), CODEC_BASE64_URL, p);
    *p++ = '.';
    base64url_writer encoded(p, input.data() + input.size());
    tarn::json_object_write(claims, encoded);  // exactly the size counted above
    encoded.finish();
    return input;
}

// Appends "." and the signature to the signing input, within its reserve.
void finish(tarn::string& token, const void* signature, size_t size)
{
    const size_t at = token.size();
    token.resize(at + 1 + codec_base64_encoded_size_unpadded(size));
    token[at] = '.';
    codec_base64_encode(signature, size, CODEC_BASE64_URL, token.data() + at + 1);
}

void finish(tarn::string& token, const tarn::string& signature)
{
    finish(token, signature.data(), signature.size());
}

// Upper bounds of the signature sizes, for the token's reserve.
size_t rsa_signature_max(const key_private& key)
{
    return (key.bits() + 7) / 8;
}

constexpr size_t ecdsa_signature_max = 2 * 66;  // P-521: two 521-bit scalars
constexpr size_t eddsa_signature_max = 114;     // Ed448

void require_rsa(const key_private& key, const char* message)
{
    if (key.type() != KEY_TYPE_RSA)
        throw std::runtime_error(message);
}

}  // namespace

tarn::string jwt::generate_hmac(const tarn::secure_string& secret, int hash, bool jti) const
{
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string token = jwt_signing_input(row.hs, *this, jti, static_cast<size_t>(mac_size(row.mac)));
    if (secret.size() > UINT32_MAX || token.size() > UINT32_MAX)
        throw std::length_error("tarn::crypto::jwt::generate_hmac() input too long");
    mac_ops ops;
    mac_get_ops(&ops, row.mac);
    alignas(32) uint8_t ctx[MAC_CONTEXT_MAX];
    uint8_t tag[HASH_DIGEST_MAX];
    ops.init(ctx, secret.data(), static_cast<uint32_t>(secret.size()));
    ops.update(ctx, token.data(), static_cast<uint32_t>(token.size()));
    ops.final(tag, ctx);
    mem_wipe(ctx, sizeof ctx);  // the keyed pads
    finish(token, tag, static_cast<size_t>(mac_size(row.mac)));
    return token;
}

tarn::string jwt::generate_rsa_pkcs15(const key_private& key, int hash, bool jti) const
{
    require_rsa(key, "tarn::crypto::jwt::generate_rsa_pkcs15() requires an RSA private key");
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string token = jwt_signing_input(row.rs, *this, jti, rsa_signature_max(key));
    finish(token, key.sign(row.sign_hash, token, PKEY_SIGN_PKCS1));
    return token;
}

tarn::string jwt::generate_rsa_pss(const key_private& key, int hash, bool jti) const
{
    require_rsa(key, "tarn::crypto::jwt::generate_rsa_pss() requires an RSA private key");
    const jwt_algorithm_row& row = jwt_algorithms[hash];
    tarn::string token = jwt_signing_input(row.ps, *this, jti, rsa_signature_max(key));
    finish(token, key.sign(row.sign_hash, token, PKEY_SIGN_PSS_MGF1_HASH));
    return token;
}

tarn::string jwt::generate_ecdsa(const key_private& key, bool jti) const
{
    if (key.type() != KEY_TYPE_EC)
        throw std::runtime_error("tarn::crypto::jwt::generate_ecdsa() requires an ECDSA private key");
    int curve = key.curve();
    if (curve < KEY_CURVE_P256 || curve > KEY_CURVE_P521)
        throw std::runtime_error(
            "tarn::crypto::jwt::generate_ecdsa() requires an ECDSA private key from P-256, P-384, or P-521");
    tarn::string token = jwt_signing_input(es_algorithm_names[curve - KEY_CURVE_P256], *this, jti, ecdsa_signature_max);
    // P-256, P-384, P-521 sign with SHA-256, SHA-384, SHA-512.
    const int sign_hash = KEY_HASH_SHA256 + (curve - KEY_CURVE_P256);
    finish(token, key.sign(sign_hash, token, PKEY_SIGN_RAW_RS));
    return token;
}

tarn::string jwt::generate_eddsa(const key_private& key, bool jti) const
{
    int type = key.type();
    if (type != KEY_TYPE_ED25519 && type != KEY_TYPE_ED448)
        throw std::runtime_error("tarn::crypto::jwt::generate_eddsa() requires an EdDSA private key");
    tarn::string token = jwt_signing_input("EdDSA", *this, jti, eddsa_signature_max);
    finish(token, key.sign(type == KEY_TYPE_ED25519 ? KEY_HASH_SHA512 : KEY_HASH_NONE, token, 0));
    return token;
}

tarn::string jwt::generate_none(bool jti) const
{
    tarn::string token = jwt_signing_input("none", *this, jti, 0);
    token += '.';
    return token;
}

}  // namespace tarn::crypto
