// Keyed BLAKE2b/BLAKE2s and HMAC over them at every tier valgrind can run:
// no branch or index may depend on the key or the message. Every output is
// compared with the portable tier's.
#include "crypto/hash/blake2.h"
#include "crypto/hash/blake2_internal.h"
#include "tests/support/tiers.h"
#include "tests/support/ct.h"

#include <stdint.h>
#include <string.h>

namespace {

uint8_t key[129], msg[300];

void run_all(tarn_test::ct_outputs& rec)
{
    uint8_t out[64];
    for (uint32_t kl : {1u, 64u, 65u, 129u}) {
        const std::string k = ", key of " + std::to_string(kl);
        blake2b512_mac_salt_personal(out, key, kl, msg + 1, msg + 17, msg, sizeof msg);
        rec.add("blake2b512_mac_salt_personal" + k, out, 64);
        blake2b160_hmac(out, key, kl, msg, sizeof msg);
        rec.add("blake2b160_hmac" + k, out, 20);
        blake2s256_mac_salt_personal(out, key, kl, msg + 1, msg + 9, msg, sizeof msg);
        rec.add("blake2s256_mac_salt_personal" + k, out, 32);
        blake2s224_hmac(out, key, kl, msg, sizeof msg);
        rec.add("blake2s224_hmac" + k, out, 28);
        const uint64_t b = blake2b64_mac_value(key, kl, msg, sizeof msg);
        rec.add("blake2b64_mac_value" + k, &b, sizeof b);
        const uint32_t v = blake2s32_mac_value(key, kl, msg, sizeof msg);
        rec.add("blake2s32_mac_value" + k, &v, sizeof v);
    }
    tarn_test::ct_public(out, sizeof out);
}

}  // namespace

int main()
{
    for (size_t i = 0; i < sizeof key; i++)
        key[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < sizeof msg; i++)
        msg[i] = uint8_t(i * 17 + 5);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);
    const blake2b_tier* bt[] = {&blake2b_tier_generic, &blake2b_tier_sse2, &blake2b_tier_ssse3,
                                &blake2b_tier_avx2};
    // BLAKE2s has no AVX2 tier: its SSSE3 tier runs again beside BLAKE2b's AVX2.
    const blake2s_tier* st[] = {&blake2s_tier_generic, &blake2s_tier_sse2, &blake2s_tier_ssse3,
                                &blake2s_tier_ssse3};
    const char* names[] = {"generic", "sse2", "ssse3", "avx2 (BLAKE2s ssse3)"};
    tarn_test::ct_outputs portable;
    int bad = 0;
    for (int t = 0; t < 4; t++) {
        tarn_test::force_b2b force_b(bt[t]);
        tarn_test::force_b2s force_s(st[t]);
        tarn_test::ct_outputs got;
        run_all(got);
        if (t == 0)
            portable = got;
        else
            bad += got.differences(portable, names[t]);
    }
    return bad == 0 ? 0 : 1;
}
