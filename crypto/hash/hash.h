// Hash and MAC registry, and the MD5, RIPEMD-160, SHA-1, SHA-224/256 and
// SHA-384/512 modules with their keyed and key-derivation constructions
// (the construction set is described in constructions.h).
//
// Hash contexts are caller-owned plain records, copyable by value, that start
// on a 16-byte boundary. A final writes the digest and leaves the context padded: a new
// message needs a new init. A final does not wipe its context: callers that
// keep secrets in one clear it themselves. The keyed constructions wipe the
// intermediates they own (constructions.h).
// A null pointer is allowed only together with a length of 0.
#pragma once

#include "crypto/hash/constructions.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

// hash_id: a hash of the registry (HASH_*), -1 unknown.
typedef int32_t hash_id;
// mac_id: a MAC of the registry (MAC_*), -1 unknown. HMAC ids follow the hash
// ids 7-33 in the same order (mac = hash - 7).
typedef int32_t mac_id;

enum hash_id_value : int32_t {
    HASH_CRC16 = 0,
    HASH_CRC16_CCITT = 1,
    HASH_CRC16_DECT = 2,
    HASH_CRC32 = 3,
    HASH_CRC32C = 4,
    HASH_CRC32K = 5,
    HASH_CRC64_ECMA = 6,
    HASH_MD5 = 7,
    HASH_RIPEMD160 = 8,
    HASH_SHA1 = 9,
    HASH_SHA224 = 10,
    HASH_SHA256 = 11,
    HASH_SHA384 = 12,
    HASH_SHA512 = 13,
    HASH_SHA3_224 = 14,
    HASH_SHA3_256 = 15,
    HASH_SHA3_384 = 16,
    HASH_SHA3_512 = 17,
    HASH_TIGER = 18,
    HASH_TIGER2 = 19,
    HASH_WHIRLPOOL = 20,
    HASH_BLAKE2B_128 = 21,
    HASH_BLAKE2B_160 = 22,
    HASH_BLAKE2B_192 = 23,
    HASH_BLAKE2B_224 = 24,
    HASH_BLAKE2B_256 = 25,
    HASH_BLAKE2B_320 = 26,
    HASH_BLAKE2B_384 = 27,
    HASH_BLAKE2B_512 = 28,
    HASH_BLAKE2S_128 = 29,
    HASH_BLAKE2S_160 = 30,
    HASH_BLAKE2S_192 = 31,
    HASH_BLAKE2S_224 = 32,
    HASH_BLAKE2S_256 = 33,
};

enum mac_id_value : int32_t {
    MAC_HMAC_MD5 = 0,
    MAC_HMAC_RIPEMD160 = 1,
    MAC_HMAC_SHA1 = 2,
    MAC_HMAC_SHA224 = 3,
    MAC_HMAC_SHA256 = 4,
    MAC_HMAC_SHA384 = 5,
    MAC_HMAC_SHA512 = 6,
    MAC_HMAC_SHA3_224 = 7,
    MAC_HMAC_SHA3_256 = 8,
    MAC_HMAC_SHA3_384 = 9,
    MAC_HMAC_SHA3_512 = 10,
    MAC_HMAC_TIGER = 11,
    MAC_HMAC_TIGER2 = 12,
    MAC_HMAC_WHIRLPOOL = 13,
    MAC_HMAC_BLAKE2B_128 = 14,
    MAC_HMAC_BLAKE2B_160 = 15,
    MAC_HMAC_BLAKE2B_192 = 16,
    MAC_HMAC_BLAKE2B_224 = 17,
    MAC_HMAC_BLAKE2B_256 = 18,
    MAC_HMAC_BLAKE2B_320 = 19,
    MAC_HMAC_BLAKE2B_384 = 20,
    MAC_HMAC_BLAKE2B_512 = 21,
    MAC_HMAC_BLAKE2S_128 = 22,
    MAC_HMAC_BLAKE2S_160 = 23,
    MAC_HMAC_BLAKE2S_192 = 24,
    MAC_HMAC_BLAKE2S_224 = 25,
    MAC_HMAC_BLAKE2S_256 = 26,
    MAC_BLAKE2B_128 = 27,  // keyed BLAKE2b (BLAKE2b-MAC)
    MAC_BLAKE2B_160 = 28,
    MAC_BLAKE2B_192 = 29,
    MAC_BLAKE2B_224 = 30,
    MAC_BLAKE2B_256 = 31,
    MAC_BLAKE2B_320 = 32,
    MAC_BLAKE2B_384 = 33,
    MAC_BLAKE2B_512 = 34,
    MAC_BLAKE2S_128 = 35,  // keyed BLAKE2s (BLAKE2s-MAC)
    MAC_BLAKE2S_160 = 36,
    MAC_BLAKE2S_192 = 37,
    MAC_BLAKE2S_224 = 38,
    MAC_BLAKE2S_256 = 39,
};

// The HMAC of a hash id from 7 on.
constexpr mac_id mac_id_of_hmac(hash_id id) noexcept { return id - HASH_MD5; }

enum : int32_t {
    HASH_ID_COUNT = 34,
    MAC_ID_COUNT = 40,
    HASH_CONTEXT_MAX = 256,  // no hash context is larger
    MAC_CONTEXT_MAX = 512,   // no MAC context is larger
    HASH_DIGEST_MAX = 64,    // no digest or MAC is longer
};

// One row of the hash registry. Contexts start on a 16-byte boundary.
struct hash_ops {
    void (*init)(void* ctx) noexcept;
    void (*update)(void* ctx, const void* data, uint32_t len) noexcept;
    void (*final)(uint8_t* out, void* ctx) noexcept;
    void (*digest)(uint8_t* out, const void* data, uint32_t len) noexcept;
};

// One row of the MAC registry.
struct mac_ops {
    void (*init)(void* ctx, const void* key, uint32_t keylen) noexcept;
    void (*update)(void* ctx, const void* data, uint32_t len) noexcept;
    void (*final)(uint8_t* out, void* ctx) noexcept;
    void (*mac)(uint8_t* out, const void* key, uint32_t keylen, const void* data,
                uint32_t len) noexcept;
};

// MGF1 of RFC 8017 over one hash.
typedef void hash_mgf1_fn(uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept;

// The tables, indexed by id.
extern const hash_ops hash_ops_table[HASH_ID_COUNT];
extern const int32_t hash_context_sizes[HASH_ID_COUNT];
extern const int32_t hash_digest_sizes[HASH_ID_COUNT];
extern const char* const hash_names[HASH_ID_COUNT];
extern hash_mgf1_fn* const hash_mgf1_table[HASH_ID_COUNT];  // null for ids 0-6
extern const mac_ops mac_ops_table[MAC_ID_COUNT];
extern const int32_t mac_context_sizes[MAC_ID_COUNT];
extern const int32_t mac_sizes[MAC_ID_COUNT];
extern const char* const mac_names[MAC_ID_COUNT];

// A heap-held hash or MAC context that remembers its id.
struct hash_object;
struct mac_object;

// The id-indexed functions below take a valid id; they do not check it.

// hash_get_ops: copies row id to *out; returns out.
hash_ops* hash_get_ops(hash_ops* out, hash_id id) noexcept;
// hash_digest_size: the digest size of id in bytes.
int32_t hash_digest_size(hash_id id) noexcept;
// hash_context_alloc: an uninitialised heap block of the context size of id
// (16-byte aligned), released with free; null on failure (ENOMEM).
[[nodiscard]] void* hash_context_alloc(hash_id id) noexcept;
// hash_digest: the one-shot digest of id over data into out.
void hash_digest(hash_id id, uint8_t* out, const void* data, uint32_t len) noexcept;
// hash_object_new: a heap object holding an initialised context of id; null on
// failure (ENOMEM). Released with hash_object_free, which does not wipe it.
[[nodiscard]] hash_object* hash_object_new(hash_id id) noexcept;
// hash_object_reset: initialises the object's context again.
void hash_object_reset(hash_object* obj) noexcept;
// hash_object_update: absorbs len bytes.
void hash_object_update(hash_object* obj, const void* data, uint32_t len) noexcept;
// hash_object_final: writes the digest; the context stays padded until a reset.
void hash_object_final(uint8_t* out, hash_object* obj) noexcept;
// hash_object_free: releases obj (null allowed).
void hash_object_free(hash_object* obj) noexcept;
// hash_context_of: the context inside obj, for use with the row's functions.
void* hash_object_context(hash_object* obj) noexcept;

// mac_get_ops: copies row id to *out; returns out.
mac_ops* mac_get_ops(mac_ops* out, mac_id id) noexcept;
// mac_size: the MAC size of id in bytes.
int32_t mac_size(mac_id id) noexcept;
// mac_context_size: the context size of id in bytes.
int32_t mac_context_size(mac_id id) noexcept;
// mac_context_alloc: an uninitialised heap block of the context size of id
// (16-byte aligned), released with free; null on failure (ENOMEM).
[[nodiscard]] void* mac_context_alloc(mac_id id) noexcept;
// mac_compute: the one-shot MAC of id with key over data into out.
void mac_compute(mac_id id, uint8_t* out, const void* key, uint32_t keylen, const void* data,
                 uint32_t len) noexcept;
// mac_object_new: a heap object holding a context of id keyed with key; null on
// failure (ENOMEM). Released with mac_object_free, which does not wipe it.
[[nodiscard]] mac_object* mac_object_new(mac_id id, const void* key, uint32_t keylen) noexcept;
// mac_object_reset: keys the object's context again.
void mac_object_reset(mac_object* obj, const void* key, uint32_t keylen) noexcept;
// mac_object_update: absorbs len bytes.
void mac_object_update(mac_object* obj, const void* data, uint32_t len) noexcept;
// mac_object_final: writes the MAC; the context stays padded until a reset.
void mac_object_final(uint8_t* out, mac_object* obj) noexcept;
// mac_object_free: releases obj (null allowed).
void mac_object_free(mac_object* obj) noexcept;
// mac_object_context: the context inside obj.
void* mac_object_context(mac_object* obj) noexcept;

// hash_name, mac_name: the display name of id ("SHA-256", "HMAC-SHA-256");
// null for ids outside the table, negative ids included.
const char* hash_name(hash_id id) noexcept;
const char* mac_name(mac_id id) noexcept;
// hash_id_from_name: the id for a display name or alias, or -1. Letters and
// digits are kept lower-cased, everything else skipped, except a '-' right
// after "sha" and a digit ("sha2-256", "sha3-256"); more than 15 kept
// characters give -1. "SHA-256", "sha2-256" and "SHA2-256" give 11. The
// "keccak224".."keccak512" aliases name FIPS 202 SHA-3 (domain byte 0x06),
// not the original Keccak padding.
hash_id hash_id_from_name(const char* name) noexcept;
// mac_id_from_name: the same with every non-alphanumeric byte skipped:
// "HMAC-SHA-256" and "hmac_sha256" give 4; every display name gives its id.
mac_id mac_id_from_name(const char* name) noexcept;
// hash_mgf1: MGF1 of id into outlen bytes; does nothing for the CRC ids 0-6.
void hash_mgf1(hash_id id, uint8_t* out, uint32_t outlen, const void* seed,
               uint32_t seedlen) noexcept;

// ---------------------------------------------------------------------------
// SHA-224 and SHA-256 (FIPS 180-4)
// ---------------------------------------------------------------------------

// count is the number of message bytes absorbed; count mod 64 wait in buffer.
struct alignas(16) sha256_context {
    uint8_t buffer[64];
    uint32_t state[8];
    uint64_t count;
};
typedef sha256_context sha224_context;
struct sha256_hmac_context {
    sha256_context inner;
    sha256_context outer;
};
typedef sha256_hmac_context sha224_hmac_context;

// sha256_init, sha224_init: the initial state, count 0; return ctx.
sha256_context* sha256_init(sha256_context* ctx) noexcept;
sha256_context* sha224_init(sha256_context* ctx) noexcept;
// sha256_update: absorbs len bytes; the update of SHA-224 and SHA-256.
void sha256_update(sha256_context* ctx, const void* data, uint32_t len) noexcept;
// sha256_update_lenN: sha256_update with a fixed length of N bytes.
void sha256_update_len4(sha256_context* ctx, const void* data) noexcept;
void sha256_update_len8(sha256_context* ctx, const void* data) noexcept;
void sha256_update_len28(sha256_context* ctx, const void* data) noexcept;
void sha256_update_len32(sha256_context* ctx, const void* data) noexcept;
void sha256_update_len64(sha256_context* ctx, const void* data) noexcept;
// sha256_final, sha224_final: write the 32 or 28-byte digest.
void sha256_final(uint8_t out[32], sha256_context* ctx) noexcept;
void sha224_final(uint8_t out[28], sha256_context* ctx) noexcept;
// sha256_digest, sha224_digest: one-shot digest of data.
void sha256_digest(uint8_t out[32], const void* data, uint32_t len) noexcept;
void sha224_digest(uint8_t out[28], const void* data, uint32_t len) noexcept;
// sha256_compress: the block function (dispatched) over nblocks 64-byte blocks;
// nblocks 0 does nothing.
void sha256_compress(uint32_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;

TARN_HASH_HMAC_DECLARE(sha224, 28)
TARN_HASH_KDF_DECLARE(sha224)
TARN_HASH_KDF_NOPAD_DECLARE(sha224)
TARN_HASH_HMAC_DECLARE(sha256, 32)
TARN_HASH_KDF_DECLARE(sha256)
TARN_HASH_KDF_NOPAD_DECLARE(sha256)

// ---------------------------------------------------------------------------
// SHA-384 and SHA-512 (FIPS 180-4)
// ---------------------------------------------------------------------------

// The byte count is one 128-bit number (count_hi, count_lo).
struct alignas(16) sha512_context {
    uint8_t buffer[128];
    uint64_t state[8];
    uint64_t count_lo;
    uint64_t count_hi;
};
typedef sha512_context sha384_context;
struct sha512_hmac_context {
    sha512_context inner;
    sha512_context outer;
};
typedef sha512_hmac_context sha384_hmac_context;

// sha512_init, sha384_init: the initial words, counts 0; return ctx.
sha512_context* sha512_init(sha512_context* ctx) noexcept;
sha512_context* sha384_init(sha512_context* ctx) noexcept;
// sha512_update: absorbs len bytes; the update of SHA-384 and SHA-512.
void sha512_update(sha512_context* ctx, const void* data, uint32_t len) noexcept;
// sha512_update_lenN: sha512_update with a fixed length of N bytes.
void sha512_update_len4(sha512_context* ctx, const void* data) noexcept;
void sha512_update_len8(sha512_context* ctx, const void* data) noexcept;
void sha512_update_len48(sha512_context* ctx, const void* data) noexcept;
void sha512_update_len64(sha512_context* ctx, const void* data) noexcept;
void sha512_update_len128(sha512_context* ctx, const void* data) noexcept;
// sha512_final, sha384_final: write the 64 or 48-byte digest.
void sha512_final(uint8_t out[64], sha512_context* ctx) noexcept;
void sha384_final(uint8_t out[48], sha512_context* ctx) noexcept;
// sha512_digest, sha384_digest: one-shot digest of data.
void sha512_digest(uint8_t out[64], const void* data, uint32_t len) noexcept;
void sha384_digest(uint8_t out[48], const void* data, uint32_t len) noexcept;
// sha512_compress: the block function (dispatched) over nblocks 128-byte
// blocks; nblocks 0 does nothing.
void sha512_compress(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;

TARN_HASH_HMAC_DECLARE(sha384, 48)
TARN_HASH_KDF_DECLARE(sha384)
TARN_HASH_HMAC_DECLARE(sha512, 64)
TARN_HASH_KDF_DECLARE(sha512)

// ---------------------------------------------------------------------------
// SHA-1 (FIPS 180-4)
// ---------------------------------------------------------------------------

struct alignas(16) sha1_context {
    uint8_t buffer[64];
    uint32_t state[5];
    uint64_t count;
};
struct sha1_hmac_context {
    sha1_context inner;
    sha1_context outer;
};

// sha1_init: the initial state, count 0; returns ctx.
sha1_context* sha1_init(sha1_context* ctx) noexcept;
// sha1_update: absorbs len bytes; sha1_update_len4/20 with a fixed length.
void sha1_update(sha1_context* ctx, const void* data, uint32_t len) noexcept;
void sha1_update_len4(sha1_context* ctx, const void* data) noexcept;
void sha1_update_len20(sha1_context* ctx, const void* data) noexcept;
// sha1_final: writes the 20-byte digest.
void sha1_final(uint8_t out[20], sha1_context* ctx) noexcept;
// sha1_digest: one-shot digest of data.
void sha1_digest(uint8_t out[20], const void* data, uint32_t len) noexcept;
// sha1_compress: the block function (dispatched); nblocks 0 does nothing.
void sha1_compress(uint32_t state[5], const uint8_t* blocks, uint32_t nblocks) noexcept;

TARN_HASH_HMAC_DECLARE(sha1, 20)
TARN_HASH_KDF_DECLARE(sha1)
TARN_HASH_KDF_NOPAD_DECLARE(sha1)

// ---------------------------------------------------------------------------
// MD5 (RFC 1321)
// ---------------------------------------------------------------------------

struct alignas(16) md5_context {
    uint8_t buffer[64];
    uint32_t state[4];
    uint64_t count;
};
struct md5_hmac_context {
    md5_context inner;
    md5_context outer;
};

// md5_init: the initial state, count 0; returns ctx.
md5_context* md5_init(md5_context* ctx) noexcept;
// md5_update: absorbs len bytes; md5_update_len4/16 with a fixed length.
void md5_update(md5_context* ctx, const void* data, uint32_t len) noexcept;
void md5_update_len4(md5_context* ctx, const void* data) noexcept;
void md5_update_len16(md5_context* ctx, const void* data) noexcept;
// md5_final: writes the 16-byte digest.
void md5_final(uint8_t out[16], md5_context* ctx) noexcept;
// md5_digest: one-shot digest of data.
void md5_digest(uint8_t out[16], const void* data, uint32_t len) noexcept;
// md5_compress: the block function over nblocks 64-byte blocks; 0 does nothing.
void md5_compress(uint32_t state[4], const uint8_t* blocks, uint32_t nblocks) noexcept;

// The global facility: one process-wide MD5 context without a lock. Only one
// caller at a time may run a message through it, from init to final.
// md5_global_init: starts a message. md5_global_update: absorbs len bytes.
// md5_global_final: writes the digest; the context stays padded.
// md5_global_digest: init, update, final in a row.
// md5_global_compress: the block function on the global state (0 does nothing).
void md5_global_init() noexcept;
void md5_global_update(const void* data, uint32_t len) noexcept;
void md5_global_final(uint8_t out[16]) noexcept;
void md5_global_digest(uint8_t out[16], const void* data, uint32_t len) noexcept;
void md5_global_compress(const uint8_t* blocks, uint32_t nblocks) noexcept;

TARN_HASH_HMAC_DECLARE(md5, 16)
TARN_HASH_KDF_DECLARE(md5)
TARN_HASH_KDF_NOPAD_DECLARE(md5)

// ---------------------------------------------------------------------------
// RIPEMD-160
// ---------------------------------------------------------------------------

struct alignas(16) ripemd160_context {
    uint8_t buffer[64];
    uint32_t state[5];
    uint64_t count;
};
struct ripemd160_hmac_context {
    ripemd160_context inner;
    ripemd160_context outer;
};

// ripemd160_init: the initial state, count 0; returns ctx.
ripemd160_context* ripemd160_init(ripemd160_context* ctx) noexcept;
// ripemd160_update: absorbs len bytes; _len4/_len20 with a fixed length.
void ripemd160_update(ripemd160_context* ctx, const void* data, uint32_t len) noexcept;
void ripemd160_update_len4(ripemd160_context* ctx, const void* data) noexcept;
void ripemd160_update_len20(ripemd160_context* ctx, const void* data) noexcept;
// ripemd160_final: writes the 20-byte digest.
void ripemd160_final(uint8_t out[20], ripemd160_context* ctx) noexcept;
// ripemd160_digest: one-shot digest of data.
void ripemd160_digest(uint8_t out[20], const void* data, uint32_t len) noexcept;
// ripemd160_compress: the block function; nblocks 0 does nothing.
void ripemd160_compress(uint32_t state[5], const uint8_t* blocks, uint32_t nblocks) noexcept;

TARN_HASH_HMAC_DECLARE(ripemd160, 20)
TARN_HASH_KDF_DECLARE(ripemd160)
TARN_HASH_KDF_NOPAD_DECLARE(ripemd160)
