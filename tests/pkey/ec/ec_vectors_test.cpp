// Wycheproof ECDSA and ECDH verdicts through the key layer.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/wycheproof.h"

#include <errno.h>

using namespace pkey_test;

namespace {

int32_t hash_of_name(const std::string& sha)
{
    static const std::map<std::string, int32_t> ids = {
        {"SHA-224", 10}, {"SHA-256", 11}, {"SHA-384", 12}, {"SHA-512", 13},
        {"SHA3-224", 14}, {"SHA3-256", 15}, {"SHA3-384", 16}, {"SHA3-512", 17}};
    auto it = ids.find(sha);
    EXPECT_NE(it, ids.end()) << sha;
    return it == ids.end() ? 11 : it->second;
}

}  // namespace

// Every verdict of the ECDSA files: DER signatures with flags 0, r || s
// (_p1363) with flags 1; "acceptable" cases may go either way.
TEST(WycheproofEcdsa, Verdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const char* files[] = {
        "ecdsa_secp224r1_sha224", "ecdsa_secp224r1_sha256", "ecdsa_secp224r1_sha512",
        "ecdsa_secp256r1_sha256", "ecdsa_secp256r1_sha512", "ecdsa_secp384r1_sha256",
        "ecdsa_secp384r1_sha384", "ecdsa_secp384r1_sha512", "ecdsa_secp521r1_sha512",
        "ecdsa_secp256k1_sha256", "ecdsa_secp256k1_sha512", "ecdsa_brainpoolP224r1_sha224",
        "ecdsa_brainpoolP256r1_sha256", "ecdsa_brainpoolP320r1_sha384",
        "ecdsa_brainpoolP384r1_sha384", "ecdsa_brainpoolP512r1_sha512"};
    // Wycheproof publishes this one in DER form only.
    const std::string der_only = "ecdsa_secp384r1_sha256";
    size_t cases = 0;
    for (const char* base : files) {
        for (bool raw : {false, true}) {
            if (raw && base == der_only)
                continue;
            std::string path = dir + "/" + base + (raw ? "_p1363_test.json" : "_test.json");
            tarn_test::json doc = tarn_test::read_json(path);
            for (const auto& group : doc["testGroups"]) {
                bytes spki = tarn_test::unhex(group["publicKeyDer"].get<std::string>());
                errno = 0;
                public_key key(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
                ASSERT_TRUE(key) << path << " errno " << errno;
                int32_t hash = hash_of_name(group["sha"].get<std::string>());
                for (const auto& tc : group["tests"]) {
                    tarn_test::expect_fields(tc, {"msg", "sig"});
                    bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                    bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
                    std::string result = tc["result"];
                    bool ok = pkey_verify(key.get(), hash, msg.data(), uint32_t(msg.size()),
                                          sig.data(), uint32_t(sig.size()), raw ? 1 : 0);
                    if (result != "acceptable") {
                        EXPECT_EQ(ok, result == "valid") << path << " tcId " << tc["tcId"];
                    }
                    cases++;
                }
            }
        }
    }
    EXPECT_EQ(cases, 12387u);
}

namespace {

// One ECDH case: our verdict, and the secret when it succeeds.
bool ecdh_case(const ec_curve_record* curve, const bytes& priv, const ec_public_key* peer,
               bytes* shared)
{
    const oid_entry* oid = oid_entry_by_id(curve->id);
    ec_private_components c{oid->contents, nullptr, oid->length, 0, priv.data(),
                            uint32_t(priv.size())};
    ec_private_key* key = ec_private_from_bytes(&c, false, 0);
    if (!key)
        return false;
    uint8_t out[EC_MAX_BYTES];
    bool ok = ecdh_shared_secret(out, key, peer, false);
    if (ok)
        shared->assign(out, out + (ec_curve_field_bits(curve) + 7) / 8);
    ec_key_free(key, 0, true);
    return ok;
}

}  // namespace

// ECDH files: the peer as SubjectPublicKeyInfo (through the loader) or as a
// bare point (_ecpoint files, through the codec).
TEST(WycheproofEcdh, Verdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const char* files[] = {"ecdh_secp224r1_test", "ecdh_secp256r1_test", "ecdh_secp384r1_test",
                           "ecdh_secp521r1_test", "ecdh_secp256k1_test",
                           "ecdh_brainpoolP224r1_test", "ecdh_brainpoolP256r1_test",
                           "ecdh_brainpoolP320r1_test", "ecdh_brainpoolP384r1_test",
                           "ecdh_brainpoolP512r1_test", "ecdh_secp224r1_ecpoint_test",
                           "ecdh_secp256r1_ecpoint_test", "ecdh_secp384r1_ecpoint_test",
                           "ecdh_secp521r1_ecpoint_test", "ecdh_sect283k1_test",
                           "ecdh_sect283r1_test", "ecdh_sect409k1_test", "ecdh_sect409r1_test",
                           "ecdh_sect571k1_test", "ecdh_sect571r1_test"};
    const std::map<std::string, uint32_t> curves = {
        {"secp224r1", 98},       {"secp256r1", 227},       {"secp384r1", 124},
        {"secp521r1", 99},       {"secp256k1", 112},       {"brainpoolP224r1", 325},
        {"brainpoolP256r1", 244}, {"brainpoolP320r1", 319}, {"brainpoolP384r1", 250},
        {"brainpoolP512r1", 323}, {"sect283k1", 86},       {"sect283r1", 89},
        {"sect409k1", 77},       {"sect409r1", 97},        {"sect571k1", 120},
        {"sect571r1", 102}};
    size_t cases = 0;
    for (const char* base : files) {
        std::string path = dir + "/" + base + ".json";
        tarn_test::json doc = tarn_test::read_json(path);
        for (const auto& group : doc["testGroups"]) {
            const ec_curve_record* curve = ec_curve_by_id(curves.at(group["curve"]));
            ASSERT_TRUE(curve);
            const bool ecpoint = group["encoding"] == "ecpoint";
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"public", "private", "shared"});
                bytes pub = tarn_test::unhex(tc["public"].get<std::string>());
                bytes priv = tarn_test::unhex(tc["private"].get<std::string>());
                bytes expected = tarn_test::unhex(tc["shared"].get<std::string>());
                std::string result = tc["result"];
                public_key handle;
                ec_public_key* peer = nullptr;
                if (ecpoint) {
                    const oid_entry* oid = oid_entry_by_id(curve->id);
                    ec_public_components c{oid->contents, pub.data(), oid->length,
                                           uint32_t(pub.size())};
                    handle.reset(pkey_ec_public_from_components(&c, false));
                } else {
                    handle.reset(pkey_public_from_memory(pub.data(), uint32_t(pub.size()), false));
                }
                if (handle && pkey_type_of(handle.get()) == PKEY_EC)
                    peer = static_cast<ec_public_key*>(handle->object);
                bytes shared;
                bool ok = peer && peer->curve == curve && ecdh_case(curve, priv, peer, &shared);
                if (ok) {
                    EXPECT_EQ(tarn_test::hex(shared), tarn_test::hex(expected))
                        << path << " tcId " << tc["tcId"];
                }
                if (result != "acceptable") {
                    EXPECT_EQ(ok, result == "valid") << path << " tcId " << tc["tcId"];
                }
                cases++;
            }
        }
    }
    EXPECT_EQ(cases, 11971u);
}
