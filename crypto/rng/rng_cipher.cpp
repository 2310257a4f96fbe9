// The generator's keystream fillings: ChaCha20 and AES-128-CTR.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/chacha20.h"
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <string.h>

static_assert(sizeof(chacha20_context) <= sizeof(rng_context{}.cipher));
static_assert(sizeof(aes_ctr_context) <= sizeof(rng_context{}.cipher));
static_assert(alignof(aes_ctr_context) <= 32);

constinit dispatch_slot<const rng_cipher_ops> rng_cipher_slot{nullptr};

namespace {

chacha20_context* chacha(void* cipher) { return static_cast<chacha20_context*>(cipher); }

void chacha_wipe(void* c) noexcept { chacha20_wipe(chacha(c)); }
void chacha_crypt(void* c, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    chacha20_xor(chacha(c), in, out, len);
}
void chacha_next_blocks(void* c, uint8_t* out, uint32_t n) noexcept
{
    chacha20_generate(chacha(c), out, n);
}
void chacha_next_block(void* c, uint8_t* out) noexcept { chacha20_generate_block(chacha(c), out); }
void chacha_seed_key(void* c, const uint8_t* key, const uint8_t nonce[8]) noexcept
{
    chacha20_256_64_set_key(chacha(c), key, nonce);
}

aes_ctr_context* aes(void* cipher) { return static_cast<aes_ctr_context*>(cipher); }

void aes_wipe(void* c) noexcept { aes_ctr_wipe(aes(c)); }
void aes_crypt(void* c, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    aes_ctr_crypt(aes(c), in, out, len);
}
void aes_next_blocks(void* c, uint8_t* out, uint32_t n) noexcept
{
    aes_ctr_ctx_keystream_blocks(aes(c), out, n);
}
void aes_next_block(void* c, uint8_t* out) noexcept { aes_ctr_next_block(aes(c), out); }
void aes_seed_key(void* c, const uint8_t* key, const uint8_t nonce[8]) noexcept
{
    aes128_ctr_64_init(aes(c), key, nonce);
}

}  // namespace

const rng_cipher_ops rng_chacha20_ops = {
    0x8000, 64, 32, 48,
    rng_chacha20_mix_key, rng_chacha20_rekey,
    chacha_wipe, chacha_crypt, chacha_next_blocks, chacha_next_block, chacha_seed_key,
};

const rng_cipher_ops rng_aes_ops = {
    0x40000, 16, 16, 16,
    rng_aes_mix_key, rng_aes_rekey,
    aes_wipe, aes_crypt, aes_next_blocks, aes_next_block, aes_seed_key,
};

const rng_cipher_ops* rng_cipher_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_AESNI))
        return &rng_aes_ops;
    return &rng_chacha20_ops;
}

const rng_cipher_ops* rng_cipher_get() noexcept
{
    return rng_cipher_slot.get_or_choose(rng_cipher_choose);
}

// m ^= 48 keystream bytes; the constant and key words (0..11) become m. The
// counter and nonce words stay; the keystream block is wiped, not kept.
void rng_chacha20_mix_key(rng_context* ctx, uint8_t m[48]) noexcept
{
    chacha20_context* c = chacha(ctx->cipher);
    chacha20_xor_inplace(c, m, 48);
    mem_wipe(c->keystream, sizeof c->keystream);
    c->available = 0;
    for (int i = 0; i < 12; i++)
        c->state[i] = load_le32(m + 4 * i);
}

// Words 0..13 (constants, key and 64-bit counter) from one keystream block.
void rng_chacha20_rekey(rng_context* ctx) noexcept
{
    chacha20_context* c = chacha(ctx->cipher);
    uint8_t b[64];
    chacha20_generate_block(c, b);
    for (int i = 0; i < 14; i++)
        c->state[i] = load_le32(b + 4 * i);
    mem_wipe(b, sizeof b);
}

// m[0..16) ^= 16 keystream bytes becomes the AES-128 key; the buffered
// keystream is dropped (and wiped); the counter runs on. m[16..48) is unused.
void rng_aes_mix_key(rng_context* ctx, uint8_t m[48]) noexcept
{
    aes_ctr_context* c = aes(ctx->cipher);
    aes_ctr_crypt(c, m, m, 16);
    aes128_set_encrypt_key(&c->schedule, m);
    mem_wipe(c->keystream, sizeof c->keystream);
    c->keystream_left = 0;
}

// Two keystream blocks: bytes 0..15 the new key, 16..23 the new nonce half
// of the counter block (the low half runs on), 24..31 dropped.
void rng_aes_rekey(rng_context* ctx) noexcept
{
    aes_ctr_context* c = aes(ctx->cipher);
    uint8_t b[32];
    aes_ctr_ctx_keystream_blocks(c, b, 2);
    aes128_set_encrypt_key(&c->schedule, b);
    memcpy(c->counter.high, b + 16, 8);
    mem_wipe(b, sizeof b);
}
