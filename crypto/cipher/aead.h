// ChaCha20-Poly1305 authenticated encryption in two variants:
// ETM ("ChaCha20-Poly1305-ETM", alias "ChaCha20-Poly1305") is RFC 8439
// section 2.8, Poly1305 over the ciphertext; EAM ("ChaCha20-Poly1305-EAM")
// is the same construction with Poly1305 over the plaintext. Keys are 32
// bytes, nonces 12, tags 16. A key must never seal two messages under one
// nonce. Messages are limited to 2^38 - 64 bytes: the one-shot forms cannot
// reach it; a streaming update that would pass it does nothing, sets errno
// EMSGSIZE and fails the message (the encrypt finish then writes an all-zero
// tag, the decrypt finish returns false with EMSGSIZE).
// Constant-time in the key, the plaintext and the tags.
#pragma once

#include "crypto/cipher/chacha20.h"
#include "crypto/cipher/cipher_descriptor.h"
#include "crypto/cipher/poly1305.h"

#include <stdint.h>

// A prepared key: the 32 key bytes as given.
struct chacha20_poly1305_context {
    uint8_t key[32];
};

// The state of one streamed message.
struct alignas(32) chacha20_poly1305_stream {
    chacha20_context chacha;  // 96-bit-nonce stream, block 0 keyed Poly1305
    poly1305_state poly;
    uint64_t aad_length;
    uint64_t message_length;
};

// chacha20_poly1305_set_key / chacha20_poly1305_wipe: copy the key into the
// context / zero it.
void chacha20_poly1305_set_key(chacha20_poly1305_context* ctx, const uint8_t key[32]) noexcept;
void chacha20_poly1305_wipe(chacha20_poly1305_context* ctx) noexcept;

// chacha20_poly1305_{etm,eam}_seal: out receives len bytes of ciphertext and
// the 16-byte tag after them (len + 16 bytes); in may equal out. Returns true.
bool chacha20_poly1305_etm_seal(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t len, uint8_t* out) noexcept;
bool chacha20_poly1305_eam_seal(const uint8_t key[32], const uint8_t nonce[12],
                                const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                uint32_t len, uint8_t* out) noexcept;
bool chacha20_poly1305_etm_seal_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t len, uint8_t* out) noexcept;
bool chacha20_poly1305_eam_seal_ctx(const chacha20_poly1305_context* ctx, const uint8_t nonce[12],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t len, uint8_t* out) noexcept;

// chacha20_poly1305_{etm,eam}_open: in is the ciphertext followed by the tag
// (in_len bytes); on success out receives in_len - 16 bytes of plaintext and
// the result is true. Fails with false: in_len < 16 (EINVAL, nothing
// written) or a tag mismatch (EBADMSG). ETM checks the tag before decrypting
// and leaves out untouched on failure; EAM must decrypt to check and zeroes
// out on failure. in may equal out. The tag comparison is constant-time.
[[nodiscard]] bool chacha20_poly1305_etm_open(const uint8_t key[32], const uint8_t nonce[12],
                                              const uint8_t* aad, uint32_t aad_len,
                                              const uint8_t* in, uint32_t in_len,
                                              uint8_t* out) noexcept;
[[nodiscard]] bool chacha20_poly1305_eam_open(const uint8_t key[32], const uint8_t nonce[12],
                                              const uint8_t* aad, uint32_t aad_len,
                                              const uint8_t* in, uint32_t in_len,
                                              uint8_t* out) noexcept;
[[nodiscard]] bool chacha20_poly1305_etm_open_ctx(const chacha20_poly1305_context* ctx,
                                                  const uint8_t nonce[12], const uint8_t* aad,
                                                  uint32_t aad_len, const uint8_t* in,
                                                  uint32_t in_len, uint8_t* out) noexcept;
[[nodiscard]] bool chacha20_poly1305_eam_open_ctx(const chacha20_poly1305_context* ctx,
                                                  const uint8_t nonce[12], const uint8_t* aad,
                                                  uint32_t aad_len, const uint8_t* in,
                                                  uint32_t in_len, uint8_t* out) noexcept;

// chacha20_poly1305_open_core: the body of the opens over ct_len bytes of
// ciphertext with the tag at in + ct_len; variant 0 is ETM, 1 EAM.
[[nodiscard]] bool chacha20_poly1305_open_core(const uint8_t key[32], const uint8_t nonce[12],
                                               const uint8_t* aad, uint32_t aad_len,
                                               const uint8_t* in, uint32_t ct_len, uint8_t* out,
                                               int variant) noexcept;

// Streaming. chacha20_poly1305_{etm,eam}_start: begins a message under key
// (a raw key or a prepared context's key) and nonce, absorbing the AAD.
void chacha20_poly1305_etm_start(chacha20_poly1305_stream* st, const uint8_t key[32],
                                 const uint8_t nonce[12], const uint8_t* aad,
                                 uint32_t aad_len) noexcept;
void chacha20_poly1305_eam_start(chacha20_poly1305_stream* st, const uint8_t key[32],
                                 const uint8_t nonce[12], const uint8_t* aad,
                                 uint32_t aad_len) noexcept;

// Updates: any lengths up to the message limit, one continuous keystream and
// message; in may equal out. The variant is the choice of update for the direction: ETM encrypt and
// EAM decrypt XOR first and authenticate out; EAM encrypt and ETM decrypt
// authenticate in first. Decrypt updates release plaintext before the finish
// has checked the tag: a caller must discard it when the finish fails.
void chacha20_poly1305_etm_encrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept;
void chacha20_poly1305_etm_decrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept;
void chacha20_poly1305_eam_encrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept;
void chacha20_poly1305_eam_decrypt_update(chacha20_poly1305_stream* st, const uint8_t* in,
                                          uint8_t* out, uint32_t len) noexcept;

// Finish: chacha20_poly1305_{etm,eam}_encrypt_finish writes the tag; the
// decrypt finish compares it in constant time and returns true on a match
// (false with EBADMSG otherwise). Both zero the cipher and authenticator
// state; start again before reuse.
void chacha20_poly1305_etm_encrypt_finish(chacha20_poly1305_stream* st, uint8_t tag[16]) noexcept;
void chacha20_poly1305_eam_encrypt_finish(chacha20_poly1305_stream* st, uint8_t tag[16]) noexcept;
[[nodiscard]] bool chacha20_poly1305_etm_decrypt_finish(chacha20_poly1305_stream* st,
                                                        const uint8_t tag[16]) noexcept;
[[nodiscard]] bool chacha20_poly1305_eam_decrypt_finish(chacha20_poly1305_stream* st,
                                                        const uint8_t tag[16]) noexcept;

// The descriptors: "ChaCha20-Poly1305-EAM", "ChaCha20-Poly1305-ETM" and the
// stream ciphers "ChaCha20-256-96", "ChaCha20-256-64", "ChaCha20-128-64".
extern const cipher_descriptor chacha20_poly1305_eam_descriptor;
extern const cipher_descriptor chacha20_poly1305_etm_descriptor;
extern const cipher_descriptor chacha20_256_96_descriptor;
extern const cipher_descriptor chacha20_256_64_descriptor;
extern const cipher_descriptor chacha20_128_64_descriptor;
