// Whirlpool (ISO/IEC 10118-3, 512-bit digests, 64-byte blocks) and its
// constructions. Nothing checks its arguments or reports failure except
// scrypt and the iterated KDF. A final does not wipe its context; the
// constructions wipe their own intermediates.
// Not constant-time: the rounds index tables by state bytes, so keying
// Whirlpool (HMAC, KDFs) with secrets leaks through the cache. The AVX-512
// form (VBMI and GFNI) indexes no table, but the processor decides which form
// runs.
// Names declared by macros (construction_decls.h): TARN_HASH_HMAC_DECLARE(P)
// declares P_hmac_init/update/final and P_hmac; TARN_HASH_KDF_DECLARE(P) the
// MGF1, counter KDFs, HMAC KDF, HKDF, PBKDF2, scrypt and iterated-KDF names
// (P_mgf1 ... P_iterated_scrypt_hkdf); TARN_HASH_KDF_NOPAD_DECLARE(P)
// P_kdf_counter_nopad.
#pragma once

#include "crypto/hash/construction_decls.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// The state of one Whirlpool computation: state row i as a 64-bit word whose
// most significant byte is column 0; count is the 256-bit byte count, least
// significant word first.
struct whirlpool_context {
    uint8_t buffer[64];
    uint64_t state[8];
    uint64_t count[4];
};
static_assert(sizeof(whirlpool_context) == 160);

// whirlpool_init: zeroes the context.
void whirlpool_init(whirlpool_context* ctx) noexcept;
// whirlpool_update: absorbs len bytes.
void whirlpool_update(whirlpool_context* ctx, const void* data, uint32_t len) noexcept;
// whirlpool_update_len4 / _len64: whirlpool_update with the length fixed.
void whirlpool_update_len4(whirlpool_context* ctx, const void* data) noexcept;
void whirlpool_update_len64(whirlpool_context* ctx, const void* data) noexcept;
// whirlpool_final: pads and writes the 64-byte digest; the context is left in
// its converted form and cannot be continued.
void whirlpool_final(uint8_t out[64], whirlpool_context* ctx) noexcept;
// whirlpool_digest: the digest of one buffer.
void whirlpool_digest(uint8_t out[64], const void* data, uint32_t len) noexcept;

// HMAC-Whirlpool (B = 64): inner state, then outer. MAC id 13.
struct whirlpool_hmac_context {
    whirlpool_context inner;
    whirlpool_context outer;
};

// The construction set of construction_decls.h over Whirlpool (hLen 64).
TARN_HASH_HMAC_DECLARE(whirlpool, 64)
TARN_HASH_KDF_DECLARE(whirlpool)
TARN_HASH_KDF_NOPAD_DECLARE(whirlpool)
