// RSA end to end with every exponentiation kernel forced in turn (portable,
// 28-bit with SSE2 products, 28-bit with AVX2 products, 52-bit IFMA):
// Wycheproof's exact PKCS #1 v1.5 signatures and verification verdicts,
// RS256/PS256 signatures that OpenSSL verifies, and a randomized
// differential against OpenSSL's libcrypto on keys openssl made.
#include "crypto/mp/internal.h"
#include "tests/mp/exp_tier.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/wycheproof.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

using namespace pkey_test;
using tarn_test::slot_override;

namespace {

// Holds all four slots at one tier for its lifetime.
using forced = mp_test::forced_exp_tier;

// Runs body(path, group) over the groups of the Wycheproof files named
// prefix<bits>suffix for RSA-2048, -3072 and -4096.
template <class F>
void for_each_group(const std::string& dir, const char* prefix, const char* suffix, F body)
{
    for (int bits : {2048, 3072, 4096}) {
        std::string path = dir + "/" + prefix + std::to_string(bits) + suffix;
        tarn_test::json doc = tarn_test::read_json(path);
        for (const auto& group : doc["testGroups"])
            body(path, group);
    }
}

}  // namespace

TARN_TEST_EACH_TIER(RsaKernels, WycheproofSignaturesAreExactOnEveryKernel, mp_exp_tiers, t)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    forced f(t);
    for_each_group(dir, "rsa_pkcs1_", "_sig_gen_test.json",
                   [](const std::string& path, const tarn_test::json& group) {
        int32_t hash = hash_of(group["sha"].get<std::string>());
        bytes der = tarn_test::unhex(group["privateKeyPkcs8"].get<std::string>());
        private_key k(pkey_private_from_memory(der.data(), uint32_t(der.size()), false));
        ASSERT_TRUE(k) << path;
        // Two messages per key and kernel: the exponentiations are what differ.
        size_t n = 0;
        for (const auto& tc : group["tests"]) {
            if (n++ == 2)
                break;
            tarn_test::expect_fields(tc, {"msg", "sig"});
            bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
            std::string expected = tc["sig"];
            buffer sig(pkey_sign(k.get(), hash, msg.data(), uint32_t(msg.size()), 0));
            ASSERT_TRUE(sig) << path;
            EXPECT_EQ(tarn_test::hex(sig->data, sig->length), expected)
                << path << " tcId " << tc["tcId"];
        }
    });
}

TARN_TEST_EACH_TIER(RsaKernels, WycheproofVerdictsOnEveryKernel, mp_exp_tiers, t)
{
    const std::string dir = tarn_test::vectors_path("wycheproof");
    forced f(t);
    for_each_group(dir, "rsa_signature_", "_sha256_test.json",
                   [](const std::string& path, const tarn_test::json& group) {
        int32_t hash = hash_of(group["sha"].get<std::string>());
        bytes spki = tarn_test::unhex(group["publicKeyDer"].get<std::string>());
        public_key k(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
        ASSERT_TRUE(k) << path;
        for (const auto& tc : group["tests"]) {
            bytes msg = tarn_test::unhex(tc["msg"].get<std::string>());
            bytes sig = tarn_test::unhex(tc["sig"].get<std::string>());
            bool ok = pkey_verify(k.get(), hash, msg.data(), uint32_t(msg.size()), sig.data(),
                                  uint32_t(sig.size()), 0);
            EXPECT_EQ(ok, tc["result"] == "valid") << path << " tcId " << tc["tcId"];
        }
    });
}

TARN_TEST_EACH_TIER(RsaKernels, OpenSslVerifiesTokensSignaturesOfEveryKernel, mp_exp_tiers, t)
{
    PKEY_NEED_OPENSSL();
    forced f(t);
    const char* message = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ0YXJuIn0";
    for (const char* size : {"2048", "3072"}) {
        std::string key = openssl_key(std::string("kernels") + size, size);
        private_key k(pkey_private_from_file((key + ".pem").c_str(), false));
        ASSERT_TRUE(k) << key;
        const evp_oracle::evp_key their_pub = evp_oracle::read_key(key + ".pub.pem", true);
        // RS256 (flags 0) and PS256 (flags 3).
        for (uint32_t flags : {0u, 3u}) {
            buffer sig(pkey_sign(k.get(), 11, reinterpret_cast<const uint8_t*>(message),
                                 uint32_t(strlen(message)), flags));
            ASSERT_TRUE(sig) << "errno " << errno;
            EXPECT_TRUE(pkey_verify(k.get(), 11, reinterpret_cast<const uint8_t*>(message),
                                    uint32_t(strlen(message)), sig->data, sig->length, flags));
            const evp_oracle::options pss =
                flags ? evp_oracle::options{"rsa_padding_mode:pss", "rsa_pss_saltlen:32"}
                      : evp_oracle::options{};
            EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), "sha256", message, str(sig.get()), pss))
                << size << " flags " << flags;
        }
    }
}

// The public exponentiation under n and under every prime (the re-encryption
// check's contexts) is the same on every kernel: edge and random bases, odd
// and even word counts, three primes; encryption then decrypts on each.
TARN_TEST_EACH_TIER(RsaKernels, PublicExponentiationIsTheSameOnEveryKernel, mp_exp_tiers, t)
{
    PKEY_NEED_OPENSSL();
    const pkey_encrypt_params oaep{PKEY_ENCRYPT_OAEP, 11, 11, nullptr, 0};
    const uint8_t message[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (const char* args : {"2048", "1984", "-primes 3 2048", "-3 1024"}) {
        std::string name = std::string("public-exp-") + args;
        for (char& ch : name)
            ch = ch == ' ' ? '_' : ch;
        private_key k(pkey_private_from_file((openssl_key(name, args) + ".pem").c_str(), false));
        ASSERT_TRUE(k) << args;
        const rsa_key* rsa = rsa_of(k.get());
        std::vector<const mp_mont_ctx*> contexts = {&rsa->n};
        for (uint32_t i = 0; i < rsa->prime_count; i++)
            contexts.push_back(&rsa->primes[i].ctx);
        std::mt19937 gen(7);
        std::vector<std::vector<mp_limb>> bases, expected;
        for (const mp_mont_ctx* c : contexts) {
            for (int shape = 0; shape < 6; shape++) {
                std::vector<mp_limb> b(c->words, 0);
                if (shape == 1)
                    b[0] = 1;
                if (shape == 2) {
                    b.assign(c->modulus, c->modulus + c->words);
                    b[0] -= 1;  // m - 1: its power is +-1
                }
                if (shape >= 3) {
                    for (auto& w : b)
                        w = gen();
                    b[c->words - 1] %= c->modulus[c->words - 1];
                }
                bases.push_back(b);
            }
        }
        // The portable tier's results (pass 0) are the expected ones.
        for (int pass = 0; pass < 2; pass++) {
            forced f(pass == 0 ? mp_exp_tiers[0] : t);
            size_t j = 0;
            for (const mp_mont_ctx* c : contexts) {
                std::vector<mp_limb> scratch(mp_mont_exp_scratch_words(c)), out(c->words);
                for (int shape = 0; shape < 6; shape++, j++) {
                    mp_mont_exp_vartime(out.data(), bases[j].data(), rsa->e, rsa->e_bits, c,
                                        scratch.data());
                    if (pass == 0)
                        expected.push_back(out);
                    ASSERT_LT(j, expected.size());
                    EXPECT_EQ(out, expected[j]) << args << " case " << j;
                }
            }
        }
        forced f(t);
        buffer c(pkey_encrypt(k.get(), &oaep, message, sizeof message));
        ASSERT_TRUE(c) << args;
        buffer m(pkey_decrypt(k.get(), &oaep, c->data, c->length, nullptr));
        ASSERT_TRUE(m) << args;
        EXPECT_EQ(bytes(m->data, m->data + m->length), bytes(message, message + sizeof message));
    }
}

namespace {

// An RSA key of the key store (made once by openssl genrsa, shared with the
// load tests) as OpenSSL reads it, and its DER form for the key layer.
struct oracle_rsa {
    evp_oracle::evp_key theirs;
    bytes der;
};

const oracle_rsa& stored_key(int bits)
{
    static oracle_rsa keys[3];
    oracle_rsa& k = keys[bits == 2048 ? 0 : bits == 3072 ? 1 : 2];
    if (!k.theirs) {
        const std::string base = openssl_key("rsa" + std::to_string(bits), std::to_string(bits));
        const std::string der = read_file(base + ".der");
        k.der.assign(der.begin(), der.end());
        k.theirs = evp_oracle::read_key(base + ".pem");
    }
    return k;
}

}  // namespace

// OpenSSL's keys of 2048, 3072 and 4096 bits and random messages:
// PKCS #1 v1.5 signatures equal OpenSSL's byte for byte, and OpenSSL
// verifies the PSS ones, on every kernel (the lockstep CRT pair included).
TARN_TEST_EACH_TIER(RsaKernels, RandomSignaturesAgainstOpenSsl, mp_exp_tiers, t)
{
    PKEY_NEED_OPENSSL();
    forced f(t);
    const uint32_t seed = std::random_device{}();
    std::mt19937 gen(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const evp_oracle::options pss_digest_salt = {"rsa_padding_mode:pss", "rsa_pss_saltlen:digest"};
    for (int bits : {2048, 3072, 4096}) {
        const oracle_rsa& key = stored_key(bits);
        ASSERT_FALSE(key.der.empty()) << bits;
        private_key k(pkey_private_from_memory(key.der.data(), uint32_t(key.der.size()), false));
        ASSERT_TRUE(k) << bits;
        for (int m = 0; m < 4; m++) {
            bytes msg(1 + gen() % 200);
            for (auto& b : msg)
                b = uint8_t(gen());
            const std::string text(msg.begin(), msg.end());
            for (bool pss : {false, true}) {
                // The salt length 32 is read under PKEY_SIGN_SALT_ARG only.
                buffer sig(pkey_sign(k.get(), 11, msg.data(), uint32_t(msg.size()),
                                     pss ? PKEY_SIGN_PSS_MGF1_HASH | PKEY_SIGN_SALT_ARG : 0u, 32));
                ASSERT_TRUE(sig) << bits << " errno " << errno;
                if (pss) {
                    EXPECT_TRUE(evp_oracle::verifies(key.theirs.get(), "sha256", text, str(sig.get()),
                                                     pss_digest_salt))
                        << bits << " message " << m;
                } else {
                    const std::string theirs = evp_oracle::sign(key.theirs.get(), "sha256", text);
                    EXPECT_EQ(tarn_test::hex(sig->data, sig->length),
                              tarn_test::hex(theirs.data(), theirs.size()))
                        << bits << " message " << m;
                }
            }
        }
    }
}
