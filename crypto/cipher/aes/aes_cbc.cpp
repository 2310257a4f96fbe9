// CBC over whole blocks (no padding), the chaining block kept in the context.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

// Stamps out the encrypt and decrypt initialisers for one key size. They differ only in the
// direction of the key schedule, so a context serves just the direction it was set up for. The
// array bounds in the parameters are not enforced by C++, so the caller must supply bits / 8 key
// bytes and 16 IV bytes.
#define AES_CBC_INIT(bits)                                                                    \
    void aes##bits##_cbc_init_encrypt(aes_cbc_context* ctx, const uint8_t key[bits / 8],      \
                                      const uint8_t iv[16]) noexcept                          \
    {                                                                                         \
        aes##bits##_set_encrypt_key(&ctx->schedule, key);                                     \
        memcpy(ctx->iv, iv, 16);                                                              \
    }                                                                                         \
    void aes##bits##_cbc_init_decrypt(aes_cbc_context* ctx, const uint8_t key[bits / 8],      \
                                      const uint8_t iv[16]) noexcept                          \
    {                                                                                         \
        aes##bits##_set_decrypt_key(&ctx->schedule, key);                                     \
        memcpy(ctx->iv, iv, 16);                                                              \
    }
AES_CBC_INIT(128)
AES_CBC_INIT(192)
AES_CBC_INIT(256)
#undef AES_CBC_INIT

void aes_cbc_set_iv(aes_cbc_context* ctx, const uint8_t iv[16]) noexcept { memcpy(ctx->iv, iv, 16); }

void aes_cbc_encrypt(aes_cbc_context* ctx, const uint8_t* in, uint8_t* out, size_t count) noexcept
{
    // The same ctx->iv goes into every chunk, so chaining across chunks and later calls relies on
    // the kernel leaving the last ciphertext block there.
    aes_in_chunks(in, out, count, [ctx](const uint8_t* i, uint8_t* o, uint32_t n) {
        aes_cbc_encrypt_blocks(&ctx->schedule, ctx->iv, i, o, n);
    });
}

void aes_cbc_decrypt(aes_cbc_context* ctx, const uint8_t* in, uint8_t* out, size_t count) noexcept
{
    aes_in_chunks(in, out, count, [ctx](const uint8_t* i, uint8_t* o, uint32_t n) {
        aes_cbc_decrypt_blocks(&ctx->schedule, ctx->iv, i, o, n);
    });
}

void aes_cbc_encrypt_block(aes_cbc_context* ctx, const uint8_t in[16], uint8_t out[16]) noexcept
{
    // The IV buffer doubles as scratch: it becomes IV XOR plaintext before out is written, then
    // takes the ciphertext as the next chaining block.
    for (int i = 0; i < 16; i++)
        ctx->iv[i] ^= in[i];
    aes_encrypt_block(&ctx->schedule, ctx->iv, out);
    memcpy(ctx->iv, out, 16);
}

void aes_cbc_decrypt_block(aes_cbc_context* ctx, const uint8_t in[16], uint8_t out[16]) noexcept
{
    aes_decrypt_block(&ctx->schedule, in, out);
    // The old chaining block must be used here before the memcpy below replaces it with this
    // ciphertext.
    for (int i = 0; i < 16; i++)
        out[i] ^= ctx->iv[i];
    memcpy(ctx->iv, in, 16);
}

void aes_cbc_wipe(aes_cbc_context* ctx) noexcept
{
    mem_wipe(ctx->schedule.round_keys, sizeof ctx->schedule.round_keys);
}
