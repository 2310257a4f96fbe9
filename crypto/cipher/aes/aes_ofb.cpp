// OFB for any length in any pieces; the next keystream block is made only
// when bytes are needed.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

#define AES_OFB_INIT(bits)                                                                    \
    void aes##bits##_ofb_init(aes_ofb_context* ctx, const uint8_t key[bits / 8],              \
                              const uint8_t iv[16]) noexcept                                  \
    {                                                                                         \
        aes##bits##_set_encrypt_key(&ctx->schedule, key);                                     \
        memcpy(ctx->feedback, iv, 16);                                                        \
        ctx->keystream_left = 0;                                                              \
    }
AES_OFB_INIT(128)
AES_OFB_INIT(192)
AES_OFB_INIT(256)
#undef AES_OFB_INIT

void aes_ofb_crypt(aes_ofb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept
{
    if (len == 0)
        return;
    size_t m = aes_xor_buffered(ctx->feedback, &ctx->keystream_left, in, out, len);
    in += m;
    out += m;
    len -= m;
    aes_in_chunks(in, out, len / 16, [ctx](const uint8_t* i, uint8_t* o, uint32_t n) {
        aes_ofb_xor_blocks(&ctx->schedule, ctx->feedback, i, o, n);
    });
    in += len / 16 * 16;
    out += len / 16 * 16;
    len %= 16;
    if (len > 0) {
        aes_encrypt_block(&ctx->schedule, ctx->feedback, ctx->feedback);
        for (size_t i = 0; i < len; i++)
            out[i] = in[i] ^ ctx->feedback[i];
        ctx->keystream_left = uint32_t(16 - len);
    }
    // The keystream the byte loops held: baseline code, which names
    // xmm0-15 only and calls nothing on it (the kernels clear their own).
    if (m > 0 || len > 0)
        AES_CLEAR_XMM();
}

void aes_ofb_next_block(aes_ofb_context* ctx, uint8_t out[16]) noexcept
{
    aes_encrypt_block(&ctx->schedule, ctx->feedback, ctx->feedback);
    ctx->keystream_left = 0;
    memcpy(out, ctx->feedback, 16);
    AES_CLEAR_XMM();  // the copy's
}

void aes_ofb_wipe(aes_ofb_context* ctx) noexcept { aes_wipe_key(&ctx->schedule); }
