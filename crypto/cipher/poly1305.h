// Poly1305 one-time authenticator (RFC 8439 section 2.5).
// Constant-time in the key, the message and the tag (only lengths leak).
#pragma once

#include <stdint.h>

// The authenticator state, in 26-bit limbs. The bytes of `pending` past
// `pending_len` are zero while `pending_len` is not 0. Owns no memory.
struct poly1305_state {
    uint32_t r[5];  // clamped key bytes 0-15
    uint32_t h[5];  // accumulator, partially reduced modulo 2^130 - 5
    uint32_t s[4];  // key bytes 16-31
    uint8_t pending[16];
    uint32_t pending_len;
};

// poly1305_init: starts a message under the 32-byte one-time key (r is
// clamped; the key must never authenticate two messages).
void poly1305_init(poly1305_state* st, const uint8_t key[32]) noexcept;

// poly1305_update: absorbs len message bytes; any lengths, any number of
// calls, with the result of one call over the concatenation.
void poly1305_update(poly1305_state* st, const uint8_t* data, uint32_t len) noexcept;

// poly1305_pad16: pads the message absorbed so far with zero bytes to a
// multiple of 16 (nothing when it already is one). Used between the fields
// of the AEAD constructions.
void poly1305_pad16(poly1305_state* st) noexcept;

// poly1305_final: writes the 16-byte tag and zeroes the whole state; init
// again before reuse.
void poly1305_final(poly1305_state* st, uint8_t tag[16]) noexcept;
