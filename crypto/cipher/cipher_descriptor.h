// Static records that name a cipher and its operations, so that a generic
// layer can find them by name or alias. Two forms: stream ciphers and AEADs.
#pragma once

#include <stdint.h>

enum cipher_kind : uint32_t {
    CIPHER_STREAM,
    CIPHER_AEAD,
};

// Stream-cipher operations over a context of context_size bytes aligned to
// context_align. Encrypt and decrypt: out = in XOR keystream, in may equal out.
struct cipher_stream_ops {
    uint32_t context_size;
    uint32_t context_align;
    void (*setup)(void* ctx, const uint8_t* key, const uint8_t* nonce) noexcept;
    void (*encrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*decrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*wipe)(void* ctx) noexcept;
};

// AEAD operations. Seal writes len bytes of ciphertext and the tag at
// out + len; open takes the ciphertext followed by the tag (in_len bytes) and
// returns false, leaving no plaintext in out, when the tag does not match.
// The streaming state (state_size, state_align) runs start, updates and one
// finish of the same direction.
struct cipher_aead_ops {
    uint32_t tag_bytes;
    uint32_t key_context_size;
    uint32_t key_context_align;
    uint32_t state_size;
    uint32_t state_align;
    uint64_t max_message;  // bytes
    uint64_t max_aad;      // bytes
    void (*set_key)(void* ctx, const uint8_t* key) noexcept;
    void (*wipe)(void* ctx) noexcept;
    bool (*seal)(const uint8_t* key, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                 const uint8_t* in, uint32_t len, uint8_t* out) noexcept;
    bool (*open)(const uint8_t* key, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                 const uint8_t* in, uint32_t in_len, uint8_t* out) noexcept;
    bool (*seal_ctx)(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                     const uint8_t* in, uint32_t len, uint8_t* out) noexcept;
    bool (*open_ctx)(const void* ctx, const uint8_t* nonce, const uint8_t* aad, uint32_t aad_len,
                     const uint8_t* in, uint32_t in_len, uint8_t* out) noexcept;
    void (*start)(void* state, const uint8_t* key, const uint8_t* nonce, const uint8_t* aad,
                  uint32_t aad_len) noexcept;
    void (*encrypt_update)(void* state, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*decrypt_update)(void* state, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*encrypt_finish)(void* state, uint8_t* tag) noexcept;
    bool (*decrypt_finish)(void* state, const uint8_t* tag) noexcept;
};

// One cipher: name, null-terminated alias list, key and nonce sizes, then
// the operations of its form (the other pointer is null).
struct cipher_descriptor {
    const char* name;
    const char* const* aliases;
    uint32_t key_bytes;
    uint32_t nonce_bytes;
    cipher_kind kind;
    const cipher_stream_ops* stream;
    const cipher_aead_ops* aead;
};
