// The signature framing that DSA and ECDSA share: r and s of the order's
// length as r || s or as a DER SEQUENCE, and the nonce mode of the sign
// flags. Not constant time in the signature's encoding (public); the
// signer called through it keeps its own guarantees.
#pragma once

#include "crypto/runtime/buffer.h"

#include <stdint.h>

// Nonce modes of DSA and ECDSA signing.
enum dss_nonce_mode : uint32_t {
    DSS_NONCE_RANDOM = 0,
    DSS_NONCE_RFC6979 = 1,
    DSS_NONCE_RFC6979_RANDOM = 2,  // 32 random octets as additional data
};

// dss_order_length: octets of r and s for an order of `bits` bits.
constexpr uint32_t dss_order_length(uint32_t bits) noexcept { return (bits + 7) / 8; }

// signer and verifier take r and s of `order_length` bytes each, the nonce
// mode and the family's key object.
using dss_sign_fn = bool(uint8_t* r, uint8_t* s, int32_t hash, const void* data, uint32_t length,
                         uint32_t mode, const void* key) noexcept;
using dss_verify_fn = bool(const uint8_t* r, const uint8_t* s, int32_t hash, const void* data,
                           uint32_t length, const void* key) noexcept;

// pkey_dss_sign: a new byte_buffer with the signature of signer over data
// (flags: PKEY_SIGN_RAW_RS for r || s, else DER; the nonce bits pick the
// mode), released with free. Null with the signer's errno, ENOMEM, E2BIG
// for an order longer than 72 octets in DER form, EINVAL for a zero r or s.
[[nodiscard]] byte_buffer* pkey_dss_sign(const void* key, int32_t hash, const void* data,
                                         uint32_t length, uint32_t order_length,
                                         dss_sign_fn* signer, uint32_t flags) noexcept;
// pkey_dss_verify: the verifier's answer over the decoded r and s; false
// without errno for a signature of the wrong form or length.
[[nodiscard]] bool pkey_dss_verify(const void* key, int32_t hash, const void* data,
                                   uint32_t length, const void* signature,
                                   uint32_t signature_length, uint32_t order_length,
                                   dss_verify_fn* verifier, uint32_t flags) noexcept;
