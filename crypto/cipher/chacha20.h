// ChaCha20 stream cipher (RFC 8439 block function, 20 rounds).
// Constant-time in the key, nonce, counter and data (only lengths leak).
#pragma once

#include <stdint.h>

// The stream state. Words 12-15 of `state` advance together as one 128-bit
// little-endian block counter; the set-ups decide how much of them is nonce.
// The unused bytes of `keystream` are its last `available` bytes.
struct alignas(32) chacha20_context {
    uint32_t state[16];
    uint8_t keystream[64];
    uint32_t available;
};

// chacha20_256_96_set_key: RFC 8439 form: 32-byte key, 12-byte nonce, 32-bit
// block counter 0 (its carry runs into the first nonce word).
void chacha20_256_96_set_key(chacha20_context* ctx, const uint8_t key[32],
                             const uint8_t nonce[12]) noexcept;

// chacha20_256_64_set_key: 32-byte key, 8-byte nonce, 64-bit block counter 0.
void chacha20_256_64_set_key(chacha20_context* ctx, const uint8_t key[32],
                             const uint8_t nonce[8]) noexcept;

// chacha20_128_64_set_key: 16-byte key (used twice, "expand 16-byte k"),
// 8-byte nonce, 64-bit block counter 0.
void chacha20_128_64_set_key(chacha20_context* ctx, const uint8_t key[16],
                             const uint8_t nonce[8]) noexcept;

// chacha20_set_counter: sets words 12 (low) and 13 (high) and drops buffered
// keystream. On a 96-bit-nonce context `high` replaces the first nonce word.
void chacha20_set_counter(chacha20_context* ctx, uint32_t low, uint32_t high) noexcept;

// chacha20_xor: out = in XOR the next len bytes of the stream; in may equal
// out (no other overlap). Any sequence of calls uses one continuous keystream;
// bytes left over from a partial block serve the next call.
void chacha20_xor(chacha20_context* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;

// chacha20_xor_inplace: chacha20_xor with in = out = buf.
void chacha20_xor_inplace(chacha20_context* ctx, uint8_t* buf, uint32_t len) noexcept;

// chacha20_generate_block: the 64-byte keystream block at the current
// counter; the counter advances by one. Buffered bytes are left alone.
void chacha20_generate_block(chacha20_context* ctx, uint8_t out[64]) noexcept;

// chacha20_generate: nblocks whole keystream blocks (64 * nblocks bytes); the
// counter advances by nblocks. Buffered bytes are left alone.
void chacha20_generate(chacha20_context* ctx, uint8_t* out, uint32_t nblocks) noexcept;

// chacha20_wipe: zeroes the whole context; set it up again before use.
void chacha20_wipe(chacha20_context* ctx) noexcept;
