// The portable AES tier under valgrind: key and plaintext are secret (the
// counter is public); no branch or index may depend on them, in the key
// schedules, both directions and counter mode. The AES-NI tier is constant
// time by construction (the AES instructions' timing does not depend on
// their operands) and is not run here.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/ct.h"

#include <string.h>

int main()
{
    uint8_t key[32], msg[7 * 16], out[7 * 16], back[7 * 16], chain[16] = {0};
    memset(key, 0x42, sizeof key);
    memset(msg, 0x99, sizeof msg);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    aes_install_tier(&aes_tier_generic);
    aes_key_schedule ks;
    void (*const set_keys[])(aes_key_schedule*, const uint8_t*) noexcept = {
        aes128_set_key_generic, aes192_set_key_generic, aes256_set_key_generic};
    for (auto set_key : set_keys) {
        set_key(&ks, key);
        aes_encrypt_block_generic(&ks, msg, out);
        aes_encrypt_blocks_generic(&ks, msg, out, 7);
        aes_decrypt_blocks_generic(&ks, out, back, 7);
        aes_cbc_decrypt_blocks_generic(&ks, chain, out, back, 7);
        aes_wipe_key_generic(&ks);
    }
    aes_ctr_context ctr;
    uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    aes128_ctr_64_init(&ctr, key, nonce);
    aes_ctr_crypt(&ctr, msg, out, 5);
    aes_ctr_crypt(&ctr, msg + 5, out + 5, sizeof msg - 5);
    aes_ctr_wipe(&ctr);
    tarn_test::ct_public(out, sizeof out);
    tarn_test::ct_public(back, sizeof back);
    return 0;
}
