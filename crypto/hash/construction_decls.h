// Public declarations of the keyed and key-derivation constructions every
// hash module carries (the macros below; their bodies are in
// construction_internal.h).
//
// Each hash module P (md5, ripemd160, sha1, sha224, sha256, sha384, sha512 and
// the modules of sha3.h, tiger.h, whirlpool.h, blake2.h) declares the set below
// under its own prefix with these macros; hLen is the digest size of P, B its
// block size. P##_hmac_context is two contexts of P, inner first.
//
// P_hmac_init: keys ctx. A key longer than B bytes is replaced by its digest;
//   the key block is zero-filled to B bytes.
// P_hmac_update: absorbs len bytes into the inner context.
// P_hmac_final: writes the hLen-byte tag to out; ctx is left padded, not reset.
// P_hmac: one-shot HMAC (RFC 2104) on a context of its own.
// P_mgf1, P_mgf1_impl: MGF1 of RFC 8017 (counter from 0) into outlen bytes.
// P_kdf_counter: hash-counter KDF engine. Block k is
//   H(Z || C || parts) (counter_first false) or H(C || Z || parts), where C is
//   BE32(counter + k), or B - 4 zero bytes and BE32(counter + k) when
//   pad_counter is true. The counter wraps modulo 2^32.
// P_kdf_counter_single: the engine with one info part; P_kdf_counter_nopad the
//   engine with pad_counter false.
// P_kdf1 (counter 0, Z first), P_kdf2 (counter 1, Z first, ANSI X9.63),
//   P_kdf3 (counter 0, padded counter first), P_concat_kdf (counter 1, counter
//   first, SP 800-56A): one info buffer. P_kdf1_parts, P_kdf2_parts,
//   P_kdf3_nopad_parts (counter 0, counter first, unpadded), P_kdf3_parts:
//   info given as parts.
// P_hmac_kdf_parts: L = H(parts); block i = HMAC(key, L || LE64(i)), i from 0.
//   P_hmac_kdf_single and P_hmac_kdf take one part or one buffer.
// P_hkdf: HKDF of RFC 5869. An empty salt is hLen zero bytes. At most
//   255 * hLen bytes are derived; any further bytes of out are set to zero.
// P_pbkdf2_parts: PBKDF2 of RFC 8018 with HMAC-P, the salt given as parts;
//   iterations 0 counts as 1. P_pbkdf2_single and P_pbkdf2 take one salt part
//   or one salt buffer.
// P_scrypt_parts, P_scrypt: scrypt of RFC 7914 over PBKDF2-HMAC-P. Returns 1,
//   or 0 with errno EINVAL (r = 0 or r > 33554430; N < 2 or not a power of
//   two; r = 1 with N > 65535; p = 0; p >= 2^30 / r; max(N, p) >= 33554431 / r;
//   a work area of 4 GiB or more) or ENOMEM. out is untouched on failure. The
//   work area is wiped before release.
// P_iterated_scrypt_hkdf: the library's scrypt+HKDF KDF: T = HKDF(password,
//   salt, "", outlen); out = NOT T; then for c = iterations - 1 down to 0:
//   X = HKDF(password, T, LE64(c), 128r), X = ROMix(X), T = HKDF(password, X,
//   V, outlen), out ^= T. Returns 1, or 0 with errno EINVAL (r = 0 or
//   r > 33554430; N < 2 or not a power of two; r = 1 with N > 65535; r > 1
//   with N >= 33554431 / r; max(outlen, 128r) > 255 * hLen; a work area of
//   4 GiB or more) or ENOMEM; out untouched on failure.
//
// Every function writes exactly outlen bytes (0 writes nothing). Outputs must
// not overlap inputs. A null pointer is allowed only with a length of 0.
// Every intermediate a function keeps of its own (key blocks, pads, digests,
// contexts, PRK, U, T, work areas) is wiped before it returns; an HMAC
// context passed in is the caller's to clear.
#pragma once

#include "crypto/runtime/types.h"

#include <stdint.h>

#define TARN_HASH_HMAC_DECLARE(P, hlen)                                                         \
    void P##_hmac_init(P##_hmac_context* ctx, const void* key, uint32_t keylen) noexcept;      \
    void P##_hmac_update(P##_hmac_context* ctx, const void* data, uint32_t len) noexcept;      \
    void P##_hmac_final(uint8_t out[hlen], P##_hmac_context* ctx) noexcept;                    \
    void P##_hmac(uint8_t out[hlen], const void* key, uint32_t keylen, const void* data,       \
                  uint32_t len) noexcept;

#define TARN_HASH_KDF_DECLARE(P)                                                                \
    void P##_mgf1(uint8_t* out, uint32_t outlen, const void* seed, uint32_t seedlen) noexcept; \
    void P##_mgf1_impl(uint8_t* out, uint32_t outlen, const void* seed,                       \
                       uint32_t seedlen) noexcept;                                              \
    void P##_kdf_counter(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,          \
                         const byte_span* parts, uint32_t nparts, uint32_t counter,            \
                         bool counter_first, bool pad_counter) noexcept;                       \
    void P##_kdf_counter_single(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,   \
                                const byte_span* info, uint32_t counter, bool counter_first,   \
                                bool pad_counter) noexcept;                                    \
    void P##_kdf1(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept;                                \
    void P##_kdf2(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept;                                \
    void P##_kdf3(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,                 \
                  const void* info, uint32_t infolen) noexcept;                                \
    void P##_concat_kdf(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const void* info, uint32_t infolen) noexcept;                          \
    void P##_kdf1_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept;                     \
    void P##_kdf2_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept;                     \
    void P##_kdf3_nopad_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,     \
                              const byte_span* parts, uint32_t nparts) noexcept;               \
    void P##_kdf3_parts(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,           \
                        const byte_span* parts, uint32_t nparts) noexcept;                     \
    void P##_hmac_kdf_parts(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,   \
                            const byte_span* parts, uint32_t nparts) noexcept;                 \
    void P##_hmac_kdf_single(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,  \
                             const byte_span* info) noexcept;                                  \
    void P##_hmac_kdf(uint8_t* out, uint32_t outlen, const void* key, uint32_t keylen,         \
                      const void* info, uint32_t infolen) noexcept;                            \
    void P##_hkdf(uint8_t* out, uint32_t outlen, const void* ikm, uint32_t ikmlen,             \
                  const void* salt, uint32_t saltlen, const void* info,                        \
                  uint32_t infolen) noexcept;                                                  \
    void P##_pbkdf2_parts(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen, \
                          const byte_span* parts, uint32_t nparts,                             \
                          uint64_t iterations) noexcept;                                       \
    void P##_pbkdf2_single(uint8_t* out, uint32_t outlen, const void* password,                \
                           uint32_t pwlen, const byte_span* salt, uint64_t iterations) noexcept; \
    void P##_pbkdf2(uint8_t* out, uint32_t outlen, const void* password, uint32_t pwlen,       \
                    const void* salt, uint32_t saltlen, uint64_t iterations) noexcept;         \
    [[nodiscard]] int P##_scrypt_parts(uint8_t* out, uint32_t outlen, const void* password,    \
                                       uint32_t pwlen, const byte_span* parts,                 \
                                       uint32_t nparts, uint32_t N, uint32_t r,                \
                                       uint32_t p) noexcept;                                   \
    [[nodiscard]] int P##_scrypt(uint8_t* out, uint32_t outlen, const void* password,          \
                                 uint32_t pwlen, const void* salt, uint32_t saltlen,           \
                                 uint32_t N, uint32_t r, uint32_t p) noexcept;                 \
    [[nodiscard]] int P##_iterated_scrypt_hkdf(uint8_t* out, uint32_t outlen,                  \
                                               const void* password, uint32_t pwlen,           \
                                               const void* salt, uint32_t saltlen,             \
                                               uint32_t N, uint32_t r,                         \
                                               uint64_t iterations) noexcept;

// Only the 64-byte-block hashes of this module carry the unpadded engine.
#define TARN_HASH_KDF_NOPAD_DECLARE(P)                                                          \
    void P##_kdf_counter_nopad(uint8_t* out, uint32_t outlen, const void* Z, uint32_t Zlen,    \
                               const byte_span* parts, uint32_t nparts, uint32_t counter,      \
                               bool counter_first) noexcept;
