// Keccak, SHA-3, SHAKE and HMAC-SHA3 take no branch and no index from the
// data: run them on input marked secret under valgrind, on the Keccak tier
// named on the command line (valgrind runs the portable and BMI2 tiers; it
// hides AVX-512, whose tests are then skipped: trace_hash.cpp single-steps
// those tiers on the processor). Every output is compared with the portable
// tier's.
#include "crypto/hash/sha3_internal.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"
#include "tests/support/tiers.h"

#include <stdio.h>
#include <string.h>

namespace {

uint8_t key[200], msg[400];

void run_all(tarn_test::ct_outputs& rec)
{
    uint8_t out[400];
    sha3_256_digest(out, msg, sizeof msg);
    rec.add("sha3_256_digest", out, 32);
    sha3_512_digest(out, msg, 150);  // two blocks at rate 72 and a tail
    rec.add("sha3_512_digest", out, 64);
    shake256_digest(out, 114, msg, sizeof msg);
    rec.add("shake256_digest", out, 114);
    shake128_digest(out, 400, msg, 200);  // three squeezed blocks
    rec.add("shake128_digest", out, 400);
    {
        // Pieces across block boundaries: partial blocks, then whole ones.
        keccak_context ctx;
        keccak_init(&ctx);
        sha3_224_update(&ctx, msg, 13);
        sha3_224_update(&ctx, msg + 13, 300);
        sha3_224_update(&ctx, msg + 313, 87);
        sha3_224_final(out, &ctx);
        rec.add("sha3_224 in pieces", out, 28);
    }
    sha3_512_hmac(out, key, 40, msg, 300);
    rec.add("sha3_512_hmac", out, 64);
    sha3_224_hmac(out, key, 200, msg, 10);  // long key: hashed first
    rec.add("sha3_224_hmac, long key", out, 28);
    sha3_256_hkdf(out, 100, key, 32, msg, 16, msg + 16, 8);
    rec.add("sha3_256_hkdf", out, 100);
    sha3_384_pbkdf2(out, 60, key, 20, msg, 16, 3);
    rec.add("sha3_384_pbkdf2", out, 60);
    {
        // A rate no construction uses: the absorb's loop over the lanes.
        uint64_t lanes[25];
        memcpy(lanes, key, sizeof lanes);
        keccak_absorb_slot.get()(lanes, msg, 2, 160);
        memcpy(out, lanes, sizeof lanes);
        rec.add("absorb at rate 160", out, sizeof lanes);
    }
    tarn_test::ct_public(out, sizeof out);
}

}  // namespace

const tarn_test::variant<const keccak_tier> keccak_tiers[] = {
    {"generic", &keccak_tier_generic, {}},
    {"bmi2", &keccak_tier_bmi2, {CPU_BMI1, CPU_BMI2}},
    {"avx512", &keccak_tier_avx512, {CPU_AVX512F}},
    {"avx512vl", &keccak_tier_avx512vl, {CPU_AVX512F, CPU_AVX512VL}},
};

int main(int argc, char** argv)
{
    for (int i = 0; i < int(sizeof key); i++)
        key[i] = uint8_t(i * 13 + 5);
    for (int i = 0; i < int(sizeof msg); i++)
        msg[i] = uint8_t(i * 7 + 1);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);
    return tarn_test::ct_run_tier(argc, argv, keccak_tiers, [](const auto& t) {
        tarn_test::ct_outputs portable, got;
        if (t.fn != &keccak_tier_generic) {
            tarn_test::force_keccak forced(&keccak_tier_generic);
            run_all(portable);
        }
        tarn_test::force_keccak forced(t.fn);
        run_all(got);
        return t.fn == &keccak_tier_generic ? 0 : got.differences(portable, t.name);
    });
}
