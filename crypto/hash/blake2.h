// BLAKE2b and BLAKE2s (RFC 7693): the two hash cores, every digest size plain,
// salted, personalised and keyed (BLAKE2's own MAC), HMAC over each size, and
// short digests returned as integers.
//
// No function here checks its arguments or reports failure. A null pointer is
// allowed only with a length of 0; a null salt or personalisation means none
// (the same as all zeros). Outputs must not overlap inputs or contexts.
// Contexts hold no pointers: a copy by value is an independent context in the
// same state. Nothing is wiped except the key block of the keyed inits; the
// owner of a context that held a key clears it.
#pragma once

#include <stdint.h>

// The BLAKE2b state. h is the chaining value (the digest after the final),
// t the 128-bit count of compressed bytes (t[0] low), f the finalisation
// flags, buf/buflen the bytes not yet compressed. The last block of a
// non-empty input is always held back in buf (buflen 1..128) for the final.
struct blake2b_context {
    uint8_t buf[128];
    uint64_t h[8];
    uint64_t t[2];
    uint64_t f[2];
    uint32_t buflen;
    uint8_t reserved[28];  // the registry reports 256 bytes per BLAKE2b context
};
static_assert(sizeof(blake2b_context) == 256);

// The BLAKE2s state: as BLAKE2b with 32-bit words, a 64-byte block and a
// 64-bit counter.
struct blake2s_context {
    uint8_t buf[64];
    uint32_t h[8];
    uint32_t t[2];
    uint32_t f[2];
    uint32_t buflen;
    uint8_t reserved[12];  // the registry reports 128 bytes per BLAKE2s context
};
static_assert(sizeof(blake2s_context) == 128);

// HMAC state of every size: the inner context first, so a pointer to the HMAC
// context is also one to its inner hash context.
struct blake2b_hmac_context {
    blake2b_context inner;
    blake2b_context outer;
};
struct blake2s_hmac_context {
    blake2s_context inner;
    blake2s_context outer;
};

// ---------------------------------------------------------------------------
// Cores
// ---------------------------------------------------------------------------

// blake2b_init_keyed: initialises ctx for an outlen-byte digest (1 to 64; a
// larger outlen counts as 64) with an optional key, 16-byte salt and
// 16-byte personalisation. A key longer than 64 bytes is replaced by its
// BLAKE2b-512 digest. A key is absorbed as one zero-padded 128-byte block,
// which stays buffered until data follows or the final runs.
void blake2b_init_keyed(blake2b_context* ctx, uint32_t outlen, const void* key, uint32_t keylen,
                        const uint8_t* salt, const uint8_t* personal) noexcept;

// blake2b_update: absorbs len bytes (0 changes nothing). The update of every
// BLAKE2b hash and BLAKE2b-MAC size.
void blake2b_update(blake2b_context* ctx, const void* data, uint32_t len) noexcept;

// blake2b_final: finishes ctx and writes the first outlen bytes of the chaining
// value (at most 64: a larger outlen writes 64 and leaves the rest of out
// alone). The context is dead afterwards (not reset, not wiped).
void blake2b_final(uint8_t* out, blake2b_context* ctx, uint32_t outlen) noexcept;

// blake2s_init_keyed, blake2s_init_keyed_personal: as blake2b_init_keyed for
// BLAKE2s (outlen 1 to 32; larger counts as 32), with an 8-byte salt and
// personalisation; a key longer than 32 bytes
// is replaced by its BLAKE2s-256 digest; the key block is 64 bytes.
void blake2s_init_keyed(blake2s_context* ctx, uint32_t outlen, const void* key, uint32_t keylen,
                        const uint8_t* salt) noexcept;
void blake2s_init_keyed_personal(blake2s_context* ctx, uint32_t outlen, const void* key,
                                 uint32_t keylen, const uint8_t* salt,
                                 const uint8_t* personal) noexcept;

// blake2s_update: absorbs len bytes. The update of every BLAKE2s hash and
// BLAKE2s-MAC size.
void blake2s_update(blake2s_context* ctx, const void* data, uint32_t len) noexcept;

// ---------------------------------------------------------------------------
// Per-size functions
// ---------------------------------------------------------------------------
//
// Every BLAKE2b size S in {128, 160, 192, 224, 256, 320, 384, 512} and every
// BLAKE2s size S in {128, 160, 192, 224, 256} has the functions below, shown
// for BLAKE2b-512; n = S / 8 is the digest size, out takes exactly n bytes.
// The digest length n is part of the parameter block, so BLAKE2b-256 is not a
// truncation of BLAKE2b-512. Salt and personalisation are 16 bytes for
// BLAKE2b, 8 for BLAKE2s.
//
// blake2b512_init(ctx): the unkeyed state (the BLAKE2s inits return ctx).
// blake2b512_final(out, ctx): writes the digest; also the final of the keyed MAC of the same size.
// blake2b512_digest(out, data, len): the one-shot digest.
// blake2b512_init_salt(ctx, salt), blake2b512_init_salt_personal(ctx, salt,
// personal) and the one-shot blake2b512_digest_salt(out, salt, data, len),
// blake2b512_digest_salt_personal(out, salt, personal, data, len).
//
// BLAKE2b-MAC (keyed BLAKE2b; keys over 64 bytes, 32 for BLAKE2s, are first
// hashed with BLAKE2b-512 / BLAKE2s-256; keylen 0 is the plain hash):
// blake2b512_mac_init(ctx, key, keylen), blake2b512_mac_init_salt(ctx, key,
// keylen, salt), blake2b512_mac_init_salt_personal(ctx, key, keylen, salt,
// personal), each followed by blake2b_update and blake2b512_final; the one-shot
// blake2b512_mac(out, key, keylen, data, len), blake2b512_mac_salt(out, key,
// keylen, salt, data, len), blake2b512_mac_salt_personal(out, key, keylen,
// salt, personal, data, len).
//
// HMAC (RFC 2104, block 128 bytes for BLAKE2b, 64 for BLAKE2s; a longer key is
// replaced by its digest of the same size S): blake2b512_hmac_init(ctx, key,
// keylen), blake2b512_hmac_update(ctx, data, len), blake2b512_hmac_final(out,
// ctx) and the one-shot blake2b512_hmac(out, key, keylen, data, len).
#define TARN_BLAKE2_SIZE_DECLS(F, S, SALT, INIT)                                                  \
    INIT F##S##_init(F##_context* ctx) noexcept;                                                  \
    void F##S##_final(uint8_t out[S / 8], F##_context* ctx) noexcept;                             \
    void F##S##_digest(uint8_t out[S / 8], const void* data, uint32_t len) noexcept;              \
    INIT F##S##_init_salt(F##_context* ctx, const uint8_t salt[SALT]) noexcept;                   \
    void F##S##_digest_salt(uint8_t out[S / 8], const uint8_t salt[SALT], const void* data,       \
                            uint32_t len) noexcept;                                               \
    INIT F##S##_init_salt_personal(F##_context* ctx, const uint8_t salt[SALT],                    \
                                   const uint8_t personal[SALT]) noexcept;                        \
    void F##S##_digest_salt_personal(uint8_t out[S / 8], const uint8_t salt[SALT],                \
                                     const uint8_t personal[SALT], const void* data,              \
                                     uint32_t len) noexcept;                                      \
    void F##S##_mac_init(F##_context* ctx, const void* key, uint32_t keylen) noexcept;            \
    void F##S##_mac(uint8_t out[S / 8], const void* key, uint32_t keylen, const void* data,       \
                    uint32_t len) noexcept;                                                       \
    void F##S##_mac_init_salt(F##_context* ctx, const void* key, uint32_t keylen,                 \
                              const uint8_t salt[SALT]) noexcept;                                 \
    void F##S##_mac_salt(uint8_t out[S / 8], const void* key, uint32_t keylen,                    \
                         const uint8_t salt[SALT], const void* data, uint32_t len) noexcept;      \
    void F##S##_mac_init_salt_personal(F##_context* ctx, const void* key, uint32_t keylen,        \
                                       const uint8_t salt[SALT],                                  \
                                       const uint8_t personal[SALT]) noexcept;                    \
    void F##S##_mac_salt_personal(uint8_t out[S / 8], const void* key, uint32_t keylen,           \
                                  const uint8_t salt[SALT], const uint8_t personal[SALT],         \
                                  const void* data, uint32_t len) noexcept;                       \
    void F##S##_hmac_init(F##_hmac_context* ctx, const void* key, uint32_t keylen) noexcept;      \
    void F##S##_hmac_update(F##_hmac_context* ctx, const void* data, uint32_t len) noexcept;      \
    void F##S##_hmac_final(uint8_t out[S / 8], F##_hmac_context* ctx) noexcept;                   \
    void F##S##_hmac(uint8_t out[S / 8], const void* key, uint32_t keylen, const void* data,      \
                     uint32_t len) noexcept;

TARN_BLAKE2_SIZE_DECLS(blake2b, 128, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 160, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 192, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 224, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 256, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 320, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 384, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2b, 512, 16, void)
TARN_BLAKE2_SIZE_DECLS(blake2s, 128, 8, blake2s_context*)
TARN_BLAKE2_SIZE_DECLS(blake2s, 160, 8, blake2s_context*)
TARN_BLAKE2_SIZE_DECLS(blake2s, 192, 8, blake2s_context*)
TARN_BLAKE2_SIZE_DECLS(blake2s, 224, 8, blake2s_context*)
TARN_BLAKE2_SIZE_DECLS(blake2s, 256, 8, blake2s_context*)
#undef TARN_BLAKE2_SIZE_DECLS

// ---------------------------------------------------------------------------
// Short digests as integers
// ---------------------------------------------------------------------------
//
// blake2b<W>_value (W = 8, 16, 32, 64) and blake2s<W>_value (W = 8, 16, 32):
// the one-shot BLAKE2 digest of W / 8 bytes (that length in the parameter
// block) read as a little-endian integer. Six forms per width:
//   <F>_value(data, len)                      <F>_mac_value(key, keylen, data, len)
//   <F>_value_salt(salt, data, len)           <F>_mac_value_salt(key, keylen, salt, data, len)
//   <F>_value_salt_personal(salt, personal, data, len)
//   <F>_mac_value_salt_personal(key, keylen, salt, personal, data, len)
// Keys, salts and personalisations as for the keyed inits of the core.
#define TARN_BLAKE2_VALUE_DECLS(F, T, SALT)                                                       \
    T F##_value(const void* data, uint32_t len) noexcept;                                         \
    T F##_value_salt(const uint8_t salt[SALT], const void* data, uint32_t len) noexcept;          \
    T F##_value_salt_personal(const uint8_t salt[SALT], const uint8_t personal[SALT],             \
                              const void* data, uint32_t len) noexcept;                           \
    T F##_mac_value(const void* key, uint32_t keylen, const void* data, uint32_t len) noexcept;   \
    T F##_mac_value_salt(const void* key, uint32_t keylen, const uint8_t salt[SALT],              \
                         const void* data, uint32_t len) noexcept;                                \
    T F##_mac_value_salt_personal(const void* key, uint32_t keylen, const uint8_t salt[SALT],     \
                                  const uint8_t personal[SALT], const void* data,                 \
                                  uint32_t len) noexcept;

TARN_BLAKE2_VALUE_DECLS(blake2b8, uint8_t, 16)
TARN_BLAKE2_VALUE_DECLS(blake2b16, uint16_t, 16)
TARN_BLAKE2_VALUE_DECLS(blake2b32, uint32_t, 16)
TARN_BLAKE2_VALUE_DECLS(blake2b64, uint64_t, 16)
TARN_BLAKE2_VALUE_DECLS(blake2s8, uint8_t, 8)
TARN_BLAKE2_VALUE_DECLS(blake2s16, uint16_t, 8)
TARN_BLAKE2_VALUE_DECLS(blake2s32, uint32_t, 8)
#undef TARN_BLAKE2_VALUE_DECLS
