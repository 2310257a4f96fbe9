// Key derivation over BLAKE2b and BLAKE2s: per digest size the HKDF, PBKDF2,
// HMAC KDF, MGF1, hash-counter KDFs, scrypt and iterated scrypt+HKDF of every
// hash module; the scrypt and iterated-KDF engines parameterised by their
// PBKDF2 or HKDF; and PBKDF2, a counter KDF and scrypt keyed with BLAKE2's
// own MAC instead of HMAC.
// Constant-time in keys, passwords and information, except scrypt: ROMix
// indexes its table by the secret state, by design (RFC 7914).
// Names declared by macros: TARN_HASH_KDF_DECLARE(blake2bS) / (blake2sS)
// declare each size's KDF family (see construction_decls.h).
//
// Nothing here checks pointers; a null pointer is allowed only with a length
// of 0. Outputs must not overlap inputs. Only the scrypt and iterated-KDF
// work areas are wiped; stack contexts are not.
#pragma once

#include "crypto/hash/blake2.h"
#include "crypto/hash/construction_decls.h"
#include "crypto/runtime/types.h"

#include <stdint.h>

// ---------------------------------------------------------------------------
// Per-size derivations
// ---------------------------------------------------------------------------
//
// For every BLAKE2b size S in {128, 160, 192, 224, 256, 320, 384, 512} and
// every BLAKE2s size S in {128, 160, 192, 224, 256}, blake2bS_* / blake2sS_*
// are the set described in construction_decls.h with H = unkeyed BLAKE2 of digest
// length n = S / 8 and HMAC over it (block 128 bytes for BLAKE2b, 64 for
// BLAKE2s). The padded counter of the kdf3 forms is one whole block: 124 zero
// bytes and BE32 for BLAKE2b, 60 zero bytes and BE32 for BLAKE2s. HKDF derives
// at most 255 n bytes and zeroes the rest of out; PBKDF2 runs 0 iterations as
// one; the iterated KDF refuses outlen or 128 r above 255 n. blake2bS_mgf1
// and blake2sS_mgf1 are the registry's MGF1 entries of their hash ids.
TARN_HASH_KDF_DECLARE(blake2b128)
TARN_HASH_KDF_DECLARE(blake2b160)
TARN_HASH_KDF_DECLARE(blake2b192)
TARN_HASH_KDF_DECLARE(blake2b224)
TARN_HASH_KDF_DECLARE(blake2b256)
TARN_HASH_KDF_DECLARE(blake2b320)
TARN_HASH_KDF_DECLARE(blake2b384)
TARN_HASH_KDF_DECLARE(blake2b512)
TARN_HASH_KDF_DECLARE(blake2s128)
TARN_HASH_KDF_DECLARE(blake2s160)
TARN_HASH_KDF_DECLARE(blake2s192)
TARN_HASH_KDF_DECLARE(blake2s224)
TARN_HASH_KDF_DECLARE(blake2s256)

// ---------------------------------------------------------------------------
// scrypt core and engines
// ---------------------------------------------------------------------------

// blake2b_scrypt_blockmix, blake2s_scrypt_blockmix: BlockMix of RFC 7914
// (Salsa20/8) in place on 128 r bytes; scratch holds 2 r pointers. The two
// names are one function: nothing in it depends on the hash.
void blake2b_scrypt_blockmix(uint8_t* block, uint32_t r, void** scratch) noexcept;
void blake2s_scrypt_blockmix(uint8_t* block, uint32_t r, void** scratch) noexcept;

// blake2b_scrypt_romix, blake2s_scrypt_romix: ROMix of RFC 7914 in place on X
// (128 r bytes) with V (128 r N bytes, left holding V_0 .. V_(N-1)), N a power
// of two, and scratch (2 r pointers).
void blake2b_scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** scratch) noexcept;
void blake2s_scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** scratch) noexcept;

// The PBKDF2 and HKDF shapes the engines take: the per-size blake2bS_pbkdf2,
// blake2bS_pbkdf2_parts and blake2bS_hkdf (and those of any hash module) fit.
using blake2_pbkdf2_fn = void(uint8_t* out, uint32_t outlen, const void* password,
                              uint32_t pwlen, const void* salt, uint32_t saltlen,
                              uint64_t iterations) noexcept;
using blake2_pbkdf2_parts_fn = void(uint8_t* out, uint32_t outlen, const void* password,
                                    uint32_t pwlen, const byte_span* parts, uint32_t nparts,
                                    uint64_t iterations) noexcept;
using blake2_hkdf_fn = void(uint8_t* out, uint32_t outlen, const void* ikm, uint32_t ikmlen,
                            const void* salt, uint32_t saltlen, const void* info,
                            uint32_t infolen) noexcept;

// blake2b_scrypt_engine: scrypt of RFC 7914 with B = first(password, parts,
// 1 iteration, 128 r p bytes), ROMix on each 128 r-byte block of B (one V
// shared by all), out = final(password, B, 1 iteration, outlen bytes).
// Returns 1, or 0 with errno EINVAL when r = 0 or r > 33554430, N < 2 or not a
// power of two, r = 1 with N > 65535, p = 0, p >= 2^30 / r,
// max(N, p) >= 33554431 / r, or 128 r N + 128 r p + 8 r >= 2^32 - 1 (computed
// without wrap-around); ENOMEM when the work area (V, B and 2 r pointers, one
// allocation) cannot be had. Every check and the allocation precede the first
// write to out. The work area is wiped before release.
[[nodiscard]] int blake2b_scrypt_engine(blake2_pbkdf2_fn* final, blake2_pbkdf2_parts_fn* first,
                                        uint8_t* out, uint32_t outlen, const void* password,
                                        uint32_t pwlen, const byte_span* parts, uint32_t nparts,
                                        uint32_t N, uint32_t r, uint32_t p) noexcept;

// blake2b_iterated_scrypt_hkdf, blake2s_iterated_scrypt_hkdf: the library's
// iterated KDF over hkdf, whose digest size is hlen: T = hkdf(password, salt,
// "", outlen); out = NOT T; then for c = iterations - 1 down to 0:
// X = hkdf(password, T, LE64(c), 128 r), X = ROMix(X), T = hkdf(password, X,
// V, outlen), out ^= T. Returns 1, or 0 with errno EINVAL when r = 0 or
// r > 33554430, N < 2 or not a power of two, r = 1 with N > 65535, r > 1 with
// N >= 33554431 / r, outlen or 128 r above 255 hlen, or a work area of 4 GiB
// or more; ENOMEM when it cannot be allocated. out is untouched on failure;
// the work area is wiped before release. The two names are one function.
[[nodiscard]] int blake2b_iterated_scrypt_hkdf(blake2_hkdf_fn* hkdf, uint32_t hlen, uint8_t* out,
                                               uint32_t outlen, const void* password,
                                               uint32_t pwlen, const void* salt, uint32_t saltlen,
                                               uint32_t N, uint32_t r, uint64_t iterations) noexcept;
[[nodiscard]] int blake2s_iterated_scrypt_hkdf(blake2_hkdf_fn* hkdf, uint32_t hlen, uint8_t* out,
                                               uint32_t outlen, const void* password,
                                               uint32_t pwlen, const void* salt, uint32_t saltlen,
                                               uint32_t N, uint32_t r, uint64_t iterations) noexcept;

// ---------------------------------------------------------------------------
// Derivations keyed with BLAKE2's own MAC
// ---------------------------------------------------------------------------
//
// Shown for BLAKE2b; BLAKE2s in brackets. The PRF is keyed BLAKE2b [BLAKE2s]
// with a 64-byte [32-byte] output, no salt and no personalisation; keys over
// 64 [32] bytes are first replaced by their BLAKE2b-512 [BLAKE2s-256] digest.

// blake2b_mac_pbkdf2_parts, blake2b_mac_pbkdf2 [blake2s_mac_pbkdf2_parts,
// blake2s_mac_pbkdf2_single, blake2s_mac_pbkdf2]: PBKDF2 of RFC 8018 with that
// PRF (hLen 64 [32]), the salt given as parts, one part or one buffer.
// iterations 0 counts as 1.
void blake2b_mac_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                              const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept;
void blake2b_mac_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                        const void* salt, uint32_t saltlen, uint64_t iterations) noexcept;
void blake2s_mac_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                              const byte_span* parts, uint32_t nparts, uint64_t iterations) noexcept;
void blake2s_mac_pbkdf2_single(uint8_t* out, uint32_t outlen, const void* password,
                               uint32_t pwlen, const byte_span* salt, uint64_t iterations) noexcept;
void blake2s_mac_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,
                        const void* salt, uint32_t saltlen, uint64_t iterations) noexcept;

// blake2b_mac_kdf_parts, blake2b_mac_kdf [blake2s_mac_kdf_parts,
// blake2s_mac_kdf_single, blake2s_mac_kdf]: with I the information (parts
// concatenated), S = the first 32 [16] bytes of I zero-filled, L = BLAKE2b-512
// [BLAKE2s-256] of the rest of I: block i (from 0) is all 64 [32] bytes of the
// chaining value of BLAKE2b [BLAKE2s] keyed with key, digest-length byte
// outlen mod 256, salt S[0..15] [S[0..7]], personalisation S[16..31] [S[8..15]],
// over L || LE64(i). For outlen up to 64 [32] that is the keyed BLAKE2 of
// digest length outlen.
void blake2b_mac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                           const byte_span* parts, uint32_t nparts) noexcept;
void blake2b_mac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                     const void* info, uint32_t infolen) noexcept;
void blake2s_mac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                           const byte_span* parts, uint32_t nparts) noexcept;
void blake2s_mac_kdf_single(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                            const byte_span* info) noexcept;
void blake2s_mac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,
                     const void* info, uint32_t infolen) noexcept;

// blake2b_mac_scrypt, blake2b_mac_scrypt_parts [blake2s_...]: scrypt over the
// MAC PBKDF2 above; results, errors and wiping as blake2b_scrypt_engine.
[[nodiscard]] int blake2b_mac_scrypt(uint8_t* out, uint32_t outlen, const void* password,
                                     uint32_t pwlen, const void* salt, uint32_t saltlen,
                                     uint32_t N, uint32_t r, uint32_t p) noexcept;
[[nodiscard]] int blake2b_mac_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password,
                                           uint32_t pwlen, const byte_span* parts,
                                           uint32_t nparts, uint32_t N, uint32_t r,
                                           uint32_t p) noexcept;
[[nodiscard]] int blake2s_mac_scrypt(uint8_t* out, uint32_t outlen, const void* password,
                                     uint32_t pwlen, const void* salt, uint32_t saltlen,
                                     uint32_t N, uint32_t r, uint32_t p) noexcept;
[[nodiscard]] int blake2s_mac_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password,
                                           uint32_t pwlen, const byte_span* parts,
                                           uint32_t nparts, uint32_t N, uint32_t r,
                                           uint32_t p) noexcept;
