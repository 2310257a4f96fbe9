// The generator's keystream fillings: ChaCha20 (AES-128-CTR once AES is built).
#include "crypto/cipher/chacha20.h"
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

static_assert(sizeof(chacha20_context) <= sizeof(rng_context{}.cipher));

constinit dispatch_slot<const rng_cipher_ops> rng_cipher_slot{nullptr};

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

}  // namespace

const rng_cipher_ops rng_chacha20_ops = {
    0x8000, 64, 32, 48,
    rng_chacha20_mix_key, rng_chacha20_rekey,
    chacha_wipe, chacha_crypt, chacha_next_blocks, chacha_next_block, chacha_seed_key,
};

const rng_cipher_ops* const rng_aes_ops = nullptr;

const rng_cipher_ops* rng_cipher_choose(const cpu_info& ci) noexcept
{
    if (rng_aes_ops && cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_AESNI))
        return rng_aes_ops;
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
