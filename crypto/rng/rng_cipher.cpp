// The generator's two keystream fillings: ChaCha20 and AES-128-CTR.
#include "crypto/cipher/chacha20.h"
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

static_assert(sizeof(chacha20_context) <= sizeof(rng_context{}.cipher));

std::atomic<const rng_aes_calls*> rng_aes_impl{nullptr};
std::atomic<const rng_cipher_ops*> rng_cipher{nullptr};

namespace {

chacha20_context* chacha(void* cipher) { return static_cast<chacha20_context*>(cipher); }

uint32_t load32_le(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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

// The AES filling reaches the cipher only through rng_aes_impl, which is set
// whenever AES is chosen.
const rng_aes_calls* aes() { return rng_aes_impl.load(std::memory_order_relaxed); }
void aes_wipe(void* c) noexcept { aes()->wipe(c); }
void aes_crypt(void* c, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    aes()->crypt(c, in, out, len);
}
void aes_next_blocks(void* c, uint8_t* out, uint32_t n) noexcept
{
    aes()->keystream_blocks(c, out, n);
}
void aes_next_block(void* c, uint8_t* out) noexcept { aes()->next_block(c, out); }
void aes_seed_key(void* c, const uint8_t* key, const uint8_t nonce[8]) noexcept
{
    aes()->ctr_64_init(c, key, nonce);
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

const rng_cipher_ops* rng_cipher_choose(const cpu_info* ci, const rng_aes_calls* calls) noexcept
{
    if (calls && cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_AESNI))
        return &rng_aes_ops;
    return &rng_chacha20_ops;
}

const rng_cipher_ops* rng_cipher_get() noexcept
{
    const rng_cipher_ops* ops = rng_cipher.load(std::memory_order_relaxed);
    if (!ops) {
        ops = rng_cipher_choose(cpu_info_get(), aes());
        rng_cipher.store(ops, std::memory_order_relaxed);
    }
    return ops;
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
        c->state[i] = load32_le(m + 4 * i);
}

// Words 0..13 (constants, key and 64-bit counter) from one keystream block.
void rng_chacha20_rekey(rng_context* ctx) noexcept
{
    chacha20_context* c = chacha(ctx->cipher);
    uint8_t b[64];
    chacha20_generate_block(c, b);
    for (int i = 0; i < 14; i++)
        c->state[i] = load32_le(b + 4 * i);
    mem_wipe(b, sizeof b);
}

// m[0..16) ^= 16 keystream bytes becomes the AES key; m[16..48) is unused.
void rng_aes_mix_key(rng_context* ctx, uint8_t m[48]) noexcept
{
    const rng_aes_calls* a = aes();
    a->crypt(ctx->cipher, m, m, 16);
    a->set_encrypt_key(ctx->cipher, m);
    a->drop_buffered(ctx->cipher);
}

// Two keystream blocks: a new key and a new nonce half of the counter block.
void rng_aes_rekey(rng_context* ctx) noexcept
{
    const rng_aes_calls* a = aes();
    uint8_t b[32];
    a->keystream_blocks(ctx->cipher, b, 2);
    a->set_encrypt_key(ctx->cipher, b);
    a->set_nonce(ctx->cipher, b + 16);
    mem_wipe(b, sizeof b);
}
