// pkey_equal under valgrind with the private parts of both keys secret: no
// branch or index may depend on them, only the combined result is made
// public. Each key is compared with itself decoded again (equal) and with a
// copy whose private part differs in one bit (not equal).
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "tests/support/ct.h"
#include "tests/support/oracle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Output is kept only when the command exits with 0. A failure that still printed part of a key
// therefore reaches main as an empty string, and main stops there instead of decoding a fragment.
std::string openssl_genpkey(const std::string& args)
{
    // An empty string when the oracle fails, for main to report.
    tarn_test::command_result r = tarn_test::run_command_status("openssl genpkey " + args + " 2>/dev/null");
    return r.status == 0 ? r.out : std::string();
}


// Sets or lifts the valgrind marking over exactly the private ranges. The type, word counts, prime
// count and curve stay public, since this switch and the loop below branch on them. The bytes
// themselves never change.
void mark(const pkey* key, bool secret)
{
    auto set = [secret](const void* p, size_t n) {
        if (secret)
            tarn_test::ct_secret(p, n);
        else
            tarn_test::ct_public(p, n);
    };
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS: {
        const auto* rsa = static_cast<const rsa_key*>(key->object);
        set(rsa->d, 4 * rsa->n.words);
        // Limbs take 4 bytes each. The coefficient of the second prime has the width of the first
        // prime; the others have the width of their own prime, hence the i == 1 case.
        for (uint32_t i = 0; i < rsa->prime_count; i++) {
            const rsa_prime& p = rsa->primes[i];
            const uint32_t w = p.ctx.words;
            set(p.ctx.modulus, 4 * w);
            set(p.exponent, 4 * w);
            set(p.coefficient, 4 * (i == 1 ? rsa->primes[0].ctx.words : w));
        }
        break;
    }
    case PKEY_EC: {
        const auto* ec = static_cast<const ec_private_key*>(key->object);
        set(ec->scalar, 4 * ec_order_words(ec_context_of(ec->curve)));
        break;
    }
    // Ed25519 and X448 keys come here. Their secret is a byte string, so its length is used
    // without the factor 4.
    default:
        set(pkey_full_of(key)->secret, pkey_full_of(key)->secret_length);
        break;
    }
}

// Flips the lowest bit of the private exponent, scalar or key bytes.
void flip(pkey* key)
{
    // Only this one field changes; the CRT values and the public part stay as they were. The key
    // no longer fits together and serves for comparison only.
    switch (key->type) {
    case PKEY_RSA:
    case PKEY_RSA_PSS:
        static_cast<rsa_key*>(key->object)->d[0] ^= 1;
        break;
    case PKEY_EC:
        static_cast<ec_private_key*>(key->object)->scalar[0] ^= 1;
        break;
    default:
        static_cast<uint8_t*>(pkey_full_of(key)->secret)[0] ^= 1;
        break;
    }
}

bool secret_equal(const pkey* a, const pkey* b)
{
    mark(a, true);
    mark(b, true);
    bool equal = pkey_equal(a, b);
    // The result was computed from secret bytes, so it must be made public before the caller
    // branches on it.
    tarn_test::ct_public(&equal, sizeof equal);
    // The same key a goes through two comparisons, and main releases all three keys afterwards, so
    // the marks end here.
    mark(a, false);
    mark(b, false);
    return equal;
}

pkey* decoded_again(const pkey* key)
{
    byte_buffer* der = pkey_private_to_der(key);
    if (!der)
        return nullptr;
    // The new key is used after the DER buffer is freed, so it must not point into it. The caller
    // releases it.
    pkey* again = pkey_private_from_memory(der->data, der->length, false);
    buf_free(der);
    return again;
}

}  // namespace

int main()
{
    int failures = 0;
    int keys = 0;
    for (const char* args : {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048",
                             "-algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt "
                             "rsa_keygen_primes:3",
                             "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024",
                             "-algorithm EC -pkeyopt ec_paramgen_curve:P-256",
                             "-algorithm EC -pkeyopt ec_paramgen_curve:P-521",
                             "-algorithm ED25519", "-algorithm X448"}) {
        std::string pem = openssl_genpkey(args);
        if (pem.empty()) {
            std::printf("the oracle failed: openssl genpkey %s\n", args);
            return 1;
        }
        pkey* a = pkey_private_from_memory(pem.data(), uint32_t(pem.size()), false);
        pkey* b = a ? decoded_again(a) : nullptr;
        pkey* c = a ? decoded_again(a) : nullptr;
        if (!a || !b || !c) {
            std::printf("could not load or encode the key of openssl genpkey %s\n", args);
            return 1;
        }
        // The bit is flipped in memory after decoding, so the decoder never sees the inconsistent
        // key.
        flip(c);
        const bool same = secret_equal(a, b);
        const bool differs = !secret_equal(a, c);
        if (!same || !differs) {
            // Both numbers are raw answers of pkey_equal: a correct run would give 1 and then 0.
            std::printf("%s: equal %d, one bit apart equal %d\n", args, same, !differs);
            failures++;
        }
        pkey_private_release(a);
        pkey_private_release(b);
        pkey_private_release(c);
        keys++;
    }
    std::printf("%d keys, %d failures\n", keys, failures);
    // This counts wrong answers only. A branch on secret data is reported by valgrind itself.
    return failures != 0;
}
