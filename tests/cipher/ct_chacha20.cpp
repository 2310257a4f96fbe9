// ChaCha20 under valgrind: key and message are secret (nonce and counter are
// public); no branch or index may depend on them.
#include "crypto/cipher/cipher.h"
#include "tests/support/ct.h"

#include <string.h>

int main()
{
    uint8_t key[32], nonce[12], msg[700], out[700], block[3 * 64];
    memset(key, 0x42, sizeof key);
    memset(nonce, 0x17, sizeof nonce);
    memset(msg, 0x99, sizeof msg);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    chacha20_context ctx;
    chacha20_256_96_set_key(&ctx, key, nonce);
    // Lengths that cross the buffered path, whole blocks and a partial block.
    chacha20_xor(&ctx, msg, out, 1);
    chacha20_xor(&ctx, msg + 1, out + 1, 200);
    chacha20_xor(&ctx, msg + 201, out + 201, 499);
    chacha20_256_64_set_key(&ctx, key, nonce);
    chacha20_generate(&ctx, block, 3);
    chacha20_128_64_set_key(&ctx, key, nonce);
    chacha20_xor_inplace(&ctx, out, sizeof out);
    chacha20_wipe(&ctx);
    tarn_test::ct_public(out, sizeof out);
    return 0;
}
