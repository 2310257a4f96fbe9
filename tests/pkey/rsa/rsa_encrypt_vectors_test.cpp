// Wycheproof RSA decryption files: PKCS #1 v1.5, OAEP and three-prime OAEP,
// every verdict. An invalid case gives false, length 0 and a zeroed output
// of the full copy length.
#include "tests/pkey/pkey_util.h"
#include "tests/support/wycheproof.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>

using namespace pkey_test;

namespace {

// Checks RSA decryption against JSON vectors. Each test loads one private key per group through
// group_key and hands the group's cases to run_case, which compares the verdict and message from
// pkey_decrypt and then, where the ciphertext length allows, from the scheme's function. One tally
// runs through a whole test, so its closing checks fail if a required verdict never came up.
// files_matching finds the OAEP files, sorted because readdir promises no order; a directory that
// can't be opened gives an empty list.
std::vector<std::string> files_matching(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0 && name.size() > 10 &&
                name.compare(name.size() - 10, 10, "_test.json") == 0)
                out.push_back(name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Cases seen per verdict. run_case counts before it checks, so a failing case is included.
struct tally {
    size_t valid = 0, invalid = 0, acceptable = 0;
};

// One case through pkey_decrypt and, at the modulus length, through the
// scheme's own function into a pre-filled buffer.
void run_case(const tarn_test::json& tc, pkey* key, const pkey_encrypt_params& p,
              const std::string& where, tally& t)
{
    const rsa_key* rsa = rsa_of(key);
    const uint32_t k = rsa_bytes(rsa);
    bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
    bytes ct = tarn_test::unhex(tc["ct"].get<std::string>());
    const std::string result = tc["result"].get<std::string>();
    const std::string id = where + " tcId " + std::to_string(tc["tcId"].get<int>());

    // Cleared so that a stale EINVAL can't satisfy the check in the invalid branch.
    errno = 0;
    secret m(pkey_decrypt(key, &p, ct.data(), uint32_t(ct.size()), nullptr));
    if (result == "valid") {
        t.valid++;
        // Ends run_case before m is dereferenced; the caller's loop goes on with the next case.
        ASSERT_TRUE(m) << id << " errno " << errno;
        EXPECT_EQ(bytes(m->data, m->data + m->length), msg) << id;
    } else if (result == "invalid") {
        t.invalid++;
        EXPECT_FALSE(m) << id;
        EXPECT_EQ(errno, EINVAL) << id;
    } else {
        t.acceptable++;
        // Either outcome passes here, but a message that is returned must be the right one.
        if (m) {
            EXPECT_EQ(bytes(m->data, m->data + m->length), msg) << id;
        }
    }
    // The scheme functions take no ciphertext length, so ct must hold exactly k bytes. An
    // acceptable case has no fixed verdict to compare.
    if (ct.size() != k || result == "acceptable")
        return;

    const bool oaep = p.scheme == PKEY_ENCRYPT_OAEP;
    // Longest message the padding leaves room for. With k = 256, OAEP with a 32-byte hash gives
    // 256 - 64 - 2 = 190 and v1.5 gives 245. The arithmetic is unsigned, so k must not be below
    // the overhead.
    const uint32_t copy = oaep ? k - 2 * uint32_t(hash_digest_size(p.hash_id)) - 2 : k - 11;
    // The last byte is a guard beyond the copy length. The nonzero fill shows that zeros found
    // later were written by the call.
    bytes out(copy + 1, 0xEE);
    uint32_t length = 12345;
    bool ok = oaep ? rsa_oaep_decrypt(out.data(), ct.data(), &length, rsa, nullptr, p.hash_id,
                                      p.mgf1_hash_id, p.label, p.label_length)
                   : rsa_pkcs1_v15_decrypt(out.data(), ct.data(), &length, rsa, nullptr);
    EXPECT_EQ(ok, result == "valid") << id;
    EXPECT_EQ(out[copy], 0xEE) << id << ": written past the copy length";
    if (ok) {
        EXPECT_EQ(bytes(out.begin(), out.begin() + length), msg) << id;
        // The tail after the message must be zero too: a 20-byte message with copy = 245 leaves
        // 225 zero bytes before the guard.
        EXPECT_EQ(bytes(out.begin() + length, out.end() - 1), bytes(copy - length, 0)) << id;
    } else {
        EXPECT_EQ(length, 0u) << id;
        EXPECT_EQ(bytes(out.begin(), out.end() - 1), bytes(copy, 0)) << id << ": not zeroed";
    }
}

private_key group_key(const tarn_test::json& group, const std::string& where)
{
    bytes der = tarn_test::unhex(group["privateKeyPkcs8"].get<std::string>());
    private_key key(pkey_private_from_memory(der.data(), uint32_t(der.size()), false));
    // ASSERT_TRUE needs a void function, so this only records the failure and callers test the key
    // again.
    EXPECT_TRUE(key) << where;
    return key;
}

TEST(WycheproofRsaEncryption, Pkcs1v15DecryptionVerdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    tally t;
    for (int bits : {2048, 3072, 4096}) {
        std::string name = "rsa_pkcs1_" + std::to_string(bits) + "_test.json";
        tarn_test::json doc = tarn_test::read_json(dir + "/" + name);
        for (const auto& group : doc["testGroups"]) {
            private_key key = group_key(group, name);
            ASSERT_TRUE(key);
            // run_case reads the hash and label fields only for OAEP, so they stay zero here.
            pkey_encrypt_params p{PKEY_ENCRYPT_PKCS1, 0, 0, nullptr, 0};
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "ct"});
                run_case(tc, key.get(), p, name, t);
            }
        }
    }
    EXPECT_GT(t.valid, 0u);
    EXPECT_GT(t.invalid, 0u);
}

TEST(WycheproofRsaEncryption, OaepDecryptionVerdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    std::vector<std::string> names = files_matching(dir, "rsa_oaep_");
    // The prefixes differ from the first letters after "rsa_", so no file is listed twice.
    for (const std::string& n : files_matching(dir, "rsa_three_primes_oaep_"))
        names.push_back(n);
    // Stops an unreadable or incomplete directory from passing with few or no cases.
    ASSERT_GE(names.size(), 25u) << "rsa_oaep_* files missing from " << dir;
    tally t;
    std::set<std::string> skipped;
    for (const std::string& name : names) {
        tarn_test::json doc = tarn_test::read_json(dir + "/" + name);
        for (const auto& group : doc["testGroups"]) {
            ASSERT_EQ(group["mgf"].get<std::string>(), "MGF1") << name;
            const std::string sha = group["sha"].get<std::string>();
            const std::string mgf_sha = group["mgfSha"].get<std::string>();
            int32_t hash = hash_of(sha), mgf1 = hash_of(mgf_sha);
            // Decided before the key is loaded; one id below 7 is enough to skip the group. If
            // both are, the note names sha.
            if (hash < 7 || mgf1 < 7) {
                skipped.insert((hash < 7 ? sha : mgf_sha) + " (" + name + ")");
                continue;
            }
            private_key key = group_key(group, name);
            ASSERT_TRUE(key);
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "ct", "label"});
                // p keeps only a pointer into label, so label must live until run_case returns.
                bytes label = tarn_test::unhex(tc["label"].get<std::string>());
                pkey_encrypt_params p{PKEY_ENCRYPT_OAEP, hash, mgf1, label.data(),
                                      uint32_t(label.size())};
                run_case(tc, key.get(), p, name, t);
            }
        }
    }
    // The set prints a hash and file pair once, however many groups were skipped for it.
    for (const std::string& s : skipped)
        std::printf("skipped: the registry has no %s\n", s.c_str());
    EXPECT_GT(t.valid, 0u);
    EXPECT_GT(t.invalid, 0u);
    EXPECT_GT(t.acceptable, 0u);
}

}  // namespace
