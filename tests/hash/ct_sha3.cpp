// Keccak, SHA-3, SHAKE and HMAC-SHA3 take no branch and no index from the
// data: run them on input marked secret under valgrind.
#include "crypto/hash/sha3.h"
#include "tests/support/ct.h"

#include <stdio.h>

int main()
{
    uint8_t key[200], msg[300], out[128];
    for (int i = 0; i < 200; i++)
        key[i] = uint8_t(i * 13 + 5);
    for (int i = 0; i < 300; i++)
        msg[i] = uint8_t(i * 7 + 1);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    sha3_256_digest(out, msg, sizeof msg);
    shake256_digest(out, 114, msg, sizeof msg);
    shake128_digest(out, 128, msg, 200);
    sha3_512_hmac(out, key, 40, msg, sizeof msg);
    sha3_224_hmac(out, key, 200, msg, 10);  // long key: hashed first
    sha3_256_hkdf(out, 100, key, 32, msg, 16, msg + 16, 8);
    sha3_384_pbkdf2(out, 60, key, 20, msg, 16, 3);

    tarn_test::ct_public(out, sizeof out);
    printf("%02x\n", out[0]);
    return 0;
}
