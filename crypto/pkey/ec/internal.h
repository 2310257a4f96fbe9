// Internals of EC keys over the curve registry: the key objects, ECDSA,
// ECDH and the handle wrappers, exposed for tests.
//
// Constant time: the private-key range tests and pair comparison, ECDSA
// signing (nonce, inversion, s) and ECDH are constant-time in the scalar and
// the nonce. Verification and everything on public keys are not.
#pragma once

#include "crypto/pkey/dss_internal.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/pkey/pkey.h"
#include "crypto/runtime/types.h"

#include <stdarg.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// EC keys
// ---------------------------------------------------------------------------

struct ec_public_key {
    const ec_curve_record* curve;
    mp_limb* point;    // 2W words
};
struct ec_private_key {
    const ec_curve_record* curve;
    mp_limb* point;    // 2W words
    mp_limb* scalar;   // d, NW words
    uint32_t size;     // bytes of the object and its arrays: the region wiped on release
};
struct ec_private_components {
    const uint8_t* curve_oid;
    const uint8_t* point;      // null: derived from the scalar
    uint32_t oid_length;
    uint32_t point_length;
    const uint8_t* scalar;
    uint32_t scalar_length;
};

// Constructors: a pointer header_room bytes into one block (free the block,
// wiping a private object's size bytes). Null with errno: EC_EUNKNOWN_CURVE,
// the context's errno, ENOMEM, EINVAL (bad scalar or point, failed check).
[[nodiscard]] ec_public_key* ec_public_from_bytes(const ec_public_components* c, bool check,
                                                  uint32_t header_room) noexcept;
// ec_private_from_bytes: a given point must equal [d]G (compared in constant
// time on every load).
[[nodiscard]] ec_private_key* ec_private_from_bytes(const ec_private_components* c, bool check,
                                                    uint32_t header_room) noexcept;
[[nodiscard]] ec_private_key* ec_generate(const ec_curve_record* curve, const byte_span* parts,
                                          uint32_t count, uint32_t header_room) noexcept;
[[nodiscard]] ec_public_key* ec_public_copy(const ec_public_key* key,
                                            uint32_t header_room) noexcept;
uint32_t ec_public_export_size(const ec_public_key* key, uint32_t form) noexcept;
uint32_t ec_private_export_size(const ec_private_key* key, uint32_t form) noexcept;
uint8_t* ec_public_export(ec_public_components* out, uint8_t* buffer, const ec_public_key* key,
                          uint32_t form) noexcept;
uint8_t* ec_private_export(ec_private_components* out, uint8_t* buffer,
                           const ec_private_key* key, uint32_t form) noexcept;
// The exports in one heap block (released with free; the private one wiped
// over its export size first).
[[nodiscard]] ec_public_components* ec_public_export_new(const ec_public_key* key,
                                                         uint32_t form) noexcept;
[[nodiscard]] ec_private_components* ec_private_export_new(const ec_private_key* key,
                                                           uint32_t form) noexcept;
bool ec_public_check(const ec_public_key* key) noexcept;
bool ec_private_check(const ec_private_key* key) noexcept;
void ec_key_free(void* key, uint32_t header_room, bool is_private) noexcept;

// ---------------------------------------------------------------------------
// ECDSA and ECDH
// ---------------------------------------------------------------------------

// r and s are NB bytes each, big-endian. Signing: false with EINVAL for a
// hash id outside 7..33 or a digest of another length, or when [k]G is at
// infinity. Verification: false without errno for a wrong signature; EINVAL
// for a hash id outside 7..33 or (digest form) a digest of another length.
[[nodiscard]] bool ecdsa_sign_digest(uint8_t* r, uint8_t* s, int32_t hash, const uint8_t* digest,
                                     uint32_t length, uint32_t mode,
                                     const ec_private_key* key) noexcept;
[[nodiscard]] bool ecdsa_sign(uint8_t* r, uint8_t* s, int32_t hash, const void* message,
                              uint32_t length, uint32_t mode, const ec_private_key* key) noexcept;
[[nodiscard]] bool ecdsa_verify_core(const uint8_t* r, const uint8_t* s, const uint8_t* digest,
                                     uint32_t length, const ec_public_key* key) noexcept;
[[nodiscard]] bool ecdsa_verify_digest(const uint8_t* r, const uint8_t* s, int32_t hash,
                                       const uint8_t* digest, uint32_t length,
                                       const ec_public_key* key) noexcept;
[[nodiscard]] bool ecdsa_verify(const uint8_t* r, const uint8_t* s, int32_t hash,
                                const void* message, uint32_t length,
                                const ec_public_key* key) noexcept;

// Test hook: when set, the random-mode nonce comes from it (NW words below
// n; the known-answer tests supply the file's k).
typedef void ecdsa_nonce_fn(mp_limb* k, uint32_t words) noexcept;
extern ecdsa_nonce_fn* ecdsa_nonce_hook;

// ecdh_shared_secret: out (B bytes) = x([d]Q). False with EINVAL for keys
// on different curve records or a peer point outside the subgroup (cofactor
// 2 or more); false without errno when [d]Q is at infinity.
[[nodiscard]] bool ecdh_shared_secret(uint8_t* out, const ec_private_key* priv,
                                      const ec_public_key* pub, bool randomise) noexcept;
// ECDH_CLEAR_STACK: the stack ecdh_shared_secret clears below itself, a
// bound on what the agreement uses: the scratch array and the point
// multiplication's frames, whose register spills keep words of d (16.2 KiB
// measured with GCC 12 on a binary curve, plus a tenth;
// tests/pkey/stack_depth_test.cpp checks it covers every curve).
constexpr uint32_t ECDH_CLEAR_STACK = 18 * 1024;
// ecdh_shared_secret_uncleared: the same, leaving its frames on the stack
// for the caller to clear (the key layer's entry clears under itself once).
[[nodiscard]] bool ecdh_shared_secret_uncleared(uint8_t* out, const ec_private_key* priv,
                                                const ec_public_key* pub,
                                                bool randomise) noexcept;

// ---------------------------------------------------------------------------
// Handles of EC keys
// ---------------------------------------------------------------------------

// pkey_ec_private_wrap: a private EC handle around an object built with
// the full header room; pkey_ec_public_wrap: a public handle around one
// built with the public header room. A null object gives null.
[[nodiscard]] pkey* pkey_ec_private_wrap(ec_private_key* key) noexcept;
[[nodiscard]] pkey* pkey_ec_public_wrap(ec_public_key* key) noexcept;
// pkey_curve_oid: the curve OID id of a pkey_curve value 1..12, else 0.
uint32_t pkey_curve_oid(uint32_t curve) noexcept;
// pkey_ec_public_from_private: a public handle with a copy of the point.
[[nodiscard]] pkey* pkey_ec_public_from_private(const pkey* key) noexcept;

// pkey_ec_sign, pkey_ec_verify: the signing entries of the EC row (the
// flags take no optional values).
[[nodiscard]] byte_buffer* pkey_ec_sign(pkey* key, int32_t hash, const void* data,
                                        uint32_t length, int digest, uint32_t flags,
                                        va_list ap) noexcept;
[[nodiscard]] bool pkey_ec_verify(pkey* key, int32_t hash, const void* data, uint32_t length,
                                  int digest, const void* signature, uint32_t signature_length,
                                  uint32_t flags, va_list ap) noexcept;
