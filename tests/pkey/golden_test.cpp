// Before/after record of the key layer's observable output: over the fixed
// keys in tests/pkey/golden/keys it writes, one line per item, every
// encoder's output, every deterministic signature, derived secrets, the
// component exports, the queries and the errno of each refused call, the
// signature-algorithm table and the JWS token of every algorithm. Random
// outputs (PSS, random-nonce DSA/ECDSA, RSA encryption, generation) are
// recorded by what they must satisfy instead of their bytes.
//
// The test compares with tests/pkey/golden/record.txt. To write that file
// from the current code instead (only when an output is meant to change):
//   TARN_GOLDEN_WRITE=1 out/dev/tests/pkey/test_pkey_golden
#include "crypto/asn1/asn1.h"
#include "crypto/asn1/oid_ids.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/codec.h"
#include "tarn/crypto/jwt.h"
#include "tarn/crypto/key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string golden_dir = TARN_SOURCE_DIR "/tests/pkey/golden";

// Keys by file name (without .pem); a peer is the key named "<name>_peer".
const char* const key_names[] = {
    "rsa",         "rsa_pss",        "dsa",       "dh",        "dhx",
    "ec_p_256",    "ec_p_384",       "ec_p_521",  "ec_secp256k1", "ec_brainpoolp256r1",
    "ec_sect233r1", "ed25519",       "ed448",     "x25519",    "x448",
};
const char* const peered[] = {"dh", "dhx", "ec_p_256", "ec_sect233r1", "x25519", "x448"};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex(const void* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}

std::string fail_text() { return "errno=" + std::to_string(errno); }

struct record {
    std::map<std::string, std::string> lines;
    void put(const std::string& key, const std::string& value)
    {
        EXPECT_TRUE(lines.emplace(key, value).second) << "twice: " << key;
    }
};

// Owners of the library's results.
struct key_owner {
    pkey* k = nullptr;
    bool priv = false;
    key_owner(pkey* key, bool is_private) : k(key), priv(is_private) {}
    key_owner(const key_owner&) = delete;
    ~key_owner()
    {
        if (priv)
            pkey_private_release(k);
        else
            pkey_public_release(k);
    }
};

std::string take(byte_buffer* b)
{
    if (!b)
        return fail_text();
    std::string s = hex(b->data, b->length);
    buf_free(b);
    return s;
}

std::string take(char* text, uint32_t length)
{
    if (!text)
        return fail_text();
    std::string s = hex(text, length);
    std::free(text);
    return s;
}

// Errno is cleared before each call so that a record shows the call's own.
#define CALL(expr) (errno = 0, (expr))

void encoders(record& r, const std::string& name, const pkey* key)
{
    uint32_t n = 0;
    r.put(name + " private_der", take(CALL(pkey_private_to_der(key))));
    r.put(name + " private_der_traditional", take(CALL(pkey_private_to_der_traditional(key))));
    char* pem = CALL(pkey_private_to_pem(key, &n));
    r.put(name + " private_pem", take(pem, n));
    pem = CALL(pkey_private_to_pem_traditional(key, &n));
    r.put(name + " private_pem_traditional", take(pem, n));
    r.put(name + " public_der", take(CALL(pkey_public_to_der(key))));
    pem = CALL(pkey_public_to_pem(key, &n));
    r.put(name + " public_pem", take(pem, n));
}

// Each encoding loads back to an equal key.
void reloads(record& r, const std::string& name, const pkey* key)
{
    struct form {
        const char* label;
        byte_buffer* (*encode)(const pkey*) noexcept;
        bool is_private;
    };
    const form forms[] = {
        {"private_der", pkey_private_to_der, true},
        {"private_der_traditional", pkey_private_to_der_traditional, true},
        {"public_der", pkey_public_to_der, false},
    };
    for (const form& f : forms) {
        byte_buffer* der = f.encode(key);
        std::string out = "none";
        if (der) {
            pkey* back = f.is_private ? pkey_private_from_memory(der->data, der->length, true)
                                      : pkey_public_from_memory(der->data, der->length, true);
            out = back ? (f.is_private ? std::to_string(pkey_equal(back, key))
                                       : std::to_string(pkey_public_equal(back, key)))
                       : fail_text();
            if (f.is_private)
                pkey_private_release(back);
            else
                pkey_public_release(back);
            buf_free(der);
        }
        r.put(name + " reload " + f.label, out);
    }
}

void queries(record& r, const std::string& name, const pkey* key)
{
    r.put(name + " type", std::to_string(pkey_type_of(key)));
    r.put(name + " bits", std::to_string(pkey_bits(key)));
    r.put(name + " usage", std::to_string(pkey_usage(key)));
    r.put(name + " curve", std::to_string(pkey_ec_named_curve(key)));
    int c = CALL(pkey_private_check(key));
    r.put(name + " private_check", std::to_string(c) + " " + fail_text());
    c = CALL(pkey_public_check(key));
    r.put(name + " public_check", std::to_string(c) + " " + fail_text());
    pkey_params* params = CALL(pkey_params_of_key(key));
    if (!params) {
        r.put(name + " params", fail_text());
    } else {
        r.put(name + " params", std::to_string(pkey_params_kind(params)) + " " +
                                    std::to_string(pkey_params_bits(params)) + " " +
                                    std::to_string(pkey_params_curve(params)) + " " +
                                    std::to_string(pkey_params_check(params)) + " " +
                                    take(pkey_params_to_der(params)));
        pkey_params_free(params);
    }
}

std::string bytes_of(const uint8_t* p, uint32_t n) { return hex(p, n); }

void components(record& r, const std::string& name, const pkey* key)
{
    auto put = [&](const char* what, void* block, const std::string& text) {
        r.put(name + " " + what, block ? text : fail_text());
        std::free(block);
    };
    {
        rsa_public_components* c = CALL(pkey_rsa_public_components(key));
        put("rsa_components", c, c ? bytes_of(c->n, c->n_length) + " " + bytes_of(c->e, c->e_length) : "");
    }
    {
        rsa_pss_public_components* c = CALL(pkey_rsa_pss_public_components(key));
        put("rsa_pss_components", c,
            c ? bytes_of(c->n, c->n_length) + " " + bytes_of(c->e, c->e_length) + " " +
                    std::to_string(c->hash_id) + " " + std::to_string(c->mgf1_hash_id) + " " +
                    std::to_string(c->salt_length) + " " + std::to_string(c->trailer) + " " +
                    std::to_string(c->restricted)
              : "");
    }
    {
        dsa_public_components* c = CALL(pkey_dsa_public_components(key));
        put("dsa_components", c,
            c ? bytes_of(c->p, c->p_length) + " " + bytes_of(c->q, c->q_length) + " " +
                    bytes_of(c->g, c->g_length) + " " + bytes_of(c->y, c->y_length)
              : "");
    }
    for (int full = 0; full < 2; full++) {
        ec_point_xy* c = CALL(full ? pkey_ec_point_xy_full(key) : pkey_ec_point_xy_trimmed(key));
        put(full ? "ec_xy_full" : "ec_xy_trimmed", c,
            c ? bytes_of(c->curve_oid, c->oid_length) + " " + bytes_of(c->x, c->x_length) + " " +
                    bytes_of(c->y, c->y_length)
              : "");
    }
    for (uint32_t form = 0; form < 3; form++) {
        ec_public_components* c = CALL(pkey_ec_public_components(key, form));
        put(("ec_components" + std::to_string(form)).c_str(), c,
            c ? bytes_of(c->curve_oid, c->oid_length) + " " + bytes_of(c->point, c->point_length)
              : "");
    }
    r.put(name + " ed25519_bytes", take(CALL(pkey_ed25519_public_bytes(key))));
    r.put(name + " ed448_bytes", take(CALL(pkey_ed448_public_bytes(key))));
    r.put(name + " x25519_bytes", take(CALL(pkey_x25519_public_bytes(key))));
    r.put(name + " x448_bytes", take(CALL(pkey_x448_public_bytes(key))));
}

// Signing rows tried on every key: a refusal records its errno; a
// deterministic signature its bytes; a random one that it verifies.
// The flags are tried on every key type, and their bits mean other things to
// RSA (0x04 is PKCS #1's salt-length argument): every call passes the three
// optional arguments as zeros.
struct sign_row {
    const char* label;
    int32_t hash;
    uint32_t flags;
    bool digest;
};
const sign_row sign_rows[] = {
    {"sha256_plain", HASH_SHA256, 0, false},
    {"sha1_plain", HASH_SHA1, 0, false},
    {"sha384_plain", HASH_SHA384, 0, false},
    {"sha512_plain", HASH_SHA512, 0, false},
    {"sha3_256_plain", HASH_SHA3_256, 0, false},
    {"none_plain", -1, 0, false},
    {"sha256_plain_digest", HASH_SHA256, 0, true},
    {"sha256_pss_hash", HASH_SHA256, PKEY_SIGN_PSS_MGF1_HASH, false},
    {"sha384_pss_sha1", HASH_SHA384, PKEY_SIGN_PSS_MGF1_SHA1, false},
    {"sha512_pss_sha256", HASH_SHA512, PKEY_SIGN_PSS_MGF1_SHA256, false},
    {"sha256_rfc6979", HASH_SHA256, PKEY_SIGN_NONCE_RFC6979, false},
    {"sha256_rfc6979_raw", HASH_SHA256, PKEY_SIGN_NONCE_RFC6979 | PKEY_SIGN_RAW_RS, false},
    {"sha512_rfc6979", HASH_SHA512, PKEY_SIGN_NONCE_RFC6979, false},
    {"sha1_rfc6979_raw", HASH_SHA1, PKEY_SIGN_NONCE_RFC6979 | PKEY_SIGN_RAW_RS, false},
    {"sha256_rfc6979_digest", HASH_SHA256, PKEY_SIGN_NONCE_RFC6979, true},
    {"sha256_rfc6979_random", HASH_SHA256, PKEY_SIGN_NONCE_RFC6979_RANDOM, false},
    {"md5_plain", HASH_MD5, 0, false},
    {"tiger_plain", HASH_TIGER, 0, false},
};

void signatures(record& r, const std::string& name, pkey* key, pkey* pub)
{
    static const char message[] = "The key layer signs this line.";
    const uint32_t mlen = sizeof message - 1;
    for (const sign_row& row : sign_rows) {
        uint8_t digest[HASH_DIGEST_MAX];
        const void* data = message;
        uint32_t length = mlen;
        if (row.digest) {
            hash_ops ops;
            hash_get_ops(&ops, static_cast<hash_id>(row.hash));
            alignas(32) uint8_t ctx[HASH_CONTEXT_MAX];
            ops.init(ctx);
            ops.update(ctx, message, mlen);
            ops.final(digest, ctx);
            data = digest;
            length = static_cast<uint32_t>(hash_digest_size(static_cast<hash_id>(row.hash)));
        }
        const std::string key_name = name + " sign " + row.label;
        byte_buffer* a = CALL(pkey_sign_ex(key, row.hash, data, length, row.digest ? 1 : 0, row.flags, 0, 0, 0));
        if (!a) {
            r.put(key_name, fail_text());
            continue;
        }
        byte_buffer* b = pkey_sign_ex(key, row.hash, data, length, row.digest ? 1 : 0, row.flags, 0, 0, 0);
        ASSERT_NE(b, nullptr) << key_name;
        const bool same = a->length == b->length && std::memcmp(a->data, b->data, a->length) == 0;
        errno = 0;
        const bool good = pkey_verify_ex(pub, row.hash, data, length, row.digest ? 1 : 0, a->data,
                                         a->length, row.flags, 0, 0, 0);
        const bool good_b = pkey_verify_ex(pub, row.hash, data, length, row.digest ? 1 : 0,
                                           b->data, b->length, row.flags, 0, 0, 0);
        a->data[a->length / 2] ^= 1;
        const bool bad = pkey_verify_ex(pub, row.hash, data, length, row.digest ? 1 : 0, a->data,
                                        a->length, row.flags, 0, 0, 0);
        a->data[a->length / 2] ^= 1;
        EXPECT_TRUE(good && good_b) << key_name;
        EXPECT_FALSE(bad) << key_name;
        std::string text = std::string(good && good_b ? "verifies" : "FAILS") +
                           (bad ? " FORGED" : "") + " " +
                           (same ? hex(a->data, a->length) : "random");
        r.put(key_name, text);
        buf_free(a);
        buf_free(b);
    }
}

void derives(record& r, const std::string& name, const pkey* key, const pkey* peer,
             const pkey* peer_public)
{
    r.put(name + " derive", take(CALL(pkey_derive(key, peer, 0))));
    r.put(name + " derive_trim", take(CALL(pkey_derive(key, peer, PKEY_DERIVE_TRIM_ZEROS))));
    r.put(name + " derive_randomise", take(CALL(pkey_derive(key, peer, PKEY_DERIVE_RANDOMISE))));
    r.put(name + " derive_public_peer", take(CALL(pkey_derive(key, peer_public, 0))));
    r.put(name + " derive_reverse", take(CALL(pkey_derive(peer, key, 0))));
}

void others(record& r, const std::string& name, const pkey* key, const pkey* pub)
{
    uint8_t out[256];
    static const char m[] = "padded message";
    bool ok = CALL(pkey_rsa2048_encrypt_padded(pub, m, sizeof m - 1, out));
    r.put(name + " encrypt_padded", ok ? hex(out, sizeof out) : fail_text());

    for (uint32_t scheme : {PKEY_ENCRYPT_PKCS1, PKEY_ENCRYPT_OAEP}) {
        const pkey_encrypt_params params{scheme, HASH_SHA256, HASH_SHA256, nullptr, 0};
        byte_buffer* c = CALL(pkey_encrypt(pub, &params, m, sizeof m - 1));
        std::string text;
        if (!c) {
            text = fail_text();
        } else {
            byte_buffer* p = pkey_decrypt(key, &params, c->data, c->length, nullptr);
            text = p && std::string(reinterpret_cast<char*>(p->data), p->length) == m
                       ? "round trip " + std::to_string(c->length)
                       : "BROKEN";
            buf_free(p);
            buf_free(c);
        }
        r.put(name + " encrypt" + std::to_string(scheme), text);
    }

    const byte_span part{"golden", 6};
    pkey* like = CALL(pkey_generate_like(key, &part, 1));
    if (!like) {
        r.put(name + " generate_like", fail_text());
    } else {
        r.put(name + " generate_like",
              std::to_string(pkey_type_of(like)) + " " + std::to_string(pkey_bits(like)) + " " +
                  std::to_string(pkey_ec_named_curve(like)) + " " +
                  std::to_string(pkey_private_check(like)) + " " +
                  std::to_string(pkey_public_equal(like, key)));
        pkey_private_release(like);
    }

    r.put(name + " equal_self_public", std::to_string(pkey_public_equal(key, pub)));
    // The call is sequenced before errno is read.
    const bool equal = CALL(pkey_equal(pub, key));
    r.put(name + " equal_public_private", std::to_string(equal) + " " + fail_text());
}

void sigalgs(record& r)
{
    const der_field null_element{nullptr, 0, DER_NULL};
    // Every OID is tried with each form, so the PSS record sits in a block as
    // large as a der_field, which non-PSS OIDs read their tag from.
    union {
        der_field element;
        asn1_pss_params record;
    } pss{};
    pss.record = {OID_ID_SHA256, OID_ID_SHA256, 32, 0xBC, 1};
    for (uint32_t oid = 0; oid < OID_COUNT + 8; oid++) {
        sigalg_info info;
        std::string text;
        for (const void* params : {static_cast<const void*>(nullptr),
                                   static_cast<const void*>(&null_element),
                                   static_cast<const void*>(&pss)}) {
            const bool fits = pkey_sigalg_lookup(&info, oid, params);
            if (params == &pss && info.key_type != PKEY_RSA_PSS)
                continue;
            text += std::to_string(fits) + " " + std::to_string(info.key_type) + " " +
                    std::to_string(info.hash_id) + " " + std::to_string(info.mgf1_hash_id) + " " +
                    std::to_string(info.salt_length) + " " + std::to_string(info.flags) + "; ";
        }
        if (info.key_type != PKEY_NONE)
            r.put("sigalg " + std::to_string(oid), text);
    }
}

// JWS tokens through the object layer with fixed claims: deterministic
// signers recorded byte for byte, the others by their signing input and a
// verification of the signature.
void tokens(record& r)
{
    using namespace tarn::crypto;
    jwt token;
    token.registered_claims["iss"] = tarn::json_value(tarn::string("golden"));
    token.registered_claims["sub"] = tarn::json_value(tarn::string("key layer"));
    token.registered_claims["iat"] = tarn::json_value(int64_t(1700000000));
    token.registered_claims["exp"] = tarn::json_value(int64_t(1700000120));
    token.custom_claims["scope"] = tarn::json_value(tarn::string("read write"));

    auto key = [](const char* name) {
        const std::string pem = read_text(golden_dir + "/keys/" + name + ".pem");
        return key_private::from_memory(pem.data(), pem.size(), true);
    };
    const tarn::secure_string secret("a shared secret of the golden record");
    const char* hash_names[3] = {"256", "384", "512"};
    for (int h = 0; h < 3; h++) {
        r.put(std::string("jws HS") + hash_names[h], token.generate_hmac(secret, h, false).c_str());
        r.put(std::string("jws RS") + hash_names[h], token.generate_rsa_pkcs15(key("rsa"), h, false).c_str());
    }
    r.put("jws EdDSA ed25519", token.generate_eddsa(key("ed25519"), false).c_str());
    r.put("jws EdDSA ed448", token.generate_eddsa(key("ed448"), false).c_str());
    r.put("jws none", token.generate_none(false).c_str());

    // Randomised: the signing input, and the signature checked.
    auto random_token = [&](const std::string& label, const tarn::string& t, const key_private& k,
                            int hash, int flags) {
        const size_t dot = t.rfind('.');
        ASSERT_NE(dot, tarn::string::npos);
        const tarn::string input = t.substr(0, dot);
        const tarn::string sig64 = t.substr(dot + 1);
        std::vector<uint8_t> sig(sig64.size());
        const size_t n = codec_base64_decode(sig64.data(), sig64.size(), CODEC_BASE64_URL, sig.data());
        ASSERT_GT(n, 0u) << label;
        const key_public pub(k);
        const int good = pub.verify(hash, input.data(), input.size(), sig.data(), n, flags);
        EXPECT_TRUE(good) << label;
        r.put(label, std::string(input.c_str()) + " " + (good ? "verifies" : "FAILS") + " " +
                         std::to_string(n));
    };
    for (int h = 0; h < 3; h++) {
        const key_private rsa = key("rsa");
        random_token(std::string("jws PS") + hash_names[h], token.generate_rsa_pss(rsa, h, false), rsa,
                     KEY_HASH_SHA256 + h, PKEY_SIGN_PSS_MGF1_HASH);
    }
    const char* curves[3] = {"ec_p_256", "ec_p_384", "ec_p_521"};
    for (int h = 0; h < 3; h++) {
        const key_private ec = key(curves[h]);
        random_token(std::string("jws ES") + hash_names[h], token.generate_ecdsa(ec, false), ec,
                     KEY_HASH_SHA256 + h, PKEY_SIGN_RAW_RS);
    }
}

record make_record()
{
    record r;
    std::map<std::string, pkey*> keys, publics;
    for (const char* name : key_names) {
        for (const std::string& n : {std::string(name), std::string(name) + "_peer"}) {
            if (n != name && std::find(std::begin(peered), std::end(peered), std::string(name)) ==
                                 std::end(peered))
                continue;
            const std::string pem = read_text(golden_dir + "/keys/" + n + ".pem");
            pkey* k = pkey_private_from_memory(pem.data(), static_cast<uint32_t>(pem.size()), true);
            EXPECT_NE(k, nullptr) << n << " errno " << errno;
            if (!k)
                continue;
            keys[n] = k;
            publics[n] = pkey_public_from_private(k);
            EXPECT_NE(publics[n], nullptr) << n;
        }
    }
    for (const char* name : key_names) {
        if (!keys.count(name) || !publics[name])
            continue;
        pkey* k = keys[name];
        pkey* pub = publics[name];
        encoders(r, name, k);
        encoders(r, std::string(name) + ".public", pub);
        reloads(r, name, k);
        queries(r, name, k);
        queries(r, std::string(name) + ".public", pub);
        components(r, name, k);
        signatures(r, name, k, pub);
        others(r, name, k, pub);
        const std::string peer = std::string(name) + "_peer";
        if (keys.count(peer))
            derives(r, name, k, keys[peer], publics[peer]);
        else
            derives(r, name, k, k, pub);
    }
    // Across families: a mismatch of types or curves.
    r.put("derive ec_p_256 x25519", take(CALL(pkey_derive(keys["ec_p_256"], keys["x25519"], 0))));
    r.put("derive ec_p_256 ec_p_384", take(CALL(pkey_derive(keys["ec_p_256"], keys["ec_p_384"], 0))));
    r.put("derive dh dhx", take(CALL(pkey_derive(keys["dh"], keys["dhx"], 0))));
    r.put("derive public own", take(CALL(pkey_derive(publics["x25519"], keys["x25519_peer"], 0))));
    for (auto& [n, k] : keys) {
        pkey_private_release(k);
        pkey_public_release(publics[n]);
    }
    sigalgs(r);
    tokens(r);
    return r;
}

TEST(golden, key_layer_output_unchanged)
{
    const record now = make_record();
    const std::string path = golden_dir + "/record.txt";
    if (std::getenv("TARN_GOLDEN_WRITE")) {
        std::ofstream out(path, std::ios::binary);
        for (const auto& [k, v] : now.lines)
            out << k << '\t' << v << '\n';
        ASSERT_TRUE(out.good()) << path;
    }
    std::map<std::string, std::string> before;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        before.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    ASSERT_GT(before.size(), 500u);
    for (const auto& [k, v] : before) {
        auto it = now.lines.find(k);
        if (it == now.lines.end())
            ADD_FAILURE() << "gone: " << k;
        else
            EXPECT_EQ(it->second, v) << k;
    }
    for (const auto& [k, v] : now.lines)
        EXPECT_TRUE(before.count(k)) << "new: " << k;
}

}  // namespace

#undef CALL
