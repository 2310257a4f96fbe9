// Wycheproof X25519 with keys in ASN.1 form (through the key loader) and as
// JSON Web Keys (raw keys taken from their fields), agreeing through the key
// layer, which refuses an all-zero secret.
#include "tests/pkey/pkey_util.h"
#include "tests/support/wycheproof.h"

#include <cerrno>

using namespace pkey_test;

namespace {

using tarn_test::hex;
using tarn_test::unhex;

bool zero_flag(const tarn_test::json& tc)
{
    for (const auto& f : tc["flags"])
        if (f == "ZeroSharedSecret")
            return true;
    return false;
}

// The outcome of one case: the secret's hex, or "refused".
struct x25519_outcome {
    std::string shared;
    bool loaded;
};

x25519_outcome agree(pkey* own, pkey* peer)
{
    if (!own || !peer) {
        pkey_private_release(own);
        pkey_public_release(peer);
        return {"refused", false};
    }
    errno = 0;
    secret s(pkey_raw_derive(own, peer));
    std::string r = s ? hex(s->data, s->length) : "refused";
    if (!s) {
        EXPECT_EQ(errno, EINVAL);
    }
    pkey_private_release(own);
    pkey_public_release(peer);
    return {r, true};
}

// valid: the secret; acceptable: the secret, or a refusal exactly when it is
// all zero; invalid: a refusal.
void expect_verdict(const tarn_test::json& tc, const x25519_outcome& o)
{
    std::string result = tc["result"], shared = tc["shared"];
    if (result == "invalid") {
        EXPECT_EQ(o.shared, "refused") << "tcId " << tc["tcId"];
        return;
    }
    ASSERT_TRUE(o.loaded) << "tcId " << tc["tcId"];
    if (zero_flag(tc)) {
        EXPECT_EQ(shared, std::string(64, '0'));
        EXPECT_EQ(o.shared, "refused") << "tcId " << tc["tcId"];
    } else {
        EXPECT_EQ(o.shared, shared) << "tcId " << tc["tcId"];
    }
}

TEST(X25519Vectors, WycheproofAsn)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto doc = tarn_test::read_json(dir + "/x25519_asn_test.json");
    size_t cases = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"public", "private", "shared"});
            bytes pub = unhex(tc["public"].get<std::string>());
            bytes priv = unhex(tc["private"].get<std::string>());
            pkey* own = pkey_private_from_memory(priv.data(), uint32_t(priv.size()), true);
            pkey* peer = pkey_public_from_memory(pub.data(), uint32_t(pub.size()), true);
            expect_verdict(tc, agree(own, peer));
            cases++;
        }
    }
    EXPECT_EQ(cases, 537u);
}

// The 32 raw bytes of member `name` of an X25519 JWK (RFC 8037), or empty
// when the key is no such JWK.
bytes jwk_member(const tarn_test::json& k, const char* name)
{
    if (!k.is_object() || !k.contains("kty") || k["kty"] != "OKP" || !k.contains("crv") ||
        k["crv"] != "X25519" || !k.contains("x") || !k.contains(name) || !k[name].is_string())
        return {};
    bool ok = true;
    bytes b = tarn_test::base64url_decode(k[name].get<std::string>(), &ok);
    return ok && b.size() == 32 ? b : bytes();
}

TEST(X25519Vectors, WycheproofJwk)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    auto doc = tarn_test::read_json(dir + "/x25519_jwk_test.json");
    size_t cases = 0;
    for (const auto& group : doc["testGroups"]) {
        for (const auto& tc : group["tests"]) {
            tarn_test::expect_fields(tc, {"public", "private", "shared"});
            bytes pub = jwk_member(tc["public"], "x");
            bytes priv = jwk_member(tc["private"], "d");
            bytes priv_pub = jwk_member(tc["private"], "x");
            pkey* own = priv.empty() ? nullptr
                                     : pkey_raw_create(PKEY_X25519, priv.data(), nullptr, nullptr);
            pkey* peer = pub.empty() ? nullptr : pkey_x25519_public_from_bytes(pub.data());
            // The private JWK's "x" is the public key of its "d".
            if (own && !priv_pub.empty()) {
                buffer mine(pkey_x25519_public_bytes(own));
                EXPECT_EQ(hex(mine->data, 32), hex(priv_pub)) << "tcId " << tc["tcId"];
            }
            expect_verdict(tc, agree(own, peer));
            cases++;
        }
    }
    EXPECT_EQ(cases, 531u);
}

}  // namespace
