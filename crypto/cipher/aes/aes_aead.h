// Authenticated encryption with AES: GCM (NIST SP 800-38D, 96-bit nonces;
// 16-, 12- and 8-byte tags), CCM (SP 800-38C / RFC 3610, 11- or 12-byte
// nonces, 8- or 16-byte tags), CWC (11-byte nonce, 16-byte tag, hash modulo
// 2^127 - 1) and AES-CTR with Poly1305 (ETM authenticates the ciphertext,
// EAM the plaintext; 12-byte nonce, 16-byte tag). Constant-time in the key,
// the plaintext and the tags: only lengths, nonces, AAD and the verdict of a
// tag check are public.
//
// Common rules. A key must never seal two messages under one nonce. Seal
// writes the ciphertext to out followed by the tag; open takes the
// ciphertext followed by the tag. Byte counts are 32-bit; in may equal out,
// other overlaps are not supported. Seal and open return true on success.
// Open fails with false and writes nothing when in_len is below the tag
// length (EINVAL); on a tag mismatch it returns false with EBADMSG after
// zeroing the in_len - tag bytes of out, so no unauthenticated plaintext is
// left there. The raw-key one-shots build their key context on the stack
// and wipe it on every path.
//
// Streaming decryption hands out plaintext before its finish has checked
// the tag: the caller must discard it when the finish returns false. A
// streamed message that would pass the mode's message limit is refused: the
// update does nothing and sets EMSGSIZE, and the finish then writes an
// all-zero tag (encrypting) or returns false (decrypting), with EMSGSIZE.
#pragma once

#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/ghash.h"
#include "crypto/cipher/cipher_descriptor.h"
#include "crypto/cipher/poly1305.h"

#include <stddef.h>
#include <stdint.h>

// ---- GCM -------------------------------------------------------------------
// Limits: 2^36 - 32 message bytes (2^32 - 2 blocks), 2^32 - 1 AAD bytes.

// The key context: read-only after set-up, shareable between threads.
struct alignas(32) aes_gcm_key {
    aes_key_schedule schedule;
    ghash_key ghash;
};

// One streamed message. p = message_length mod 16: while p is not 0 a
// partial block is open, `keystream` is its keystream block (its last
// keystream_left bytes unused) and `pending` holds its p ciphertext bytes
// followed by zeros. `counter` names the next keystream block; `tag_mask` is
// E(J0).
struct aes_gcm_state {
    const aes_gcm_key* gcm_key;
    ghash_state ghash;
    aes_counter_block counter;
    uint8_t keystream[16];
    uint8_t tag_mask[16];
    uint8_t pending[16];
    uint32_t keystream_left;
    uint32_t aad_length;
    uint64_t message_length;
};

// aesNNN_gcm_set_key: the schedule and the GHASH table of H = E(0^128).
// aes_gcm_wipe: zeroes both.
void aes128_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[16]) noexcept;
void aes192_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[24]) noexcept;
void aes256_gcm_set_key(aes_gcm_key* ctx, const uint8_t key[32]) noexcept;
void aes_gcm_wipe(aes_gcm_key* ctx) noexcept;

// aes_gcm_start: begins a message under ctx (which must outlive the state)
// and a 12-byte nonce, hashing the AAD. Updates take any lengths, in one
// direction per message. The finish makes the tag and clears the state's
// secrets; start again before reuse.
void aes_gcm_start(aes_gcm_state* st, const aes_gcm_key* ctx, const uint8_t nonce[12],
                   const uint8_t* aad, uint32_t aad_len) noexcept;
void aes_gcm_encrypt_update(aes_gcm_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept;
void aes_gcm_decrypt_update(aes_gcm_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept;
// aes_gcm_tag: the full 16-byte tag; every finish goes through it.
void aes_gcm_tag(aes_gcm_state* st, uint8_t tag[16]) noexcept;
// Encrypting finishes: the tag, or its first 12 bytes, or (aes_gcm_finish_tag)
// its first len bytes (len above 16 is taken as 16). Shorter tags are
// prefixes of the 16-byte tag.
void aes_gcm_96_128_encrypt_finish(aes_gcm_state* st, uint8_t tag[16]) noexcept;
void aes_gcm_96_96_encrypt_finish(aes_gcm_state* st, uint8_t tag[12]) noexcept;
void aes_gcm_finish_tag(aes_gcm_state* st, uint8_t* out, uint32_t len) noexcept;
// Decrypting finishes: true when the tag's first 16 / 12 / len bytes equal
// expected, compared in constant time (EBADMSG otherwise).
// aes_gcm_verify_tag compares exactly len bytes, 1 to 16; any other len is
// refused with false and EINVAL (the state is finished all the same).
[[nodiscard]] bool aes_gcm_96_128_decrypt_finish(aes_gcm_state* st,
                                                 const uint8_t expected[16]) noexcept;
[[nodiscard]] bool aes_gcm_96_96_decrypt_finish(aes_gcm_state* st,
                                                const uint8_t expected[12]) noexcept;
[[nodiscard]] bool aes_gcm_verify_tag(aes_gcm_state* st, const uint8_t* expected,
                                      uint32_t len) noexcept;

// Seal and open with a prepared key context, tags of 16, 12 and 8 bytes.
#define AES_GCM_CTX_PAIR(tag)                                                                      \
    bool aes_gcm_96_##tag##_seal_ctx(const aes_gcm_key* ctx, const uint8_t nonce[12],              \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t len, uint8_t* out) noexcept;                         \
    [[nodiscard]] bool aes_gcm_96_##tag##_open_ctx(const aes_gcm_key* ctx, const uint8_t nonce[12], \
                                                   const uint8_t* aad, uint32_t aad_len,           \
                                                   const uint8_t* in, uint32_t in_len,             \
                                                   uint8_t* out) noexcept;
AES_GCM_CTX_PAIR(128)
AES_GCM_CTX_PAIR(96)
AES_GCM_CTX_PAIR(64)
#undef AES_GCM_CTX_PAIR

// One-shots with a raw key: aesNNN_gcm_96_TTT_seal / _open for key sizes
// 128, 192, 256 and tags of 128, 96, 64 bits.
#define AES_RAW_PAIR(prefix, keybytes)                                                             \
    bool prefix##_seal(const uint8_t key[keybytes], const uint8_t* nonce, const uint8_t* aad,      \
                       uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out) noexcept;  \
    [[nodiscard]] bool prefix##_open(const uint8_t key[keybytes], const uint8_t* nonce,            \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t in_len, uint8_t* out) noexcept;
#define AES_RAW_PAIRS_BY_KEY(name)                                                                 \
    AES_RAW_PAIR(aes128_##name, 16) AES_RAW_PAIR(aes192_##name, 24) AES_RAW_PAIR(aes256_##name, 32)
AES_RAW_PAIRS_BY_KEY(gcm_96_128)
AES_RAW_PAIRS_BY_KEY(gcm_96_96)
AES_RAW_PAIRS_BY_KEY(gcm_96_64)

// ---- CCM -------------------------------------------------------------------
// The context is the encryption schedule. CCM-88-xx: 11-byte nonce, any
// 32-bit message length. CCM-96-xx: 12-byte nonce, messages of at most
// 2^24 - 1 bytes. AAD of at most 0xFEFF bytes. Seal and open refuse longer
// inputs with false and EMSGSIZE before writing. No streaming form.
void aes128_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[16]) noexcept;
void aes192_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[24]) noexcept;
void aes256_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[32]) noexcept;
void aes_ccm_wipe(aes_key_schedule* ctx) noexcept;

#define AES_CCM_CTX_PAIR(name)                                                                     \
    [[nodiscard]] bool aes_##name##_seal_ctx(const aes_key_schedule* ctx, const uint8_t* nonce,    \
                                             const uint8_t* aad, uint32_t aad_len,                 \
                                             const uint8_t* in, uint32_t len,                      \
                                             uint8_t* out) noexcept;                               \
    [[nodiscard]] bool aes_##name##_open_ctx(const aes_key_schedule* ctx, const uint8_t* nonce,    \
                                             const uint8_t* aad, uint32_t aad_len,                 \
                                             const uint8_t* in, uint32_t in_len,                   \
                                             uint8_t* out) noexcept;
AES_CCM_CTX_PAIR(ccm_88_64)
AES_CCM_CTX_PAIR(ccm_88_128)
AES_CCM_CTX_PAIR(ccm_96_64)
AES_CCM_CTX_PAIR(ccm_96_128)
#undef AES_CCM_CTX_PAIR
AES_RAW_PAIRS_BY_KEY(ccm_88_64)
AES_RAW_PAIRS_BY_KEY(ccm_88_128)
AES_RAW_PAIRS_BY_KEY(ccm_96_64)
AES_RAW_PAIRS_BY_KEY(ccm_96_128)

// ---- CWC -------------------------------------------------------------------
// Counter mode (block 0x80 || nonce || BE32(i), message from i = 1) and a
// hash of the AAD and the ciphertext in 12-byte blocks modulo p = 2^127 - 1
// under Z = E(0xC0 || 0^120) mod 2^127; the tag is E(hash + lengths) XOR
// E(block 0). Limits: 2^36 - 16 message bytes, 2^32 - 1 AAD bytes.

// Numbers modulo p: two native 64-bit halves, low first, partly reduced.
struct alignas(32) aes_cwc_key {
    aes_key_schedule schedule;
    uint64_t powers[8][2];  // Z^1 .. Z^8
};

struct aes_cwc_state {
    const aes_cwc_key* cwc_key;
    uint64_t hash[2];
    aes_counter_block counter;
    uint8_t keystream[16];
    uint8_t pending[12];      // ciphertext of an incomplete hash block
    uint32_t keystream_left;  // unused bytes at the end of keystream
    uint32_t pending_length;
    uint64_t aad_length;
    uint64_t message_length;
};

void aes128_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[16]) noexcept;
void aes192_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[24]) noexcept;
void aes256_cwc_set_key(aes_cwc_key* ctx, const uint8_t key[32]) noexcept;
// aes_cwc_wipe: zeroes the round keys and the powers.
void aes_cwc_wipe(aes_cwc_key* ctx) noexcept;
bool aes_cwc_seal_ctx(const aes_cwc_key* ctx, const uint8_t nonce[11], const uint8_t* aad,
                      uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out) noexcept;
[[nodiscard]] bool aes_cwc_open_ctx(const aes_cwc_key* ctx, const uint8_t nonce[11],
                                    const uint8_t* aad, uint32_t aad_len, const uint8_t* in,
                                    uint32_t in_len, uint8_t* out) noexcept;
AES_RAW_PAIRS_BY_KEY(cwc)

// Streaming, as for GCM. aes_cwc_mac_finish writes the 16-byte tag and
// clears the state's secrets; the finishes go through it.
void aes_cwc_start(aes_cwc_state* st, const aes_cwc_key* ctx, const uint8_t nonce[11],
                   const uint8_t* aad, uint32_t aad_len) noexcept;
void aes_cwc_encrypt_update(aes_cwc_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept;
void aes_cwc_decrypt_update(aes_cwc_state* st, const uint8_t* in, uint8_t* out,
                            uint32_t len) noexcept;
void aes_cwc_mac_finish(aes_cwc_state* st, uint8_t out[16]) noexcept;
void aes_cwc_encrypt_finish(aes_cwc_state* st, uint8_t tag[16]) noexcept;
[[nodiscard]] bool aes_cwc_decrypt_finish(aes_cwc_state* st, const uint8_t tag[16]) noexcept;
// aes_cwc_finish_tag: the first len bytes of the tag (len above 16 is taken
// as 16). aes_cwc_verify_tag: true when the tag's first len bytes equal
// expected (constant time, EBADMSG otherwise); len 0 or above 16 is refused
// with false and EINVAL. Both finish the state.
void aes_cwc_finish_tag(aes_cwc_state* st, uint8_t* out, uint32_t len) noexcept;
[[nodiscard]] bool aes_cwc_verify_tag(aes_cwc_state* st, const uint8_t* expected,
                                      uint32_t len) noexcept;

// ---- AES with Poly1305 -------------------------------------------------------
// Counter blocks nonce || BE32(i): blocks 0 and 1 key Poly1305, the message
// starts at 2. Poly1305 reads the AAD and the ciphertext (ETM) or plaintext
// (EAM), each padded to 16 bytes, then both lengths as LE64. The context is
// the encryption schedule. Limits: 2^36 - 32 message bytes, 2^32 - 1 AAD.

struct aes_poly1305_state {
    const aes_key_schedule* key_schedule;
    poly1305_state mac;
    uint64_t aad_length;
    uint64_t message_length;
    aes_counter_block counter;
    uint8_t keystream[16];
    uint32_t keystream_left;
};

void aes128_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[16]) noexcept;
void aes192_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[24]) noexcept;
void aes256_poly1305_set_key(aes_key_schedule* ctx, const uint8_t key[32]) noexcept;
void aes_poly1305_wipe(aes_key_schedule* ctx) noexcept;

#define AES_POLY1305_FORMS(v)                                                                      \
    bool aes_poly1305_##v##_seal_ctx(const aes_key_schedule* ctx, const uint8_t nonce[12],         \
                                     const uint8_t* aad, uint32_t aad_len, const uint8_t* in,      \
                                     uint32_t len, uint8_t* out) noexcept;                         \
    [[nodiscard]] bool aes_poly1305_##v##_open_ctx(const aes_key_schedule* ctx,                    \
                                                   const uint8_t nonce[12], const uint8_t* aad,    \
                                                   uint32_t aad_len, const uint8_t* in,            \
                                                   uint32_t in_len, uint8_t* out) noexcept;        \
    void aes_poly1305_##v##_start(aes_poly1305_state* st, const aes_key_schedule* ctx,             \
                                  const uint8_t nonce[12], const uint8_t* aad,                     \
                                  uint32_t aad_len) noexcept;                                      \
    void aes_poly1305_##v##_encrypt_update(aes_poly1305_state* st, const uint8_t* in,              \
                                           uint8_t* out, uint32_t len) noexcept;                   \
    void aes_poly1305_##v##_decrypt_update(aes_poly1305_state* st, const uint8_t* in,              \
                                           uint8_t* out, uint32_t len) noexcept;                   \
    void aes_poly1305_##v##_encrypt_finish(aes_poly1305_state* st, uint8_t tag[16]) noexcept;      \
    [[nodiscard]] bool aes_poly1305_##v##_decrypt_finish(aes_poly1305_state* st,                   \
                                                         const uint8_t tag[16]) noexcept;
AES_POLY1305_FORMS(etm)
AES_POLY1305_FORMS(eam)
#undef AES_POLY1305_FORMS
AES_RAW_PAIRS_BY_KEY(poly1305_etm)
AES_RAW_PAIRS_BY_KEY(poly1305_eam)

// ---- Cipher descriptors ----------------------------------------------------
// The sixteen records of each key size ("Rijndael-128-GCM-96-128", alias
// "AES-128-GCM-96-128" and "AES-128-GCM", ...; "Rijndael-128" is the block
// cipher), and all 48 in one list, key size by key size in that order.
#define AES_DECLARE_DESCRIPTORS(bits)                                                              \
    extern const cipher_descriptor aes##bits##_poly1305_etm_descriptor,                            \
        aes##bits##_poly1305_eam_descriptor, aes##bits##_gcm_96_128_descriptor,                    \
        aes##bits##_gcm_96_96_descriptor, aes##bits##_cwc_descriptor,                              \
        aes##bits##_ccm_96_128_descriptor, aes##bits##_ccm_96_64_descriptor,                       \
        aes##bits##_ccm_88_128_descriptor, aes##bits##_ccm_88_64_descriptor,                       \
        aes##bits##_ctr_128_descriptor, aes##bits##_ctr_96_descriptor,                             \
        aes##bits##_ctr_64_descriptor, aes##bits##_ofb_descriptor, aes##bits##_cfb_descriptor,     \
        aes##bits##_cbc_descriptor, aes##bits##_descriptor;
AES_DECLARE_DESCRIPTORS(128)
AES_DECLARE_DESCRIPTORS(192)
AES_DECLARE_DESCRIPTORS(256)
#undef AES_DECLARE_DESCRIPTORS
extern const cipher_descriptor* const aes_descriptors[48];

#undef AES_RAW_PAIRS_BY_KEY
#undef AES_RAW_PAIR
