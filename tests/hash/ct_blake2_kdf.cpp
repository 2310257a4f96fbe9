// The BLAKE2 derivations over secret keys, passwords, seeds and information
// run without secret-dependent branches or indexes; lengths, counts and
// iteration numbers are public. scrypt is left out: ROMix indexes V by the
// secret state by design (RFC 7914), which makes it memory-hard. Every output
// is compared with the same derivation on the portable tier.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/support/tiers.h"
#include "tests/support/ct.h"

#include <stdint.h>

namespace {

uint8_t secret[150], info[70];

void derive_all(tarn_test::ct_outputs& rec)
{
    static uint8_t out[300];
    byte_span parts[2] = {{info, 20}, {info + 20, 50}};
    for (uint32_t kl : {16u, 65u, 150u}) {
        const std::string k = ", key of " + std::to_string(kl);
        blake2b512_hkdf(out, 130, secret, kl, info, 13, info + 13, 40);
        rec.add("blake2b512_hkdf" + k, out, 130);
        blake2s256_hkdf(out, 70, secret, kl, nullptr, 0, info, 70);
        rec.add("blake2s256_hkdf" + k, out, 70);
        blake2b256_pbkdf2_parts(out, 70, secret, kl, parts, 2, 3);
        rec.add("blake2b256_pbkdf2_parts" + k, out, 70);
        blake2s160_pbkdf2(out, 45, secret, kl, info, 16, 2);
        rec.add("blake2s160_pbkdf2" + k, out, 45);
        blake2b384_hmac_kdf_parts(out, 100, secret, kl, parts, 2);
        rec.add("blake2b384_hmac_kdf_parts" + k, out, 100);
        blake2b224_kdf2(out, 60, secret, kl, info, 30);
        rec.add("blake2b224_kdf2" + k, out, 60);
        blake2s256_kdf3_parts(out, 70, secret, kl, parts, 2);
        rec.add("blake2s256_kdf3_parts" + k, out, 70);
        blake2b512_mgf1(out, 200, secret, kl);
        rec.add("blake2b512_mgf1" + k, out, 200);
        blake2b_mac_pbkdf2_parts(out, 130, secret, kl, parts, 2, 2);
        rec.add("blake2b_mac_pbkdf2_parts" + k, out, 130);
        blake2s_mac_pbkdf2(out, 70, secret, kl, info, 16, 2);
        rec.add("blake2s_mac_pbkdf2" + k, out, 70);
        blake2b_mac_kdf_parts(out, 300, secret, kl, parts, 2);
        rec.add("blake2b_mac_kdf_parts" + k, out, 300);
        blake2s_mac_kdf(out, 33, secret, kl, info, 70);
        rec.add("blake2s_mac_kdf" + k, out, 33);
    }
    tarn_test::ct_public(out, sizeof out);
}

}  // namespace

int main()
{
    for (size_t i = 0; i < sizeof secret; i++)
        secret[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < sizeof info; i++)
        info[i] = uint8_t(i * 17 + 5);
    tarn_test::ct_secret(secret, sizeof secret);
    tarn_test::ct_secret(info, sizeof info);

    tarn_test::ct_outputs portable, got;
    {
        tarn_test::force_b2b force_b(&blake2b_tier_generic);
        tarn_test::force_b2s force_s(&blake2s_tier_generic);
        derive_all(portable);
    }
    // The SSSE3 tier is the fastest valgrind runs; the core's tiers have
    // their own check.
    tarn_test::force_b2b force_b(&blake2b_tier_ssse3);
    tarn_test::force_b2s force_s(&blake2s_tier_ssse3);
    derive_all(got);
    return got.differences(portable, "ssse3") == 0 ? 0 : 1;
}
