// Tiger and Tiger2 (192-bit digests, 64-byte blocks) and their constructions.
// The two differ only in the first padding byte (0x01 Tiger, 0x80 Tiger2);
// they share the context, init and update. Nothing checks its arguments or
// reports failure except scrypt and the iterated KDF. A final does not wipe
// its context; the constructions wipe their own intermediates.
// Not constant-time: the rounds index S-boxes by message and state bytes, so
// keying Tiger (HMAC, KDFs) with secrets leaks through the cache.
// Names declared by macros (construction_decls.h): TARN_HASH_HMAC_DECLARE(P)
// declares P_hmac_init/update/final and P_hmac; TARN_HASH_KDF_DECLARE(P) the
// MGF1, counter KDFs, HMAC KDF, HKDF, PBKDF2, scrypt and iterated-KDF names
// (P_mgf1 ... P_iterated_scrypt_hkdf); TARN_HASH_KDF_NOPAD_DECLARE(P)
// P_kdf_counter_nopad.
#pragma once

#include "crypto/hash/construction_decls.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// The state of one Tiger or Tiger2 computation; the final applied decides
// which. count is the number of bytes absorbed, modulo 2^64.
struct tiger_context {
    uint8_t buffer[64];
    uint64_t state[3];
    uint64_t count;
};
static_assert(sizeof(tiger_context) == 96);

// tiger2_init: sets the initial chaining value and count 0 (init of both).
void tiger2_init(tiger_context* ctx) noexcept;
// tiger2_update: absorbs len bytes (update of both hashes).
void tiger2_update(tiger_context* ctx, const void* data, uint32_t len) noexcept;
// tiger2_update_len<n>: tiger2_update with the length fixed at n bytes.
void tiger2_update_len4(tiger_context* ctx, const void* data) noexcept;
void tiger2_update_len8(tiger_context* ctx, const void* data) noexcept;
void tiger2_update_len24(tiger_context* ctx, const void* data) noexcept;
void tiger2_update_len64(tiger_context* ctx, const void* data) noexcept;
// tiger_final / tiger2_final: pads (Tiger / Tiger2) and writes the 24-byte
// digest; the context is left padded, not wiped.
void tiger_final(uint8_t out[24], tiger_context* ctx) noexcept;
void tiger2_final(uint8_t out[24], tiger_context* ctx) noexcept;
// tiger_digest / tiger2_digest: the digest of one buffer.
void tiger_digest(uint8_t out[24], const void* data, uint32_t len) noexcept;
void tiger2_digest(uint8_t out[24], const void* data, uint32_t len) noexcept;

// HMAC-Tiger and HMAC-Tiger2 (B = 64): inner state, then outer. A key longer
// than 64 bytes is hashed with the member's own padding. MAC ids 11 and 12.
struct tiger_hmac_context {
    tiger_context inner;
    tiger_context outer;
};
typedef tiger_hmac_context tiger2_hmac_context;

// The construction set of construction_decls.h over Tiger and Tiger2 (hLen 24).
TARN_HASH_HMAC_DECLARE(tiger, 24)
TARN_HASH_KDF_DECLARE(tiger)
TARN_HASH_KDF_NOPAD_DECLARE(tiger)
TARN_HASH_HMAC_DECLARE(tiger2, 24)
TARN_HASH_KDF_DECLARE(tiger2)
TARN_HASH_KDF_NOPAD_DECLARE(tiger2)
