// Wycheproof DSA verdicts through the key layer.
#include "tests/pkey/pkey_util.h"
#include "tests/support/wycheproof.h"

#include <errno.h>

using namespace pkey_test;

// DER signatures with flags 0, r || s (_p1363) with flags 1, the key from
// publicKeyDer; "acceptable" cases may go either way.
TEST(WycheproofDsa, Verdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    const char* files[] = {"dsa_2048_224_sha224", "dsa_2048_224_sha256", "dsa_2048_256_sha256",
                           "dsa_3072_256_sha256"};
    size_t cases = 0;
    for (const char* base : files) {
        // Each base name is read twice: dsa_2048_224_sha224 gives dsa_2048_224_sha224_test.json
        // for DER and dsa_2048_224_sha224_p1363_test.json for raw signatures. The same flag later
        // selects the format in pkey_verify, so file and format cannot drift apart.
        for (bool raw : {false, true}) {
            std::string path = dir + "/" + base + (raw ? "_p1363_test.json" : "_test.json");
            tarn_test::json doc = tarn_test::read_json(path);
            for (const auto& group : doc["testGroups"]) {
                bytes spki = tarn_test::unhex(group["publicKeyDer"].get<std::string>());
                public_key key(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
                // A key that does not load ends the whole test, since no case of its group could
                // be judged without it.
                ASSERT_TRUE(key) << path << " errno " << errno;
                ASSERT_EQ(pkey_type_of(key.get()), PKEY_DSA);
                int32_t hash = hash_of(group["sha"].get<std::string>());
                for (const auto& tc : group["tests"]) {
                    tarn_test::expect_fields(tc, {"msg", "sig"});
                    bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                    bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
                    std::string result = tc["result"];
                    bool ok = pkey_verify(key.get(), hash, msg.data(), uint32_t(msg.size()),
                                          sig.data(), uint32_t(sig.size()), raw ? 1 : 0);
                    if (result != "acceptable") {
                        // The verdict is held in both directions: a refused valid signature fails
                        // just like an accepted invalid one. EXPECT lets the remaining cases run.
                        EXPECT_EQ(ok, result == "valid") << path << " tcId " << tc["tcId"];
                    }
                    // Acceptable cases count too, as they were run.
                    cases++;
                }
            }
        }
    }
    // Files without groups or cases would leave the loops idle and the test green; the total over
    // all eight files rules that out.
    EXPECT_GT(cases, 1000u);
}
