// HMAC over a secret key and message runs without secret-dependent branches
// or indexes (portable block functions; valgrind hides the SHA extensions).
#include "crypto/hash/internal.h"
#include "tests/support/ct.h"

#include <cstdio>

int main()
{
    sha256_compress_slot.set(sha256_compress_generic);
    sha512_compress_slot.set(sha512_compress_generic);
    sha1_compress_slot.set(sha1_compress_generic);

    uint8_t key[131], msg[200], out[64];
    for (int i = 0; i < 131; ++i)
        key[i] = uint8_t(i * 13 + 1);
    for (int i = 0; i < 200; ++i)
        msg[i] = uint8_t(i * 29 + 7);
    tarn_test::ct_secret(key, sizeof key);
    tarn_test::ct_secret(msg, sizeof msg);

    // Short key, one-block key and a key hashed first; the lengths are public.
    for (uint32_t keylen : {32u, 64u, 131u}) {
        sha256_hmac(out, key, keylen, msg, sizeof msg);
        sha512_hmac(out, key, keylen, msg, sizeof msg);
        sha1_hmac(out, key, keylen, msg, sizeof msg);
        md5_hmac(out, key, keylen, msg, sizeof msg);
        ripemd160_hmac(out, key, keylen, msg, sizeof msg);
    }
    {
        sha256_hmac_context ctx;
        sha256_hmac_init(&ctx, key, 32);
        sha256_hmac_update(&ctx, msg, 77);
        sha256_hmac_update(&ctx, msg + 77, 123);
        sha256_hmac_final(out, &ctx);
    }
    tarn_test::ct_public(out, sizeof out);
    std::printf("ct_hmac done\n");
    return 0;
}
