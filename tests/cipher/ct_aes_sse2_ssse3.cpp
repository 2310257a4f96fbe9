// The SSE2 bitsliced tier and the SSSE3 vector-permute tier (with its
// bitsliced bulk path) under valgrind: key and plaintext are secret, the
// counters public; no branch or memory index may depend on a secret, in the
// key set-ups, both directions, the bulk, counter, chained and CCM paths.
// Every output is compared with the portable tier's.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/ct.h"

#include <string.h>

namespace {

void exercise(tarn_test::ct_outputs& rec, const aes_tier* t, const uint8_t* key,
              const uint8_t* msg, size_t blocks)
{
    uint8_t out[19 * 16], back[19 * 16], chain[16] = {0}, mac[16] = {0};
    uint8_t ccm_ctr[16] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    aes_install_tier(t);
    void (*const set_keys[])(aes_key_schedule*, const uint8_t*) noexcept = {
        t->aes128_set_decrypt_key, t->aes192_set_decrypt_key, t->aes256_set_decrypt_key};
    uint32_t n = uint32_t(blocks);
    int bits = 128;
    for (auto set_key : set_keys) {
        const std::string size = "AES-" + std::to_string(bits) + " ";
        bits += 64;
        aes_key_schedule ks;
        t->aes128_set_encrypt_key(&ks, key);
        set_key(&ks, key);
        aes_encrypt_block(&ks, msg, out);
        rec.add(size + "block encryption", out, 16);
        aes_decrypt_block(&ks, msg, out);
        rec.add(size + "block decryption", out, 16);
        aes_encrypt_blocks(&ks, msg, out, n);
        rec.add(size + "bulk encryption", out, 16 * n);
        aes_decrypt_blocks(&ks, out, back, n);
        rec.add(size + "bulk decryption", back, 16 * n);
        aes_encrypt_xor_blocks(&ks, msg, msg, out, n);
        rec.add(size + "encryption XOR", out, 16 * n);
        aes_cbc_decrypt_blocks(&ks, chain, out, back, n);
        rec.add(size + "CBC decryption", back, 16 * n);
        aes_cbc_encrypt_blocks(&ks, chain, msg, out, 3);
        rec.add(size + "CBC encryption", out, 16 * 3);
        aes_cbc_mac_blocks(&ks, mac, msg, 3);
        rec.add(size + "CBC-MAC", mac, 16);
        aes_cfb_encrypt_blocks(&ks, chain, msg, out, 2);
        rec.add(size + "CFB encryption", out, 16 * 2);
        aes_ofb_xor_blocks(&ks, chain, msg, out, 2);
        rec.add(size + "OFB", out, 16 * 2);
        aes_ccm_encrypt_blocks(&ks, mac, ccm_ctr, msg, out, 3);
        rec.add(size + "CCM encryption", out, 16 * 3);
        aes_ccm_decrypt_blocks(&ks, mac, ccm_ctr, msg, out, 3);
        rec.add(size + "CCM decryption", out, 16 * 3);
        rec.add(size + "CCM tag and counter", mac, 16);
        rec.add(size + "CCM counter", ccm_ctr, 16);
        aes_counter_block c;
        memset(&c, 0, sizeof c);
        c.low = ~uint64_t(0) - 4;  // the carrying path, then the plain one
        aes_ctr_xor_blocks(&ks, &c, msg, out, n);
        rec.add(size + "CTR across the carry", out, 16 * n);
        aes_ctr_xor_blocks(&ks, &c, msg, out, n);
        rec.add(size + "CTR", out, 16 * n);
        rec.add(size + "CTR counter", &c, sizeof c);
        aes_wipe_key(&ks);
    }
    tarn_test::ct_public(out, sizeof out);
    tarn_test::ct_public(back, sizeof back);
}

}  // namespace

int main()
{
    uint8_t key[32], msg[19 * 16];
    memset(key, 0x42, sizeof key);
    memset(msg, 0x99, sizeof msg);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);
    // 19 blocks: two groups of eight, a pair and a single block.
    tarn_test::ct_outputs portable, sse2, ssse3;
    exercise(portable, &aes_tier_generic, key, msg, 19);
    exercise(sse2, &aes_tier_sse2, key, msg, 19);
    exercise(ssse3, &aes_tier_ssse3, key, msg, 19);
    int bad = sse2.differences(portable, "sse2") + ssse3.differences(portable, "ssse3");
    return bad == 0 ? 0 : 1;
}
