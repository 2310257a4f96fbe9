// The BLAKE2 derivations over secret keys, passwords, seeds and information
// run without secret-dependent branches or indexes; lengths, counts and
// iteration numbers are public. scrypt is left out: ROMix indexes V by the
// secret state by design (RFC 7914), which makes it memory-hard.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/support/tiers.h"
#include "tests/support/ct.h"

#include <stdint.h>

int main()
{
    // The SSSE3 tier is the fastest valgrind runs; the core's tiers have
    // their own check.
    tarn_test::force_b2b force_b(&blake2b_tier_ssse3);
    tarn_test::force_b2s force_s(&blake2s_tier_ssse3);

    static uint8_t secret[150], info[70], out[300];
    for (size_t i = 0; i < sizeof secret; i++)
        secret[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < sizeof info; i++)
        info[i] = uint8_t(i * 17 + 5);
    tarn_test::ct_secret(secret, sizeof secret);
    tarn_test::ct_secret(info, sizeof info);
    byte_span parts[2] = {{info, 20}, {info + 20, 50}};

    for (uint32_t kl : {16u, 65u, 150u}) {
        blake2b512_hkdf(out, 130, secret, kl, info, 13, info + 13, 40);
        blake2s256_hkdf(out, 70, secret, kl, nullptr, 0, info, 70);
        blake2b256_pbkdf2_parts(out, 70, secret, kl, parts, 2, 3);
        blake2s160_pbkdf2(out, 45, secret, kl, info, 16, 2);
        blake2b384_hmac_kdf_parts(out, 100, secret, kl, parts, 2);
        blake2b224_kdf2(out, 60, secret, kl, info, 30);
        blake2s256_kdf3_parts(out, 70, secret, kl, parts, 2);
        blake2b512_mgf1(out, 200, secret, kl);
        blake2b_mac_pbkdf2_parts(out, 130, secret, kl, parts, 2, 2);
        blake2s_mac_pbkdf2(out, 70, secret, kl, info, 16, 2);
        blake2b_mac_kdf_parts(out, 300, secret, kl, parts, 2);
        blake2s_mac_kdf(out, 33, secret, kl, info, 70);
    }
    tarn_test::ct_public(out, sizeof out);
    return 0;
}
