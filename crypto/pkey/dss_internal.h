// What DSA and ECDSA share: the signature framing (r and s of the order's
// length as r || s or as a DER SEQUENCE, the nonce mode of the sign flags)
// and the RFC 6979 nonce generator. The framing is not constant time in
// the signature's encoding (public); the signer called through it keeps its
// own guarantees.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/mp/mp.h"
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

// ---------------------------------------------------------------------------
// Deterministic signature nonces (RFC 6979) for DSA and ECDSA: the HMAC-DRBG
// of the signing hash, its K and V state on the caller's side. Constant time
// in the key, the digest and the nonce.
// ---------------------------------------------------------------------------

struct rfc6979_drbg {
    mac_ops ops;
    uint32_t hlen;
    uint8_t k[HASH_DIGEST_MAX];
    uint8_t v[HASH_DIGEST_MAX];
    alignas(16) uint8_t ctx[MAC_CONTEXT_MAX];
};

// rfc6979_bits2int: z (words words) = the leftmost `bits` bits of the
// digest reduced once below q (bits(q) = bits); t is words words of work.
void rfc6979_bits2int(mp_limb* z, mp_limb* t, const uint8_t* digest, uint32_t length,
                      const mp_limb* q, uint32_t words, uint32_t bits) noexcept;
// rfc6979_seed: K and V from the private key x and the reduced digest h1
// (words words each, written as qlen octets into octets[2 * qlen], then
// wiped) with elen octets of extra input, under HMAC of the hash.
void rfc6979_seed(rfc6979_drbg* g, int32_t hash, uint8_t* octets, const mp_limb* x,
                  const mp_limb* h1, uint32_t words, uint32_t qlen, const uint8_t* extra,
                  uint32_t elen) noexcept;
// rfc6979_next: the next nonce in [1, q - 1] into k (words words); K and V
// step before every candidate but the first of a signature. Only the count
// of rejected candidates shows. t holds qlen + HASH_DIGEST_MAX octets of
// work for the caller to wipe.
void rfc6979_next(mp_limb* k, rfc6979_drbg* g, bool first, const mp_limb* q, uint32_t words,
                  uint32_t bits, uint8_t* t) noexcept;
