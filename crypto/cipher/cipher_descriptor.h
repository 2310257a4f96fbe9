// Static records that name a cipher, its sizes and its operations, so that a
// generic caller can allocate its context and drive it without knowing its
// type. Every record starts with the same head; `kind` says which of the
// four operation layouts follows (the other pointers are null). A caller
// provides context memory of at least context_size bytes aligned to
// context_align (and a state of state_size / state_align for streaming AEAD).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum cipher_kind : uint32_t {
    CIPHER_STREAM,  // stream ciphers and the stream-like modes (CTR, OFB, CFB)
    CIPHER_AEAD,
    CIPHER_CBC,
    CIPHER_BLOCK,  // the plain block cipher, used as ECB
};

// Stream ciphers: init sets the key and the start of the keystream; encrypt
// and decrypt run any lengths, in may equal out.
struct cipher_stream_ops {
    uint32_t context_size;
    uint32_t context_align;
    void (*setup)(void* ctx, const uint8_t* key, const uint8_t* nonce) noexcept;
    void (*encrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*decrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*wipe)(void* ctx) noexcept;
};

// CBC over whole 16-byte blocks (counts are blocks).
struct cipher_cbc_ops {
    uint32_t context_size;
    uint32_t context_align;
    void (*init_encrypt)(void* ctx, const uint8_t* key, const uint8_t* iv) noexcept;
    void (*init_decrypt)(void* ctx, const uint8_t* key, const uint8_t* iv) noexcept;
    void (*set_iv)(void* ctx, const uint8_t* iv) noexcept;
    void (*encrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t blocks) noexcept;
    void (*decrypt)(void* ctx, const uint8_t* in, uint8_t* out, uint32_t blocks) noexcept;
    void (*wipe)(void* ctx) noexcept;
};

// The block cipher: set_key prepares both directions, set_encrypt_key only
// encryption.
struct cipher_block_ops {
    uint32_t context_size;
    uint32_t context_align;
    void (*set_key)(void* ctx, const uint8_t* key) noexcept;
    void (*set_encrypt_key)(void* ctx, const uint8_t* key) noexcept;
    void (*encrypt_block)(const void* ctx, const uint8_t* in, uint8_t* out) noexcept;
    void (*decrypt_block)(const void* ctx, const uint8_t* in, uint8_t* out) noexcept;
    void (*encrypt_blocks)(const void* ctx, const uint8_t* in, uint8_t* out,
                           uint32_t blocks) noexcept;
    void (*decrypt_blocks)(const void* ctx, const uint8_t* in, uint8_t* out,
                           uint32_t blocks) noexcept;
    void (*wipe)(void* ctx) noexcept;
};

// AEAD operations. Seal writes len bytes of ciphertext and the tag at
// out + len; open takes the ciphertext followed by the tag (in_len bytes) and
// returns false, leaving no plaintext in out, when the tag does not match.
// The streaming state (state_size, state_align) runs start, updates and one
// finish of the same direction; start takes the key context made by
// set_key. A mode without streaming has state sizes 0 and null streaming
// operations.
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
    void (*start)(void* state, const void* ctx, const uint8_t* nonce, const uint8_t* aad,
                  uint32_t aad_len) noexcept;
    void (*encrypt_update)(void* state, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*decrypt_update)(void* state, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*encrypt_finish)(void* state, uint8_t* tag) noexcept;
    bool (*decrypt_finish)(void* state, const uint8_t* tag) noexcept;
};

// One cipher: name, null-terminated alias list (possibly just the null),
// key and nonce sizes (for block and CBC records the block size), then the
// operations of its kind.
struct cipher_descriptor {
    const char* name;
    const char* const* aliases;
    uint32_t key_bytes;
    uint32_t nonce_bytes;
    cipher_kind kind;
    const cipher_stream_ops* stream;
    const cipher_aead_ops* aead;
    const cipher_cbc_ops* cbc;
    const cipher_block_ops* block;
};
