// HMAC, HKDF and PBKDF2 over a secret key and message run without
// secret-dependent branches or indexes, on the SHA-512 tier named on the
// command line (valgrind runs the portable, SSE2 and AVX2 with BMI2 ones; it
// hides AVX-512, whose test is then skipped) and the portable SHA-256 and
// SHA-1 block functions (valgrind hides the SHA extensions).
#include "crypto/hash/internal.h"
#include "tests/hash/sha512_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <cstdio>

namespace {

uint8_t key[131], msg[300];

void run_all()
{
    uint8_t out[64];
    // Short keys, one-block keys (64 for the 64-byte-block hashes, 128 for
    // SHA-384/512) and keys hashed first; the lengths are public.
    for (uint32_t keylen : {32u, 64u, 65u, 128u, 131u}) {
        sha256_hmac(out, key, keylen, msg, sizeof msg);
        sha224_hmac(out, key, keylen, msg, sizeof msg);
        sha512_hmac(out, key, keylen, msg, sizeof msg);
        sha384_hmac(out, key, keylen, msg, sizeof msg);
        sha1_hmac(out, key, keylen, msg, sizeof msg);
        md5_hmac(out, key, keylen, msg, sizeof msg);
        ripemd160_hmac(out, key, keylen, msg, sizeof msg);
    }
    // The token signer's path: init, updates, final.
    {
        sha256_hmac_context ctx;
        sha256_hmac_init(&ctx, key, 32);
        sha256_hmac_update(&ctx, msg, 77);
        sha256_hmac_update(&ctx, msg + 77, 123);
        sha256_hmac_final(out, &ctx);
    }
    {
        sha512_hmac_context ctx;
        sha512_hmac_init(&ctx, key, 64);
        sha512_hmac_update(&ctx, msg, 129);
        sha512_hmac_update(&ctx, msg + 129, 171);
        sha512_hmac_final(out, &ctx);
    }
    // HKDF and PBKDF2 over the secret key (salt and info secret too).
    uint8_t derived[100];
    sha256_hkdf(derived, sizeof derived, key, 40, msg, 32, msg + 32, 20);
    sha512_hkdf(derived, sizeof derived, key, 40, msg, 32, msg + 32, 20);
    sha256_pbkdf2(derived, sizeof derived, key, 40, msg, 16, 3);
    sha1_pbkdf2(derived, sizeof derived, key, 40, msg, 16, 3);
    tarn_test::ct_public(derived, sizeof derived);
    tarn_test::ct_public(out, sizeof out);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 0; i < int(sizeof key); ++i)
        key[i] = uint8_t(i * 13 + 1);
    for (int i = 0; i < int(sizeof msg); ++i)
        msg[i] = uint8_t(i * 29 + 7);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    tarn_test::slot_override sha256(sha256_compress_slot, sha256_compress_generic);
    tarn_test::slot_override sha1(sha1_compress_slot, sha1_compress_generic);
    return tarn_test::ct_run_tier(argc, argv, sha512_tiers, [](const auto& t) {
        tarn_test::slot_override force(sha512_compress_slot, t.fn);
        run_all();
        return 0;
    });
}
