// RSA under valgrind with the private key secret: the import from DER with
// the secret fields marked before it runs, the CRT exponentiations, the
// recombination, the re-encryption check, blinded decryption, the import's
// validity mask, both signers, both decryptions with their unpadding copy
// and the arithmetic of key generation.
// No branch or index may depend on the key; the outcome of the check is made
// public only where the caller reads it.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"
#include "tests/support/ct.h"
#include "tests/support/oracle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string openssl_key(const char* args)
{
    // An empty string when the oracle fails, for main to report.
    tarn_test::command_result r = tarn_test::run_command_status(
        std::string("openssl genrsa -traditional ") + args + " 2>/dev/null");
    return r.status == 0 ? r.out : std::string();
}

void declassify(const void* p, size_t n) noexcept { tarn_test::ct_public(p, n); }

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

// A blinding record for r = 1 (A = B = R mod n) with 32 uses left: the
// generator's output is outside these checks.
rsa_blinding unit_blinding(const rsa_key* key)
{
    const uint32_t nw = key->n.words;
    const uint32_t size = (2 * nw + 1) * sizeof(mp_limb);
    rsa_blinding b{static_cast<mp_limb*>(calloc(1, size)), size};
    mp_limb mont[2 * 512];
    b.values[0] = b.values[nw] = 1;
    mp_mont_encode_inplace(b.values, &key->n, mont);
    mp_mont_encode_inplace(b.values + nw, &key->n, mont);
    b.values[2 * nw] = 32;
    return b;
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
    rsa_blinding blinding = unit_blinding(key);
    const uint32_t size = blinding.size;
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

// One decryption with the key and the blinding pair secret, so that the
// decrypted block is secret too; the outcome is made public afterwards.
template <class Fn>
bool decrypt_secret(const rsa_key* key, uint8_t* out, uint32_t copy, uint32_t* length, Fn fn)
{
    rsa_blinding b = unit_blinding(key);
    mark_secret(key, true);
    tarn_test::ct_secret(b.values, 8 * key->n.words);
    bool ok = fn(&b);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(length, sizeof *length);
    tarn_test::ct_public(out, copy);
    tarn_test::ct_public(&errno, sizeof errno);
    mark_secret(key, false);
    mem_wipe(b.values, b.size);
    free(b.values);
    return ok;
}

// PKCS #1 v1.5 and OAEP decryption of valid and invalid ciphertexts.
int check_decrypt(const rsa_key* key)
{
    int failures = 0;
    const uint32_t k = rsa_bytes(key);
    static const uint8_t message[] = "a secret message";
    const uint32_t mlen = sizeof message - 1;
    uint8_t pkcs1[512], oaep[512], junk[512], out[512];
    uint32_t length = 0;
    // The generator's output (PS, the OAEP seed) is outside this check: the
    // PKCS #1 block has a fixed PS, and the ciphertexts are public.
    uint8_t block[512];
    memset(block, 0x5A, k);
    block[0] = 0x00;
    block[1] = 0x02;
    block[k - mlen - 1] = 0x00;
    memcpy(block + k - mlen, message, mlen);
    failures += !rsa_encrypt_raw(pkcs1, block, key);
    failures += !rsa_oaep_encrypt(oaep, message, mlen, key, 11, 11, nullptr, 0);
    tarn_test::ct_public(oaep, k);
    memset(junk, 0x3C, k);
    junk[0] = 0x01;  // below n, padding invalid for both schemes

    const uint32_t pkcs1_copy = k - 11, oaep_copy = k - 66;
    for (const uint8_t* c : {pkcs1, junk}) {
        bool ok = decrypt_secret(key, out, pkcs1_copy, &length, [&](rsa_blinding* b) {
            return rsa_pkcs1_v15_decrypt(out, c, &length, key, b);
        });
        failures += ok != (c == pkcs1) || (ok && (length != mlen || memcmp(out, message, mlen)));
    }
    for (const uint8_t* c : {oaep, junk}) {
        bool ok = decrypt_secret(key, out, oaep_copy, &length, [&](rsa_blinding* b) {
            return rsa_oaep_decrypt(out, c, &length, key, b, 11, 11, nullptr, 0);
        });
        failures += ok != (c == oaep) || (ok && (length != mlen || memcmp(out, message, mlen)));
    }
    return failures;
}

// The unpadding copy with the block, the start and the validity secret.
int check_unpad()
{
    int failures = 0;
    for (uint32_t start : {1u, 37u, 200u}) {
        for (uint32_t valid : {0u, ~0u}) {
            uint8_t block[256], out[245];
            for (uint32_t i = 0; i < sizeof block; i++)
                block[i] = uint8_t(i ^ 0xA5);
            uint32_t length = 0;
            uint32_t s = start, v = valid;
            tarn_test::ct_secret(block, sizeof block);
            tarn_test::ct_secret(&s, sizeof s);
            tarn_test::ct_secret(&v, sizeof v);
            bool ok = rsa_ct_unpad_copy(out, &length, block, sizeof block, sizeof out, s, v);
            tarn_test::ct_public(&ok, sizeof ok);
            tarn_test::ct_public(&length, sizeof length);
            tarn_test::ct_public(out, sizeof out);
            tarn_test::ct_public(&errno, sizeof errno);
            failures += ok != (valid != 0) || length != (valid ? 256 - start : 0);
            failures += valid && out[0] != uint8_t(start ^ 0xA5);
        }
    }
    return failures;
}

// The arithmetic of key generation after the prime search, with the key's
// primes secret: d mod (p_i - 1) and the coefficients are unique, so they
// must equal the key's. (The prime search shows its rejected candidates
// and is outside this check.)
int check_keygen(const rsa_key* key)
{
    const uint32_t count = key->prime_count;
    const uint32_t bits = key->n.bits;
    const uint32_t t = bits / count;
    const uint32_t h = t / 32 + 1;
    uint32_t pw[RSA_MAX_PRIMES], pbits[RSA_MAX_PRIMES];
    auto* st = static_cast<rsa_keygen_state*>(calloc(1, sizeof(rsa_keygen_state)));
    if (!st)
        return 1;
    for (uint32_t i = 0; i < count; i++) {
        const mp_mont_ctx& p = key->primes[i].ctx;
        pw[i] = p.words;
        pbits[i] = p.bits;
        memcpy(st->p[i], p.modulus, p.words * sizeof(mp_limb));
    }
    tarn_test::ct_secret(st->p, sizeof st->p);
    mp_limb usable = rsa_keygen_derive(st, count, h, pbits, key->e[0], bits);
    tarn_test::ct_public(&usable, sizeof usable);
    tarn_test::ct_public(st, sizeof *st);
    int failures = usable != ~mp_limb{0};
    failures += mp_cmp(st->n, count * h, key->n.modulus, key->n.words) != 0;
    for (uint32_t i = 0; i < count; i++) {
        const rsa_prime& p = key->primes[i];
        failures += memcmp(st->dp[i], p.exponent, pw[i] * sizeof(mp_limb)) != 0;
        if (i > 0)
            failures += memcmp(st->coef[i], p.coefficient,
                               (i == 1 ? pw[0] : pw[i]) * sizeof(mp_limb)) != 0;
    }
    mem_wipe(st, sizeof *st);
    free(st);
    return failures;
}

// The import itself with every secret field of the DER (d, the primes,
// the CRT exponents and coefficients) secret from the start: tags and
// lengths are public, and so are n, e and, once read without a branch, the
// primes' bit lengths; the verdict is made public where the import decides.
int check_import(const std::string& pem)
{
    byte_buffer* der = pem_decode(pem.data(), pem.size());
    if (!der)
        return 1;
    asn1_rsa_private_key rec{};
    int failures = 0;
    if (!asn1_rsa_private_key_decode(&rec, der->data, der->length)) {
        failures = 1;
    } else {
        const der_field* secret[3 * 10] = {&rec.d, &rec.p, &rec.q, &rec.dp, &rec.dq, &rec.qinv};
        uint32_t count = 6;
        for (uint32_t i = 0; i < rec.other_count; i++)
            for (const der_field* f : {&rec.other[i].r, &rec.other[i].d, &rec.other[i].t})
                secret[count++] = f;
        for (uint32_t i = 0; i < count; i++)
            tarn_test::ct_secret(secret[i]->data, secret[i]->length);
        // The DER entry: pkey_private_from_memory first looks for PEM armour
        // with memchr, which is for text and reads raw DER byte by byte.
        pkey* key = pkey_private_decode_der(der->data, der->length, false, nullptr, nullptr);
        tarn_test::ct_public(der->data, der->length);
        if (!key) {
            std::printf("the DER import failed\n");
            failures = 1;
        } else {
            failures += check(static_cast<const rsa_key*>(key->object));
            pkey_private_release(key);
        }
    }
    buf_free(der);
    return failures;
}

}  // namespace

int main()
{
    ct_declassify_hook = declassify;
    int failures = 0;
    int keys = 0;
    for (const char* args : {"2048", "-primes 3 2048", "1024"}) {
        std::string pem = openssl_key(args);
        if (pem.empty()) {
            std::printf("the oracle failed: openssl genrsa %s\n", args);
            return 1;
        }
        pkey* key = pkey_private_from_memory(pem.data(), uint32_t(pem.size()), false);
        if (!key) {
            std::printf("could not load the key of openssl genrsa %s\n", args);
            return 1;
        }
        failures += check_import(pem);
        failures += check(static_cast<const rsa_key*>(key->object));
        failures += check_keygen(static_cast<const rsa_key*>(key->object));
        failures += check_decrypt(static_cast<const rsa_key*>(key->object));
        pkey_private_release(key);
        keys++;
    }
    failures += check_unpad();
    std::printf("%d keys, %d failures\n", keys, failures);
    return failures != 0;
}
