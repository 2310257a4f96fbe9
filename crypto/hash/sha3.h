// Keccak-f[1600] sponge, SHA3-224/256/384/512, SHAKE128/256 and the per-hash
// constructions over the four SHA-3 sizes (HMAC, MGF1, counter KDFs, HMAC KDF,
// HKDF, PBKDF2, scrypt, iterated scrypt+HKDF). Tiger and Whirlpool live in
// tiger.h and whirlpool.h.
//
// No function here checks its arguments or reports failure, except scrypt and
// the iterated KDF, which return 1 or 0 with errno set. A final does not wipe
// its context: a caller that keeps secrets in one clears it (the
// constructions wipe their own intermediates). A null pointer is allowed
// only with a length of 0. Outputs must not overlap inputs.
// Constant-time in keys and messages (no table lookups; only lengths leak).
// Names declared by macros (construction_decls.h): TARN_HASH_HMAC_DECLARE(P)
// declares P_hmac_init/update/final and P_hmac; TARN_HASH_KDF_DECLARE(P) the
// MGF1, counter KDFs, HMAC KDF, HKDF, PBKDF2, scrypt and iterated-KDF names
// (P_mgf1 ... P_iterated_scrypt_hkdf); TARN_HASH_KDF_NOPAD_DECLARE(P)
// P_kdf_counter_nopad.
#pragma once

#include "crypto/hash/construction_decls.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// The sponge state: lane A[x, y] of FIPS 202 at index x + 5y; read as 200
// bytes, byte i is byte i % 8 of lane i / 8 (least significant first).
// position counts the bytes absorbed into the current rate block. The rate and
// padding are fixed by the functions that drive the context, not stored; the
// record holds no pointers, so a copy by value is a complete snapshot.
struct keccak_context {
    uint64_t lanes[25];
    uint32_t position;
    uint8_t reserved[20];  // the registry reports 224 bytes per SHA-3 context
};
static_assert(sizeof(keccak_context) == 224);

// keccak_init: zeroes all 224 bytes of ctx. The init of every SHA-3 and SHAKE
// function.
void keccak_init(keccak_context* ctx) noexcept;

// keccak_f1600: applies Keccak-f[1600] to ctx->lanes; position is unchanged.
void keccak_f1600(keccak_context* ctx) noexcept;

// sha3_<n>_update: absorbs len bytes at the function's rate (144, 136, 104, 72).
// sha3_<n>_final: pads (domain byte 0x06) and writes the 28, 32, 48 or 64-byte
// digest. sha3_<n>_digest: the digest of one buffer.
// A context runs keccak_init, updates of one function, then that function's
// final once; the final does not clear it.
void sha3_224_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void sha3_224_final(uint8_t out[28], keccak_context* ctx) noexcept;
void sha3_224_digest(uint8_t out[28], const void* data, uint32_t len) noexcept;
void sha3_256_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void sha3_256_final(uint8_t out[32], keccak_context* ctx) noexcept;
void sha3_256_digest(uint8_t out[32], const void* data, uint32_t len) noexcept;
void sha3_384_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void sha3_384_final(uint8_t out[48], keccak_context* ctx) noexcept;
void sha3_384_digest(uint8_t out[48], const void* data, uint32_t len) noexcept;
void sha3_512_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void sha3_512_final(uint8_t out[64], keccak_context* ctx) noexcept;
void sha3_512_digest(uint8_t out[64], const void* data, uint32_t len) noexcept;

// shake128_update / shake256_update: absorb at rate 168 / 136.
// shake<n>_final: pads (domain byte 0x1f) and squeezes exactly outlen bytes
// (outlen 0 writes nothing). The output cannot be continued by a second call;
// a shorter output is a prefix of a longer one. shake<n>_digest: one buffer.
void shake128_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void shake128_final(uint8_t* out, uint32_t outlen, keccak_context* ctx) noexcept;
void shake128_digest(uint8_t* out, uint32_t outlen, const void* data, uint32_t len) noexcept;
void shake256_update(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void shake256_final(uint8_t* out, uint32_t outlen, keccak_context* ctx) noexcept;
void shake256_digest(uint8_t* out, uint32_t outlen, const void* data, uint32_t len) noexcept;

// HMAC over SHA-3 (RFC 2104 with the block size equal to the rate: 144, 136,
// 104, 72 bytes): the inner sponge, then the outer one. A copy by value
// snapshots a keyed MAC. MAC registry ids 7 to 10.
struct sha3_hmac_context {
    keccak_context inner;
    keccak_context outer;
};
typedef sha3_hmac_context sha3_224_hmac_context;
typedef sha3_hmac_context sha3_256_hmac_context;
typedef sha3_hmac_context sha3_384_hmac_context;
typedef sha3_hmac_context sha3_512_hmac_context;

// The construction set of construction_decls.h for each SHA-3 size (hLen 28, 32,
// 48, 64; B the rate).
TARN_HASH_HMAC_DECLARE(sha3_224, 28)
TARN_HASH_KDF_DECLARE(sha3_224)
TARN_HASH_KDF_NOPAD_DECLARE(sha3_224)
TARN_HASH_HMAC_DECLARE(sha3_256, 32)
TARN_HASH_KDF_DECLARE(sha3_256)
TARN_HASH_KDF_NOPAD_DECLARE(sha3_256)
TARN_HASH_HMAC_DECLARE(sha3_384, 48)
TARN_HASH_KDF_DECLARE(sha3_384)
TARN_HASH_KDF_NOPAD_DECLARE(sha3_384)
TARN_HASH_HMAC_DECLARE(sha3_512, 64)
TARN_HASH_KDF_DECLARE(sha3_512)
TARN_HASH_KDF_NOPAD_DECLARE(sha3_512)
