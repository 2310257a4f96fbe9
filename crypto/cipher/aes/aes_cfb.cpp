// CFB-128 for any length in any pieces. The register holds the ciphertext of
// the current block followed by its unused keystream; a completed block is
// encrypted at once into the next keystream block.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

#define AES_CFB_INIT(bits)                                                                    \
    void aes##bits##_cfb_init(aes_cfb_context* ctx, const uint8_t key[bits / 8],              \
                              const uint8_t iv[16]) noexcept                                  \
    {                                                                                         \
        aes##bits##_set_encrypt_key(&ctx->schedule, key);                                     \
        aes_encrypt_block(&ctx->schedule, iv, ctx->feedback);                                 \
        ctx->keystream_left = 16;                                                             \
    }
AES_CFB_INIT(128)
AES_CFB_INIT(192)
AES_CFB_INIT(256)
#undef AES_CFB_INIT

namespace {

// Up to keystream_left bytes against the register; refreshes it when the
// block completes. Returns the bytes done.
template <bool Decrypt>
size_t cfb_partial(aes_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len)
{
    size_t m = ctx->keystream_left < len ? ctx->keystream_left : len;
    uint8_t* r = ctx->feedback + 16 - ctx->keystream_left;
    for (size_t i = 0; i < m; i++) {
        uint8_t c = Decrypt ? in[i] : uint8_t(in[i] ^ r[i]);
        out[i] = in[i] ^ r[i];
        r[i] = c;
    }
    ctx->keystream_left -= uint32_t(m);
    if (ctx->keystream_left == 0) {
        aes_encrypt_block(&ctx->schedule, ctx->feedback, ctx->feedback);
        ctx->keystream_left = 16;
    }
    return m;
}

}  // namespace

void aes_cfb_encrypt(aes_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept
{
    if (len == 0)
        return;
    if (ctx->keystream_left < 16) {
        size_t m = cfb_partial<false>(ctx, in, out, len);
        in += m;
        out += m;
        len -= m;
    }
    if (len >= 16) {
        // The first block against the buffered keystream, the rest in one
        // serial call, then the next keystream block.
        for (int i = 0; i < 16; i++)
            ctx->feedback[i] ^= in[i];
        memcpy(out, ctx->feedback, 16);
        size_t blocks = len / 16 - 1;
        in += 16;
        out += 16;
        aes_in_chunks(in, out, blocks, [ctx](const uint8_t* i, uint8_t* o, uint32_t n) {
            aes_cfb_encrypt_blocks(&ctx->schedule, ctx->feedback, i, o, n);
        });
        in += 16 * blocks;
        out += 16 * blocks;
        aes_encrypt_block(&ctx->schedule, ctx->feedback, ctx->feedback);
        len %= 16;
    }
    if (len > 0)
        cfb_partial<false>(ctx, in, out, len);
    // The keystream the byte loops held: baseline code, which names
    // xmm0-15 only and calls nothing on it (the kernels clear their own).
    AES_CLEAR_XMM();
}

void aes_cfb_decrypt(aes_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept
{
    if (len == 0)
        return;
    if (ctx->keystream_left < 16) {
        size_t m = cfb_partial<true>(ctx, in, out, len);
        in += m;
        out += m;
        len -= m;
    }
    if (len >= 16) {
        // out[0] = in[0] XOR register; out[i] = E(in[i-1]) XOR in[i] in parallel.
        size_t blocks = len / 16;
        for (int i = 0; i < 16; i++)
            out[i] = in[i] ^ ctx->feedback[i];
        for (size_t done = 1; done < blocks;) {
            size_t take = blocks - done < AES_MAX_CALL_BLOCKS ? blocks - done : AES_MAX_CALL_BLOCKS;
            aes_encrypt_xor_blocks(&ctx->schedule, in + 16 * (done - 1), in + 16 * done,
                                   out + 16 * done, uint32_t(take));
            done += take;
        }
        aes_encrypt_block(&ctx->schedule, in + 16 * (blocks - 1), ctx->feedback);
        in += 16 * blocks;
        out += 16 * blocks;
        len %= 16;
    }
    if (len > 0)
        cfb_partial<true>(ctx, in, out, len);
    AES_CLEAR_XMM();
}

void aes_cfb_wipe(aes_cfb_context* ctx) noexcept { aes_wipe_key(&ctx->schedule); }
