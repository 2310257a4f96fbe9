// The portable AES tier under valgrind: key and plaintext are secret (the
// counter is public); no branch or index may depend on them, in the key
// schedules, both directions and counter mode. The AES-NI tier is constant
// time by construction (the AES instructions' timing does not depend on
// their operands) and is not run here. The outputs are checked against
// known answers (tests/gen/ct_aes_answers.py) and decryption against the
// plaintext.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "tests/support/ct.h"
#include "tests/support/vectors.h"

#include <string.h>

int main()
{
    uint8_t key[32], msg[7 * 16], out[7 * 16], back[7 * 16], chain[16] = {0};
    memset(key, 0x42, sizeof key);
    memset(msg, 0x99, sizeof msg);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    // The block of 0x99 bytes under each key size.
    const char* const ecb[] = {"42cb9213dcca4e493d643c083e86f9ff",
                               "000717947f64f0685d6191143aa5da66",
                               "1e7abb079c283d7b282ab57f603d9f3f"};
    aes_install_tier(&aes_tier_generic);
    aes_key_schedule ks;
    void (*const set_keys[])(aes_key_schedule*, const uint8_t*) noexcept = {
        aes128_set_key_generic, aes192_set_key_generic, aes256_set_key_generic};
    int bad = 0;
    for (int i = 0; i < 3; i++) {
        const std::string size = "AES-" + std::to_string(128 + 64 * i);
        const tarn_test::bytes answer = tarn_test::unhex(ecb[i]);
        set_keys[i](&ks, key);
        aes_encrypt_block_generic(&ks, msg, out);
        bad += !tarn_test::ct_expect_same(size + " block", out, answer.data(), 16);
        aes_encrypt_blocks_generic(&ks, msg, out, 7);
        for (int b = 0; b < 7; b++)
            bad += !tarn_test::ct_expect_same(size + " 7 blocks, block " + std::to_string(b),
                                              out + 16 * b, answer.data(), 16);
        aes_decrypt_blocks_generic(&ks, out, back, 7);
        bad += !tarn_test::ct_expect_same(size + " decryption", back, msg, sizeof msg);
        // CBC: each block decrypts to the plaintext XOR the one before (the
        // chain, zero, before the first).
        memset(chain, 0, sizeof chain);
        aes_cbc_decrypt_blocks_generic(&ks, chain, out, back, 7);
        uint8_t want[7 * 16];
        for (size_t j = 0; j < sizeof want; j++)
            want[j] = uint8_t(0x99 ^ (j < 16 ? 0 : answer[j % 16]));
        bad += !tarn_test::ct_expect_same(size + " CBC decryption", back, want, sizeof want);
        aes_wipe_key_generic(&ks);
    }
    aes_ctr_context ctr;
    uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    aes128_ctr_64_init(&ctr, key, nonce);
    aes_ctr_crypt(&ctr, msg, out, 5);
    aes_ctr_crypt(&ctr, msg + 5, out + 5, sizeof msg - 5);
    aes_ctr_wipe(&ctr);
    const tarn_test::bytes ctr_answer = tarn_test::unhex(
        "f57909487fbe4407df787ac39599506b8dbf39ca56df45a4c535890b8bb0696b"
        "f56b169f28a8b68fe212342744b4bd4066451653ee4d8bbf98c621b83192bb23"
        "b38f1cae5a2ff67bdf63d3079e509281d9815d7ec8b0324acf18419d960f31d6"
        "3843f16e689b3bbbf6eac2b70404eb3d");
    bad += !tarn_test::ct_expect_same("AES-128 counter mode", out, ctr_answer.data(), sizeof out);
    tarn_test::ct_public(out, sizeof out);
    tarn_test::ct_public(back, sizeof back);
    return bad == 0 ? 0 : 1;
}
