// Every signature, shared secret and decrypted message the key layer returns
// is defined, for every key type, under valgrind with no input marked
// secret and no value declassified: an undefined byte can then only come
// from uninitialised memory read on the way (a select against an output
// never written, a remainder taken into a buffer never set). Each is right as
// well: a signature verifies, a decryption gives the message, both sides of
// an agreement the same secret, and each deterministic signature and each
// secret is what the same call gives with every slot at the choice of a
// processor without extensions (a hash kernel wrong the same way in signing
// and verifying still verifies).
#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "tests/support/cpu.h"
#include "tests/support/ct_defined.h"
#include "tests/support/oracle.h"
#include "tests/support/slots.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const byte_span part = {"definedness", 11};
const char message[] = "header.claims";
constexpr uint32_t message_length = sizeof message - 1;

// 0 when every byte of the result is defined and `right` (when given) holds
// for it; a failed call counts too.
int expect_defined(const std::string& what, byte_buffer* b,
                   const std::function<bool(const byte_buffer&)>& right = {})
{
    if (!b) {
        std::printf("%s: failed\n", what.c_str());
        return 1;
    }
    const size_t undefined = tarn_test::ct_undefined_bytes(b->data, b->length);
    if (undefined)
        std::printf("%s: %zu of %u bytes undefined\n", what.c_str(), undefined, b->length);
    const bool wrong = right && !right(*b);
    if (wrong)
        std::printf("%s: wrong result\n", what.c_str());
    buf_free(b);
    return undefined != 0 || wrong;
}

using check = std::function<bool(const byte_buffer&)>;

// A check that the signature verifies under key with the signing flags.
check verifies(pkey* key, int32_t hash, uint32_t flags)
{
    return [=](const byte_buffer& sig) {
        return pkey_verify(key, hash, message, message_length, sig.data, sig.length, flags);
    };
}

// Signing the message, as an operation to repeat.
std::function<byte_buffer*()> signing(pkey* key, int32_t hash, uint32_t flags)
{
    return [=] { return pkey_sign(key, hash, message, message_length, flags); };
}

// A check that the result is what op gives with every slot held at the
// choice of a processor with no extension (empty when op fails), and passes
// also when given.
check as_plain_processor(const std::function<byte_buffer*()>& op, const check& also = {})
{
    std::vector<uint8_t> plain;
    {
        const tarn_test::slots_as held(tarn_test::fake_cpu({}));
        if (byte_buffer* b = op()) {
            plain.assign(b->data, b->data + b->length);
            buf_free(b);
        }
    }
    return [plain, also](const byte_buffer& b) {
        return std::vector<uint8_t>(b.data, b.data + b.length) == plain && (!also || also(b));
    };
}

// The flags of the deterministic DSA and ECDSA signatures.
constexpr uint32_t deterministic = PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979;

// A private key that openssl makes (RSA, RSA-PSS and DSA: their key
// generation is too slow under valgrind); null when the oracle fails.
pkey* openssl_key(const std::string& command)
{
    tarn_test::command_result r = tarn_test::run_command_status(command + " 2>/dev/null");
    if (r.status != 0 || r.out.empty()) {
        std::printf("the oracle failed: %s\n", command.c_str());
        return nullptr;
    }
    pkey* key = pkey_private_from_memory(r.out.data(), uint32_t(r.out.size()), false);
    if (!key)
        std::printf("could not load the key of: %s\n", command.c_str());
    return key;
}

int check_rsa(const char* what, pkey* key, bool pss_key)
{
    if (!key)
        return 1;
    int failures = 0;
    const std::string name = what;
    if (!pss_key) {
        const auto sign = signing(key, HASH_SHA256, 0);
        failures += expect_defined(name + " PKCS #1 v1.5", sign(),
                                   as_plain_processor(sign, verifies(key, HASH_SHA256, 0)));
    }
    failures += expect_defined(name + " PSS",
                               pkey_sign(key, HASH_SHA256, message, message_length,
                                         PKEY_SIGN_PSS_MGF1_HASH),
                               verifies(key, HASH_SHA256, PKEY_SIGN_PSS_MGF1_HASH));
    if (!pss_key) {
        const pkey_encrypt_params oaep = {PKEY_ENCRYPT_OAEP, HASH_SHA256, HASH_SHA256, nullptr, 0};
        const pkey_encrypt_params pkcs1 = {PKEY_ENCRYPT_PKCS1, -1, -1, nullptr, 0};
        for (const pkey_encrypt_params* p : {&oaep, &pkcs1}) {
            byte_buffer* c = pkey_encrypt(key, p, message, message_length);
            if (!c) {
                std::printf("%s: encryption failed\n", what);
                failures++;
                continue;
            }
            failures += expect_defined(name + (p == &oaep ? " OAEP" : " PKCS #1") + " decryption",
                                       pkey_decrypt(key, p, c->data, c->length, nullptr),
                                       [](const byte_buffer& m) {
                                           return m.length == message_length &&
                                                  memcmp(m.data, message, message_length) == 0;
                                       });
            buf_free(c);
        }
    }
    pkey_private_release(key);
    return failures;
}

int check_dsa(pkey* key)
{
    if (!key)
        return 1;
    int failures = 0;
    for (uint32_t flags : {0u, deterministic, uint32_t(PKEY_SIGN_NONCE_RFC6979_RANDOM)}) {
        const auto sign = signing(key, HASH_SHA256, flags);
        const check ok = verifies(key, HASH_SHA256, flags);
        failures += expect_defined("DSA flags " + std::to_string(flags), sign(),
                                   flags == deterministic ? as_plain_processor(sign, ok) : ok);
    }
    pkey_private_release(key);
    return failures;
}

// Two keys of a type, and the shared secret both ways (with each flag).
int check_agreement(const std::string& what, pkey_type type, const void* params,
                    std::initializer_list<uint32_t> flags)
{
    pkey* a = pkey_generate(type, params, &part, 1);
    pkey* b = pkey_generate(type, params, &part, 1);
    int failures = 0;
    if (!a || !b) {
        std::printf("%s: no key\n", what.c_str());
        failures = 1;
    } else {
        for (uint32_t f : flags) {
            const std::string name = what + " agreement flags " + std::to_string(f);
            const check same = as_plain_processor([a, b, f] { return pkey_derive(a, b, f); });
            failures += expect_defined(name, pkey_derive(a, b, f), same);
            failures += expect_defined(name, pkey_derive(b, a, f), same);
        }
    }
    pkey_private_release(a);
    pkey_private_release(b);
    return failures;
}

int check_ec(uint32_t curve)
{
    const uint32_t params[2] = {curve, 0};
    const std::string what = "EC curve " + std::to_string(curve);
    pkey* key = pkey_generate(PKEY_EC, params, &part, 1);
    if (!key) {
        std::printf("%s: no key\n", what.c_str());
        return 1;
    }
    int failures = 0;
    for (uint32_t flags : {0u, deterministic, uint32_t(PKEY_SIGN_NONCE_RFC6979_RANDOM)}) {
        const auto sign = signing(key, HASH_SHA256, flags);
        const check ok = verifies(key, HASH_SHA256, flags);
        failures += expect_defined(what + " flags " + std::to_string(flags), sign(),
                                   flags == deterministic ? as_plain_processor(sign, ok) : ok);
    }
    pkey_private_release(key);
    return failures +
           check_agreement(what, PKEY_EC, params, {0u, uint32_t(PKEY_DERIVE_RANDOMISE)});
}

int check_edwards(const char* what, pkey_type type, int32_t hash)
{
    pkey* key = pkey_generate(type, nullptr, &part, 1);
    if (!key) {
        std::printf("%s: no key\n", what);
        return 1;
    }
    const auto sign = signing(key, hash, 0);
    int failures = expect_defined(what, sign(), as_plain_processor(sign, verifies(key, hash, 0)));
    pkey_private_release(key);
    return failures;
}

}  // namespace

int main()
{
    int failures = 0;
    failures += check_rsa("RSA-2048", openssl_key("openssl genrsa -traditional 2048"), false);
    failures += check_rsa("RSA-2048 three primes",
                          openssl_key("openssl genrsa -traditional -primes 3 2048"), false);
    failures += check_rsa(
        "RSA-PSS-2048",
        openssl_key("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048"), true);
    failures += check_dsa(openssl_key(
        "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
        "-pkeyopt dsa_paramgen_q_bits:256 | openssl genpkey -paramfile /dev/stdin"));
    // Every named curve: the fixed curves, the generic prime and binary
    // engines, secp256k1, the Brainpool curves and SM2.
    for (uint32_t curve = PKEY_CURVE_PRIME192V1; curve <= PKEY_CURVE_SM2; curve++)
        failures += check_ec(curve);
    failures += check_edwards("Ed25519", PKEY_ED25519, HASH_SHA512);
    failures += check_edwards("Ed448", PKEY_ED448, -1);
    failures += check_agreement("X25519", PKEY_X25519, nullptr, {0u});
    failures += check_agreement("X448", PKEY_X448, nullptr, {0u});
    // A named group (ffdhe2048), with and without leading zeros.
    failures += check_agreement("DH", PKEY_DH, reinterpret_cast<const void*>(uintptr_t(1)),
                                {0u, uint32_t(PKEY_DERIVE_TRIM_ZEROS)});
    std::printf("%s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
