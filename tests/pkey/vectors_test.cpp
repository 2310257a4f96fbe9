// Public vectors: NIST CAVP RSA signature files and Wycheproof's RSA
// PKCS #1 v1.5 and RSA-PSS verification and PKCS #1 v1.5 generation files.
#include "tests/pkey/pkey_util.h"
#include "tests/support/wycheproof.h"

#include <cerrno>
#include <cstring>
#include <map>

using namespace pkey_test;

namespace {

// One signature record of a CAVP RSA file, with its key.
struct cavp_record {
    // One-based number of the record's S line, counted over blank and comment lines too, so a
    // failure message points straight into the file.
    size_t line;
    bytes n, e, d;  // d empty in the verification files
    int32_t hash;
    bytes salt;
    bytes msg, sig;
};

// Fields gather in cur and each S line closes a record, so S has to come after the fields it
// belongs to. Nothing resets cur as a whole: n, e and d carry over to later records until the next
// n, and that is how many signatures share one key.
std::vector<cavp_record> read_cavp(const std::string& path)
{
    std::ifstream in(path);
    // A file that does not open is reported here and yields an empty list; the size assertions in
    // the tests then stop them.
    EXPECT_TRUE(in) << path;
    std::vector<cavp_record> out;
    cavp_record cur{};
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        number++;
        // Trimming comes before the empty test, so a line holding only a carriage return counts as
        // blank, and no stray character reaches unhex.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            ADD_FAILURE() << path << ":" << number << ": " << line;
            continue;
        }
        std::string name = line.substr(0, eq), value = line.substr(eq + 3);
        // Hex numbers may drop a leading zero: "10001" becomes "010001", three whole bytes. This
        // runs for every field, SHAAlg included, where a name of even length such as SHA256 passes
        // unchanged.
        if (value.size() % 2)
            value = "0" + value;
        if (name == "n") {
            cur.n = tarn_test::unhex(value);
            // A new modulus starts a new key. Dropping the old d keeps it from being paired with
            // this n, and means that d must follow n in the file.
            cur.d.clear();
        } else if (name == "e") {
            cur.e = tarn_test::unhex(value);
        } else if (name == "d") {
            cur.d = tarn_test::unhex(value);
        } else if (name == "SHAAlg") {
            cur.hash = hash_of(value);
            // The salt belongs to one hash entry, so a record without a SaltVal of its own does
            // not inherit the salt of an earlier hash.
            cur.salt.clear();
        } else if (name == "SaltVal") {
            // "00" stands for the empty salt, not for one zero byte. The difference matters
            // because the tests pass salt.size() as the PSS salt length: 0 here, where unhex would
            // give 1.
            cur.salt = value == "00" ? bytes() : tarn_test::unhex(value);
        } else if (name == "Msg") {
            cur.msg = tarn_test::unhex(value);
        } else if (name == "S") {
            cur.sig = tarn_test::unhex(value);
            cur.line = number;
            // Pushes a copy, so cur can go on collecting for the next record.
            out.push_back(cur);
        } else {
            ADD_FAILURE() << path << ":" << number << ": unknown field " << name;
        }
    }
    return out;
}

// The DER private keys of the records' keys (n, e, d), their primes
// recovered by the Python model: one process for the file, a line a key.
using model_key_map = std::map<std::pair<bytes, bytes>, bytes>;  // (n, d) -> DER

// Collects the distinct keys first and converts them in one batch. The result has an entry for
// every record's (n, d), which for_each_with_key relies on.
model_key_map model_keys(const std::vector<cavp_record>& records)
{
    std::vector<std::string> lines;
    std::vector<std::pair<bytes, bytes>> ids;
    model_key_map keys;
    for (const cavp_record& r : records) {
        const std::pair<bytes, bytes> id(r.n, r.d);
        // emplace reports true only for a pair not seen before, so 250 records over a few keys
        // send only those few lines. ids and lines grow together and stay parallel.
        if (keys.emplace(id, bytes()).second) {
            ids.push_back(id);
            lines.push_back(tarn_test::hex(r.n) + " " + tarn_test::hex(r.e) + " " +
                            tarn_test::hex(r.d));
        }
    }
    const std::vector<std::string> der = tarn_test::run_oracle_lines(
        python() + " " TARN_SOURCE_DIR "/tests/gen/rsa_keys.py ned -", lines);
    // Answer i belongs to line i. ids keeps that request order; walking the map instead would
    // follow the sorted order of the byte strings and mix up the keys.
    for (size_t i = 0; i < ids.size(); i++)
        keys[ids[i]] = tarn_test::unhex(der[i]);
    return keys;
}

// The hook receives only a buffer and a length, so the salt travels through this pointer. It
// borrows the record's salt, which must stay alive while the signing call runs.
thread_local const bytes* hooked_salt = nullptr;

void salt_from_vector(uint8_t* out, uint32_t length) noexcept
{
    // The smaller of the two lengths bounds the copy on both sides. In the PSS test they agree,
    // since the length asked for is the salt's own size.
    memcpy(out, hooked_salt->data(), std::min<size_t>(length, hooked_salt->size()));
}

// Runs fn for each record with the handle of its key (made once per key).
template <class Fn>
void for_each_with_key(const std::vector<cavp_record>& records, bool private_keys, Fn fn)
{
    // These point into records, which is not changed during the loop. A null n means that no key
    // has been loaded yet.
    const bytes* n = nullptr;
    const bytes* d = nullptr;
    private_key priv;
    public_key pub;
    // The Python process is started only when private keys are needed; the verification runs build
    // their handles from n and e alone.
    const model_key_map der = private_keys ? model_keys(records) : model_key_map();
    for (const cavp_record& r : records) {
        // Only the previous key is compared, so neighbouring records share a handle, while a key
        // that returns later is imported again from the same DER.
        if (!n || *n != r.n || (private_keys && *d != r.d)) {
            n = &r.n;
            d = &r.d;
            if (private_keys) {
                const bytes& k = der.at({r.n, r.d});
                priv.reset(pkey_private_from_memory(k.data(), uint32_t(k.size()), false));
                // A failed assertion returns from this helper only. The remaining records are
                // skipped, but the calling test goes on after the call.
                ASSERT_TRUE(priv) << "key at line " << r.line;
            } else {
                pub = rsa_public_handle(r.n, r.e);
                ASSERT_TRUE(pub) << "key at line " << r.line;
            }
        }
        // fn borrows the handle; priv or pub keeps ownership and frees it when the next key
        // replaces it.
        fn(r, private_keys ? priv.get() : pub.get());
    }
}

TEST(CavpRsa, Pkcs1v15SignaturesAreExact)
{
    const std::string dir = tarn_test::vectors_path("cavp/rsa");
    auto records = read_cavp(dir + "/SigGen15_186-2.txt");
    // Pins the count, so a cut-off or unread file cannot pass by testing nothing.
    ASSERT_EQ(records.size(), 250u);
    for_each_with_key(records, true, [](const cavp_record& r, pkey* key) {
        // PKCS #1 v1.5 signing has no random part, so the result can be compared byte for byte
        // with the file.
        buffer sig(pkey_sign(key, r.hash, r.msg.data(), uint32_t(r.msg.size()), 0));
        // Leaves the lambda for this record alone, before sig is dereferenced; the loop carries on
        // with the next one.
        ASSERT_TRUE(sig) << "line " << r.line;
        EXPECT_EQ(tarn_test::hex(sig->data, sig->length), tarn_test::hex(r.sig)) << "line " << r.line;
        EXPECT_TRUE(pkey_verify(key, r.hash, r.msg.data(), uint32_t(r.msg.size()), r.sig.data(),
                                uint32_t(r.sig.size()), 0));
    });
}

TEST(CavpRsa, PssSignaturesWithTheFilesSaltAreExact)
{
    const std::string dir = tarn_test::vectors_path("cavp/rsa");
    auto records = read_cavp(dir + "/SigGenPSS_186-2.txt");
    ASSERT_EQ(records.size(), 250u);
    for_each_with_key(records, true, [](const cavp_record& r, pkey* key) {
        // The salt is set before the hook is installed, so the hook never sees a null or earlier
        // pointer.
        hooked_salt = &r.salt;
        rsa_pss_salt_hook.store(salt_from_vector);
        // PSS with MGF1 over the signing hash and the file's salt length.
        buffer sig(pkey_sign(key, r.hash, r.msg.data(), uint32_t(r.msg.size()),
                             PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_SALT_ARG, int(r.salt.size())));
        // Unhooked before the assertion below: a failure there returns at once and would otherwise
        // leave the fixed salt in force for later tests.
        rsa_pss_salt_hook.store(nullptr);
        ASSERT_TRUE(sig) << "line " << r.line;
        EXPECT_EQ(tarn_test::hex(sig->data, sig->length), tarn_test::hex(r.sig)) << "line " << r.line;
    });
}

TEST(CavpRsa, Fips186_3SignaturesVerify)
{
    const std::string dir = tarn_test::vectors_path("cavp/rsa");
    auto pkcs1 = read_cavp(dir + "/SigGen15_186-3.rsp");
    auto pss = read_cavp(dir + "/SigGenPSS_186-3.rsp");
    ASSERT_EQ(pkcs1.size(), 250u);
    ASSERT_EQ(pss.size(), 250u);
    for_each_with_key(pkcs1, false, [](const cavp_record& r, pkey* key) {
        const uint32_t mlen = uint32_t(r.msg.size()), slen = uint32_t(r.sig.size());
        EXPECT_TRUE(pkey_verify(key, r.hash, r.msg.data(), mlen, r.sig.data(), slen, 0))
            << "line " << r.line;
        bytes bad = r.sig;
        // Flips one bit in the middle and keeps the length, so the refusal comes from the
        // contents: for a 256-byte signature, byte 128 changes.
        bad[slen / 2] ^= 1;
        EXPECT_FALSE(pkey_verify(key, r.hash, r.msg.data(), mlen, bad.data(), slen, 0));
    });
    for_each_with_key(pss, false, [](const cavp_record& r, pkey* key) {
        const uint32_t mlen = uint32_t(r.msg.size()), slen = uint32_t(r.sig.size());
        const uint32_t flags = PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_SALT_ARG;
        EXPECT_TRUE(pkey_verify(key, r.hash, r.msg.data(), mlen, r.sig.data(), slen, flags,
                                int(r.salt.size())))
            << "line " << r.line;
        // The salt length is part of what is checked. A signature made with a 20-byte salt must
        // fail when 21 is asked for, although nothing else differs.
        EXPECT_FALSE(pkey_verify(key, r.hash, r.msg.data(), mlen, r.sig.data(), slen, flags,
                                 int(r.salt.size()) + 1));
    });
}

int32_t wycheproof_hash(const std::string& sha)
{
    int32_t id = hash_of(sha);
    EXPECT_GE(id, 7) << sha;
    return id;
}

// The verification files: PKCS #1 v1.5 and RSA-PSS (keys as n, e and, in the
// _params files, as RSASSA-PSS keys bound to their parameters).
std::vector<std::string> rsa_verification_files()
{
    std::vector<std::string> out;
    // Nine names, from rsa_signature_2048_sha256_test.json on. The totals at the end of the
    // verdict test depend on this list, so a changed list needs new totals.
    for (int bits : {2048, 3072, 4096})
        for (const char* sha : {"sha256", "sha384", "sha512"})
            out.push_back("rsa_signature_" + std::to_string(bits) + "_" + sha + "_test.json");
    for (const char* pss :
         {"2048_sha1_mgf1_20", "2048_sha1_mgf1_20_params", "2048_sha256_mgf1_0",
          "2048_sha256_mgf1_0_params", "2048_sha256_mgf1_32", "2048_sha256_mgf1_32_params",
          "2048_sha256_mgf1sha1_20", "2048_sha384_mgf1_48", "2048_sha512_224_mgf1_28",
          "2048_sha512_256_mgf1_32", "2048_sha512_mgf1sha256_32_params", "3072_sha256_mgf1_32",
          "3072_sha256_mgf1_32_params", "4096_sha256_mgf1_32", "4096_sha384_mgf1_48",
          "4096_sha512_mgf1_32", "4096_sha512_mgf1_32_params", "4096_sha512_mgf1_64",
          "4096_sha512_mgf1_64_params", "misc", "misc_params"})
        out.push_back(std::string("rsa_pss_") + pss + "_test.json");
    return out;
}

// One verdict under a group's scheme. PSS through an RSA key names every
// parameter; an RSA-PSS key brings its hashes, and the caller passes the salt
// length it knows (a restricted key takes no shorter salt than its own).
bool rsa_verify(pkey* key, const tarn_test::json& group, int32_t hash, const bytes& msg,
                const bytes& sig)
{
    const uint32_t mlen = uint32_t(msg.size()), slen = uint32_t(sig.size());
    // Comes first because sLen and mgfSha are parameters of the PSS groups.
    if (group["type"] == "RsassaPkcs1Verify")
        return pkey_verify(key, hash, msg.data(), mlen, sig.data(), slen, 0);
    const int salt = group["sLen"].get<int>();
    // Decided by the key and not by the group: in a _params file the SubjectPublicKeyInfo key
    // takes this branch, while the bare RSAPublicKey of the same group goes on below.
    if (pkey_type_of(key) == PKEY_RSA_PSS)
        return pkey_verify(key, hash, msg.data(), mlen, sig.data(), slen, PKEY_SIGN_SALT_ARG, salt);
    const int mgf1 = hash_of(group["mgfSha"].get<std::string>());
    return pkey_verify(key, hash, msg.data(), mlen, sig.data(), slen,
                       PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_MGF1_ARG | PKEY_SIGN_SALT_ARG, mgf1,
                       salt);
}

// The key of publicKeyDer in an RSA-PSS file: RSA, or in the _params files
// RSA-PSS restricted to the group's parameters.
void expect_pss_key_form(pkey* key, const tarn_test::json& group, int32_t hash,
                         const std::string& path)
{
    if (group["type"] == "RsassaPssVerify") {
        EXPECT_EQ(pkey_type_of(key), PKEY_RSA) << path;
        return;
    }
    ASSERT_EQ(group["type"], "RsassaPssWithParametersVerify") << path;
    ASSERT_EQ(pkey_type_of(key), PKEY_RSA_PSS) << path;
    // The components are released with free on every way out, the early return of an assertion
    // included.
    std::unique_ptr<rsa_pss_public_components, decltype(&free)> c(
        pkey_rsa_pss_public_components(key), free);
    ASSERT_TRUE(c) << path;
    EXPECT_EQ(c->hash_id, hash) << path;
    EXPECT_EQ(c->mgf1_hash_id, hash_of(group["mgfSha"].get<std::string>())) << path;
    EXPECT_EQ(c->salt_length, group["sLen"].get<int>()) << path;
    EXPECT_EQ(c->restricted, 1) << path;
}

// Every verdict of the PKCS #1 v1.5 and RSA-PSS verification files, each key
// in both forms (SubjectPublicKeyInfo and the PKCS #1 RSAPublicKey).
TEST(WycheproofRsa, SignatureVerificationVerdicts)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    size_t pkcs1_cases = 0, pss_cases = 0, other_hash = 0;
    for (const std::string& name : rsa_verification_files()) {
        const std::string path = dir + "/" + name;
        tarn_test::json doc = tarn_test::read_json(path);
        for (const auto& group : doc["testGroups"]) {
            const bool pkcs1 = group["type"] == "RsassaPkcs1Verify";
            const std::string sha = group["sha"].get<std::string>();
            // PKCS #1 v1.5 groups have no MGF1 hash; repeating sha lets one test below cover both
            // kinds.
            const std::string mgf_sha = pkcs1 ? sha : group["mgfSha"].get<std::string>();
            // SHA-512/224 and SHA-512/256 are not hashes of the registry, so
            // the key layer cannot be asked for them.
            if (hash_of(sha) < 0 || hash_of(mgf_sha) < 0) {
                // rfind at position 0 is a prefix test: "SHA-512/256" may be skipped, but any
                // other unknown hash fails here instead of dropping out unnoticed.
                EXPECT_TRUE(sha.rfind("SHA-512/", 0) == 0 || mgf_sha.rfind("SHA-512/", 0) == 0)
                    << path << " " << sha << " " << mgf_sha;
                other_hash += group["tests"].size();
                continue;
            }
            int32_t hash = wycheproof_hash(sha);
            if (!pkcs1) {
                ASSERT_EQ(group["mgf"], "MGF1") << path;
            }
            bytes spki = tarn_test::unhex(group["publicKeyDer"].get<std::string>());
            bytes pkcs1_key = tarn_test::unhex(group["publicKeyAsn"].get<std::string>());
            public_key a(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
            public_key b(pkey_public_from_memory(pkcs1_key.data(), uint32_t(pkcs1_key.size()), false));
            ASSERT_TRUE(a) << path;
            ASSERT_TRUE(b) << path;
            if (pkcs1) {
                EXPECT_EQ(pkey_type_of(a.get()), PKEY_RSA);
            } else {
                expect_pss_key_form(a.get(), group, hash, path);
            }
            // RSAPublicKey holds only modulus and exponent, so even in the _params files this form
            // loads as plain RSA.
            EXPECT_EQ(pkey_type_of(b.get()), PKEY_RSA);
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
                std::string result = tc["result"];
                for (pkey* k : {a.get(), b.get()}) {
                    bool ok = rsa_verify(k, group, hash, msg, sig);
                    // Only the canonical encoding is accepted: "acceptable" cases
                    // (such as a missing NULL) are refused.
                    EXPECT_EQ(ok, result == "valid") << path << " tcId " << tc["tcId"];
                }
                (pkcs1 ? pkcs1_cases : pss_cases)++;
            }
        }
    }
    EXPECT_EQ(pkcs1_cases, 2330u);
    // Cases are counted once, though each is checked with two keys. The 215 skipped cases all come
    // off the PSS total, leaving 2502.
    EXPECT_EQ(pss_cases, 2717u - 215u);
    EXPECT_EQ(other_hash, 215u);
}

TEST(WycheproofRsa, SignatureGenerationIsExact)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    for (int bits : {2048, 3072, 4096}) {
        std::string path = dir + "/rsa_pkcs1_" + std::to_string(bits) + "_sig_gen_test.json";
        tarn_test::json doc = tarn_test::read_json(path);
        for (const auto& group : doc["testGroups"]) {
            int32_t hash = wycheproof_hash(group["sha"].get<std::string>());
            bytes der = tarn_test::unhex(group["privateKeyPkcs8"].get<std::string>());
            private_key k(pkey_private_from_memory(der.data(), uint32_t(der.size()), false));
            ASSERT_TRUE(k) << path;
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
                // Kept as the file's hex text, so the comparison also needs hex() to write the
                // same letter case.
                std::string expected = tc["sig"];
                buffer sig(pkey_sign(k.get(), hash, msg.data(), uint32_t(msg.size()), 0));
                ASSERT_TRUE(sig) << path << " tcId " << tc["tcId"];
                EXPECT_EQ(tarn_test::hex(sig->data, sig->length), expected)
                    << path << " tcId " << tc["tcId"];
            }
        }
    }
}

}  // namespace
