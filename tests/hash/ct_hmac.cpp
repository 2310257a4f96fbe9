// HMAC, HKDF and PBKDF2 over a secret key and message run without
// secret-dependent branches or indexes, on the SHA-512 tier named on the
// command line (valgrind runs the portable, SSE2 and AVX2 with BMI2 ones; it
// hides AVX-512, whose test is then skipped) and the portable SHA-256 and
// SHA-1 block functions (valgrind hides the SHA extensions). Every output is
// compared with the portable SHA-512 block function's.
#include "crypto/hash/internal.h"
#include "tests/hash/sha512_tiers.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <cstdio>

namespace {

uint8_t key[131], msg[300];

void run_all(tarn_test::ct_outputs& rec)
{
    uint8_t out[64];
    // Short keys, one-block keys (64 for the 64-byte-block hashes, 128 for
    // SHA-384/512) and keys hashed first; the lengths are public.
    for (uint32_t keylen : {32u, 64u, 65u, 128u, 131u}) {
        sha256_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("sha256_hmac, key of " + std::to_string(keylen), out, 32);
        sha224_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("sha224_hmac, key of " + std::to_string(keylen), out, 28);
        sha512_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("sha512_hmac, key of " + std::to_string(keylen), out, 64);
        sha384_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("sha384_hmac, key of " + std::to_string(keylen), out, 48);
        sha1_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("sha1_hmac, key of " + std::to_string(keylen), out, 20);
        md5_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("md5_hmac, key of " + std::to_string(keylen), out, 16);
        ripemd160_hmac(out, key, keylen, msg, sizeof msg);
        rec.add("ripemd160_hmac, key of " + std::to_string(keylen), out, 20);
    }
    // The token signer's path: init, updates, final.
    {
        sha256_hmac_context ctx;
        sha256_hmac_init(&ctx, key, 32);
        sha256_hmac_update(&ctx, msg, 77);
        sha256_hmac_update(&ctx, msg + 77, 123);
        sha256_hmac_final(out, &ctx);
        rec.add("sha256_hmac in pieces", out, 32);
    }
    {
        sha512_hmac_context ctx;
        sha512_hmac_init(&ctx, key, 64);
        sha512_hmac_update(&ctx, msg, 129);
        sha512_hmac_update(&ctx, msg + 129, 171);
        sha512_hmac_final(out, &ctx);
        rec.add("sha512_hmac in pieces", out, 64);
    }
    // HKDF and PBKDF2 over the secret key (salt and info secret too).
    uint8_t derived[100];
    sha256_hkdf(derived, sizeof derived, key, 40, msg, 32, msg + 32, 20);
    rec.add("sha256_hkdf", derived, sizeof derived);
    sha512_hkdf(derived, sizeof derived, key, 40, msg, 32, msg + 32, 20);
    rec.add("sha512_hkdf", derived, sizeof derived);
    sha256_pbkdf2(derived, sizeof derived, key, 40, msg, 16, 3);
    rec.add("sha256_pbkdf2", derived, sizeof derived);
    sha1_pbkdf2(derived, sizeof derived, key, 40, msg, 16, 3);
    rec.add("sha1_pbkdf2", derived, sizeof derived);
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
        tarn_test::ct_outputs portable, got;
        if (t.fn != sha512_compress_generic) {
            tarn_test::slot_override force(sha512_compress_slot, sha512_compress_generic);
            run_all(portable);
        }
        tarn_test::slot_override force(sha512_compress_slot, t.fn);
        run_all(got);
        return t.fn == sha512_compress_generic ? 0 : got.differences(portable, t.name);
    });
}
