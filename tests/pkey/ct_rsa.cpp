// RSA under valgrind with the private key secret: the CRT exponentiations,
// the recombination, the re-encryption check, blinded decryption, the
// import's validity mask and both signers. No branch or index may depend on the key; the outcome of
// the check is made public only where the caller reads it.
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"
#include "tests/support/ct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string openssl_key(const char* args)
{
    std::string out;
    FILE* p = popen((std::string("openssl genrsa -traditional ") + args + " 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A fixed salt: the salt is not the key's secret, and the generator's own
// state is outside this check.
void fixed_salt(uint8_t* out, uint32_t length) noexcept
{
    memset(out, 0x5A, length);
}

// Marks every limb that derives from the private key secret.
void mark_secret(const rsa_key* key, bool secret)
{
    auto mark = [secret](const void* p, size_t n) {
        if (secret)
            tarn_test::ct_secret(p, n);
        else
            tarn_test::ct_public(p, n);
    };
    mark(key->d, 4 * key->n.words);
    for (uint32_t i = 0; i < key->prime_count; i++) {
        const rsa_prime& p = key->primes[i];
        uint32_t w = p.ctx.words;
        uint32_t cw = i == 1 ? key->primes[0].ctx.words : w;
        mark(p.ctx.modulus, 4 * w);
        mark(p.ctx.r2, 4 * w);
        mark(&p.ctx.m0inv, sizeof p.ctx.m0inv);
        mark(p.exponent, 4 * w);
        mark(p.coefficient, 4 * cw);
    }
}

int check(const rsa_key* key)
{
    int failures = 0;
    const uint32_t k = rsa_bytes(key);
    uint8_t in[512], out[512];
    memset(in, 0x3C, sizeof in);
    in[0] = 0x01;  // below n

    mark_secret(key, true);
    bool ok = rsa_private_op_unblinded(out, in, key);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(out, k);
    failures += !ok;

    // Blinded decryption with a stored pair for r = 1 (A = B = R mod n):
    // the generator's output is outside this check, the pair and the key
    // are secret, the use count is public.
    const uint32_t nw = key->n.words;
    const uint32_t size = (2 * nw + 1) * sizeof(mp_limb);
    rsa_blinding blinding{static_cast<mp_limb*>(calloc(1, size)), size};
    mp_limb mont[2 * 512];
    blinding.values[0] = blinding.values[nw] = 1;
    mp_mont_encode_inplace(blinding.values, &key->n, mont);
    mp_mont_encode_inplace(blinding.values + nw, &key->n, mont);
    blinding.values[2 * nw] = 32;
    uint8_t plain[512];
    ok = rsa_private_op_unblinded(plain, in, key);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(plain, k);
    tarn_test::ct_secret(blinding.values, 8 * nw);
    ok = ok && rsa_decrypt_raw(out, in, key, &blinding);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(out, k);
    tarn_test::ct_public(blinding.values, size);
    failures += !ok || memcmp(out, plain, k) != 0 || blinding.values[2 * nw] != 31;
    mem_wipe(blinding.values, size);
    free(blinding.values);

    mp_limb valid = rsa_private_limbs_valid(key);
    tarn_test::ct_public(&valid, sizeof valid);
    failures += valid != ~mp_limb{0};

    static const char message[] = "header.claims";
    ok = rsa_pkcs1_v15_sign(out, 11, message, sizeof message - 1, key);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(out, k);
    failures += !ok;

    rsa_pss_salt_hook.store(fixed_salt);
    ok = rsa_pss_sign(out, 11, 11, 32, 0xBC, message, sizeof message - 1, key);
    rsa_pss_salt_hook.store(nullptr);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(out, k);
    failures += !ok;
    mark_secret(key, false);

    // The signatures still verify: the secret marking changed nothing.
    failures += !rsa_pss_verify(out, 11, 11, 32, 0xBC, message, sizeof message - 1, key);
    return failures;
}

}  // namespace

int main()
{
    int failures = 0;
    int keys = 0;
    for (const char* args : {"2048", "-primes 3 2048", "1024"}) {
        std::string pem = openssl_key(args);
        if (pem.empty()) {
            std::printf("openssl (test oracle) not installed: nothing checked\n");
            return 0;
        }
        pkey* key = pkey_private_from_memory(pem.data(), uint32_t(pem.size()), false);
        if (!key) {
            std::printf("could not load the key of openssl genrsa %s\n", args);
            return 1;
        }
        failures += check(static_cast<const rsa_key*>(key->object));
        pkey_private_release(key);
        keys++;
    }
    std::printf("%d keys, %d failures\n", keys, failures);
    return failures != 0;
}
