// A fresh process: before any other AES operation, aes_wipe_key zeroes the
// 480-byte area and selects nothing; the first call through a resolver then
// fills all 26 slots from one tier. Exit status 0 when all holds.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"

#include <stdio.h>
#include <string.h>

int main()
{
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            printf("failed: %s\n", what);
            failures++;
        }
    };
    aes_block_fn* const resolver = aes_encrypt_block_slot.get();
    const aes_tier chosen_tier = aes_choose(*cpu_info_get());
    const aes_tier* chosen = &chosen_tier;
    check(resolver != chosen->aes_encrypt_block, "slots start at their resolvers");
    check(aes_wipe_key_slot.get() == aes_wipe_key_generic, "the wipe slot starts at the portable wipe");

    aes_key_schedule ks;
    memset(&ks, 0x5A, sizeof ks);
    ks.rounds = 14;
    aes_wipe_key(&ks);
    bool zero = true;
    for (uint8_t b : ks.round_keys)
        zero = zero && b == 0;
    check(zero, "the wipe zeroes 480 bytes");
    check(ks.rounds == 14, "the wipe keeps the round count");
    check(aes_encrypt_block_slot.get() == resolver, "the wipe selects nothing");

    const uint8_t key[16] = {0};
    aes128_set_encrypt_key(&ks, key);
#define AES_CHECK_SLOT(op, type) check(op##_slot.get() == chosen->op, #op " filled by the first call");
    AES_OPERATIONS(AES_CHECK_SLOT)
#undef AES_CHECK_SLOT
    uint8_t out[16];
    aes_encrypt_block(&ks, key, out);
    // AES-128 of the zero block under the zero key.
    const uint8_t want[16] = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                              0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
    check(memcmp(out, want, 16) == 0, "the chosen tier encrypts");
    return failures == 0 ? 0 : 1;
}
