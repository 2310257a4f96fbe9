// Counter mode over the AES slots: nine init forms, any-length crypt with the
// tail of the last keystream block buffered.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

// Any size other than 16 or 24 takes the 256-bit path and reads 32 key bytes, so callers must pass
// 16, 24 or 32.
void aes_set_key_by_size(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes,
                         bool decrypt) noexcept
{
    switch (key_bytes) {
    case 16: decrypt ? aes128_set_decrypt_key(ks, key) : aes128_set_encrypt_key(ks, key); break;
    case 24: decrypt ? aes192_set_decrypt_key(ks, key) : aes192_set_encrypt_key(ks, key); break;
    default: decrypt ? aes256_set_decrypt_key(ks, key) : aes256_set_encrypt_key(ks, key); break;
    }
}

// Unused keystream sits at the end of block, so *left alone gives the position and must not exceed
// 16. With *left = 5 and len = 3 it uses bytes 11 to 13, leaves 2 and returns 3; with *left = 0 it
// does nothing and returns 0.
size_t aes_xor_buffered(const uint8_t block[16], uint32_t* left, const uint8_t* in, uint8_t* out,
                        size_t len) noexcept
{
    size_t m = *left < len ? *left : len;
    const uint8_t* k = block + 16 - *left;
    for (size_t i = 0; i < m; i++)
        out[i] = in[i] ^ k[i];
    *left -= uint32_t(m);
    return m;
}

namespace {

// Counter block = nonce || zeros (nonce_bytes 8, 12 or 16).
void ctr_init(aes_ctr_context* ctx, const uint8_t* key, uint32_t key_bytes, const uint8_t* nonce,
              uint32_t nonce_bytes)
{
    aes_set_key_by_size(&ctx->schedule, key, key_bytes, false);
    uint8_t block[16] = {0};
    memcpy(block, nonce, nonce_bytes);
    memcpy(ctx->counter.high, block, 8);
    // The low half is kept as an integer so the setters can replace it directly. After a 12-byte
    // nonce its upper 32 bits hold the last four nonce bytes and its lower 32 bits are zero.
    ctx->counter.low = load_be64(block + 8);
    memset(ctx->keystream, 0, sizeof ctx->keystream);
    ctx->keystream_left = 0;
}

}  // namespace

#define AES_CTR_INIT(bits, form, nonce_bytes)                                                 \
    void aes##bits##_ctr_##form##_init(aes_ctr_context* ctx, const uint8_t key[bits / 8],     \
                                       const uint8_t nonce[nonce_bytes]) noexcept             \
    {                                                                                         \
        ctr_init(ctx, key, bits / 8, nonce, nonce_bytes);                                     \
    }
AES_CTR_INIT(128, 128, 16)
AES_CTR_INIT(192, 128, 16)
AES_CTR_INIT(256, 128, 16)
AES_CTR_INIT(128, 96, 12)
AES_CTR_INIT(192, 96, 12)
AES_CTR_INIT(256, 96, 12)
AES_CTR_INIT(128, 64, 8)
AES_CTR_INIT(192, 64, 8)
AES_CTR_INIT(256, 64, 8)
#undef AES_CTR_INIT

void aes_ctr_crypt(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept
{
    if (len == 0)
        return;
    // Keystream left from the previous call must go first, or splitting a message differently
    // would change the output.
    size_t m = aes_xor_buffered(ctx->keystream, &ctx->keystream_left, in, out, len);
    in += m;
    out += m;
    len -= m;
    // Through the slots: each kernel clears its own registers.
    aes_in_chunks(in, out, len / 16, [ctx](const uint8_t* i, uint8_t* o, uint32_t n) {
        aes_ctr_ctx_xor_blocks_slot.get()(ctx, i, o, n);
    });
    in += len / 16 * 16;
    out += len / 16 * 16;
    len %= 16;
    if (len > 0) {
        // The tail takes the first len bytes of a fresh block and leaves the rest for later. A
        // 20-byte first call uses one whole block, then 4 bytes of the next, and sets
        // keystream_left to 12, so the following call resumes at byte 4.
        aes_ctr_ctx_keystream_blocks_slot.get()(ctx, ctx->keystream, 1);
        for (size_t i = 0; i < len; i++)
            out[i] = in[i] ^ ctx->keystream[i];
        ctx->keystream_left = uint32_t(16 - len);
    }
    // The buffered keystream the byte loops held: baseline code, which names
    // xmm0-15 only and calls nothing.
    if (m > 0 || len > 0)
        AES_CLEAR_XMM();
}

// Replaces all 64 low bits, including the last four nonce bytes of a 12-byte nonce. Buffered
// keystream belongs to the old position and is dropped.
void aes_ctr_set_counter(aes_ctr_context* ctx, uint64_t value) noexcept
{
    ctx->counter.low = value;
    ctx->keystream_left = 0;
}

void aes_ctr_set_counter32(aes_ctr_context* ctx, uint32_t value) noexcept
{
    // Keeps the upper half of the low word, so a 12-byte nonce survives the change of counter.
    ctx->counter.low = (ctx->counter.low & 0xFFFFFFFF00000000u) | value;
    ctx->keystream_left = 0;
}

// Outputs the raw keystream block for the current counter, then advances it. Buffered bytes from
// an earlier partial crypt are neither used nor dropped.
void aes_ctr_next_block(aes_ctr_context* ctx, uint8_t out[16]) noexcept
{
    uint8_t block[16];
    memcpy(block, ctx->counter.high, 8);
    store_be64(block + 8, ctx->counter.low);
    aes_encrypt_block(&ctx->schedule, block, out);
    aes_ctr_increment(&ctx->counter);
}

void aes_ctr_wipe(aes_ctr_context* ctx) noexcept { aes_wipe_key(&ctx->schedule); }
