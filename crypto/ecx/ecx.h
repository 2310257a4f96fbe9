// Ed25519 (RFC 8032, pure variant) on raw keys, with a second set of entry
// points that hashes with BLAKE2b-512 instead of SHA-512; X25519 and X448
// (RFC 7748);
// and the static raw-key descriptors through which the key layer reaches them.
//
// Constant time in the secret inputs (seeds, expanded keys, scalars, nonces,
// X25519 and X448 private keys); verification and the public checks work on public
// data in variable time.
//
// Keys: private = a 32-octet seed; public = the 32-octet point encoding;
// signature = 64 octets R || S. These functions report through their results
// and set no errno.
#pragma once

#include "crypto/runtime/types.h"

#include <stdint.h>

// ed25519_generate: a new seed in priv and its public key in pub. With
// system_entropy 0 the seed comes from the global random generator (with the
// parts as additional input); otherwise every octet must come from the
// system-entropy mode. Returns 1, or 0 with priv all zero when the system
// source fell short or the generator could not be seeded.
[[nodiscard]] int ed25519_generate(uint8_t priv[32], uint8_t pub[32], const byte_span* parts,
                                   uint32_t count, uint8_t system_entropy) noexcept;
// ed25519_public_from_private: pub = the public key of the seed priv.
void ed25519_public_from_private(uint8_t pub[32], const uint8_t priv[32]) noexcept;
// ed25519_pair_check: 1 when pub is the public key of priv, else 0.
[[nodiscard]] int ed25519_pair_check(const uint8_t priv[32], const uint8_t pub[32]) noexcept;
// ed25519_public_check: 1 when pub decodes (leniently) to a point of order L,
// else 0: points of small or mixed order and every encoding of the neutral
// point are refused.
[[nodiscard]] int ed25519_public_check(const uint8_t pub[32]) noexcept;
// ed25519_sign: sig = the signature of msg under priv. The public key that
// enters the signature is always derived from the seed and pub is not read:
// two signatures of one message under different public keys would reveal the
// secret scalar.
void ed25519_sign(uint8_t sig[64], const uint8_t priv[32], const uint8_t pub[32],
                 const uint8_t* msg, uint32_t len) noexcept;
// ed25519_sign_with_public: the same with pub read, saving its derivation
// (about half of a signature). pub must be the public key of priv, as a
// key handle keeps it; any other reveals the secret scalar as above.
void ed25519_sign_with_public(uint8_t sig[64], const uint8_t priv[32], const uint8_t pub[32],
                              const uint8_t* msg, uint32_t len) noexcept;
// ed25519_verify: 1 when sig is a valid signature of msg under pub, else 0.
// S must be below L, R strictly encoded, A leniently; the cofactorless
// equation [S]B = R + [k]A is tested.
[[nodiscard]] int ed25519_verify(const uint8_t sig[64], const uint8_t pub[32], const uint8_t* msg,
                                 uint32_t len) noexcept;

// Expanded keys: 96 octets, the clamped scalar, the prefix and the public key,
// made from a 128-octet secret whose digest gives the first 64 octets.
// ed25519_expanded_generate: a new secret (as ed25519_generate draws, 128
// octets), expanded; returns 1, or 0 when the system mode fell short.
[[nodiscard]] int ed25519_expanded_generate(uint8_t pub[32], uint8_t expanded[96],
                                            const byte_span* parts, uint32_t count,
                                            uint8_t system_entropy) noexcept;
// ed25519_expanded_from_bytes: expanded key and public key of a 128-octet secret.
void ed25519_expanded_from_bytes(uint8_t pub[32], uint8_t expanded[96],
                                 const uint8_t secret[128]) noexcept;
// ed25519_expanded_public: pub = the last 32 octets of the expanded key.
void ed25519_expanded_public(uint8_t pub[32], const uint8_t expanded[96]) noexcept;
// ed25519_sign_expanded: sig = the signature of msg under the expanded key.
void ed25519_sign_expanded(uint8_t sig[64], const uint8_t expanded[96], const uint8_t* msg,
                           uint32_t len) noexcept;
// ed25519_sign_nopub: ed25519_sign with the public key derived internally.
void ed25519_sign_nopub(uint8_t sig[64], const uint8_t priv[32], const uint8_t* msg,
                        uint32_t len) noexcept;

// The same operations hashing with BLAKE2b-512 (not interoperable with
// RFC 8032 Ed25519; the public check and expanded_public do not hash).
[[nodiscard]] int ed25519_blake2b_generate(uint8_t priv[32], uint8_t pub[32],
                                           const byte_span* parts, uint32_t count,
                                           uint8_t system_entropy) noexcept;
void ed25519_blake2b_public_from_private(uint8_t pub[32], const uint8_t priv[32]) noexcept;
[[nodiscard]] int ed25519_blake2b_pair_check(const uint8_t priv[32],
                                             const uint8_t pub[32]) noexcept;
[[nodiscard]] int ed25519_blake2b_public_check(const uint8_t pub[32]) noexcept;
void ed25519_blake2b_sign(uint8_t sig[64], const uint8_t priv[32], const uint8_t pub[32],
                         const uint8_t* msg, uint32_t len) noexcept;
void ed25519_blake2b_sign_with_public(uint8_t sig[64], const uint8_t priv[32],
                                      const uint8_t pub[32], const uint8_t* msg,
                                      uint32_t len) noexcept;
[[nodiscard]] int ed25519_blake2b_verify(const uint8_t sig[64], const uint8_t pub[32],
                                         const uint8_t* msg, uint32_t len) noexcept;
[[nodiscard]] int ed25519_blake2b_expanded_generate(uint8_t pub[32], uint8_t expanded[96],
                                                    const byte_span* parts, uint32_t count,
                                                    uint8_t system_entropy) noexcept;
void ed25519_blake2b_expanded_from_bytes(uint8_t pub[32], uint8_t expanded[96],
                                         const uint8_t secret[128]) noexcept;
void ed25519_blake2b_expanded_public(uint8_t pub[32], const uint8_t expanded[96]) noexcept;
void ed25519_blake2b_sign_expanded(uint8_t sig[64], const uint8_t expanded[96],
                                   const uint8_t* msg, uint32_t len) noexcept;
void ed25519_blake2b_sign_nopub(uint8_t sig[64], const uint8_t priv[32], const uint8_t* msg,
                                uint32_t len) noexcept;

// ---------------------------------------------------------------------------
// X25519: private keys, public keys and shared secrets of 32 octets. Private
// keys are clamped on every use, so any 32 octets work as RFC 7748 says.
// ---------------------------------------------------------------------------

// x25519_generate: a new clamped private key in priv and its public key in
// pub, drawn as ed25519_generate draws; 1, or 0 with priv all zero.
[[nodiscard]] int x25519_generate(uint8_t priv[32], uint8_t pub[32], const byte_span* parts,
                                  uint32_t count, uint8_t system_entropy) noexcept;
// x25519_private_generate: the same without the public key.
[[nodiscard]] int x25519_private_generate(uint8_t priv[32], const byte_span* parts,
                                          uint32_t count, uint8_t system_entropy) noexcept;
// x25519_public_from_private: pub = X25519(priv, 9), through the Edwards comb.
void x25519_public_from_private(uint8_t pub[32], const uint8_t priv[32]) noexcept;
// x25519_pair_check: 1 when pub is the public key of priv, else 0.
[[nodiscard]] int x25519_pair_check(const uint8_t priv[32], const uint8_t pub[32]) noexcept;
// x25519_shared_secret: out = X25519(priv, peer). Bit 255 of peer is
// ignored and u of p or more acts as its residue. A small-order peer gives
// 32 zero octets, returned as such: callers refuse them.
void x25519_shared_secret(uint8_t out[32], const uint8_t priv[32],
                          const uint8_t peer[32]) noexcept;

// ---------------------------------------------------------------------------
// X448: private keys, public keys and shared secrets of 56 octets. Private
// keys are clamped on every use; all 448 bits of a peer's u are used.
// ---------------------------------------------------------------------------

// x448_generate: a new clamped private key and its public key, drawn as
// x25519_generate draws; 1, or 0 with priv all zero and pub untouched.
[[nodiscard]] int x448_generate(uint8_t priv[56], uint8_t pub[56], const byte_span* parts,
                                uint32_t count, uint8_t system_entropy) noexcept;
// x448_private_generate: the same without the public key.
[[nodiscard]] int x448_private_generate(uint8_t priv[56], const byte_span* parts, uint32_t count,
                                        uint8_t system_entropy) noexcept;
// x448_public_from_private: pub = X448(priv, 5), through the Edwards comb.
void x448_public_from_private(uint8_t pub[56], const uint8_t priv[56]) noexcept;
// x448_pair_check: 1 when pub is the public key of priv, else 0.
[[nodiscard]] int x448_pair_check(const uint8_t priv[56], const uint8_t pub[56]) noexcept;
// x448_shared_secret: out = X448(priv, peer); u of p or more acts as its
// residue. A small-order peer gives 56 zero octets, returned as such:
// callers refuse them.
void x448_shared_secret(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]) noexcept;

// ---------------------------------------------------------------------------
// Raw-key descriptors
// ---------------------------------------------------------------------------

// What a raw key type may do (the key layer's usage bits).
enum raw_key_usage : uint32_t {
    RAW_KEY_USAGE_SIGN = 0x01,
    RAW_KEY_USAGE_VERIFY = 0x02,
    RAW_KEY_USAGE_DERIVE = 0x10,
};

// One static record per raw key type; the key layer dispatches through it.
// Null operations are those the type does not have. sign reads pub, which
// must be the public key derived from priv, and leaves its frames on the
// stack: the key layer's entry clears below itself once a call.
struct raw_key_descriptor {
    uint32_t oid;   // oid_id of the algorithm
    uint32_t usage;
    int32_t hash;   // hash_id, -1 for none
    uint16_t key_bits;
    uint8_t private_len;
    uint8_t public_len;
    uint8_t signature_len;
    uint8_t secret_len;
    int (*generate)(uint8_t* priv, uint8_t* pub, const byte_span* parts, uint32_t count,
                    uint8_t system_entropy) noexcept;
    void (*public_from_private)(uint8_t* pub, const uint8_t* priv) noexcept;
    int (*pair_check)(const uint8_t* priv, const uint8_t* pub) noexcept;
    int (*public_check)(const uint8_t* pub) noexcept;
    void (*sign)(uint8_t* sig, const uint8_t* priv, const uint8_t* pub, const uint8_t* msg,
                uint32_t len) noexcept;
    int (*verify)(const uint8_t* sig, const uint8_t* pub, const uint8_t* msg,
                  uint32_t len) noexcept;
    void (*derive)(uint8_t* out, const uint8_t* priv, const uint8_t* peer) noexcept;
    uint32_t spare;
};

extern const raw_key_descriptor ed25519_raw_key_descriptor;
extern const raw_key_descriptor x25519_raw_key_descriptor;
extern const raw_key_descriptor x448_raw_key_descriptor;

// ---------------------------------------------------------------------------
// Ed448 (RFC 8032, pure, empty context), hashing with SHAKE256
// ---------------------------------------------------------------------------
// Constant time in the seeds, expanded keys, scalars and nonces; verification
// and the public check work on public data in variable time. Keys: private =
// a 57-octet seed; public = the 57-octet point encoding; signature = 114
// octets R || S. These functions report through their results and set no errno.

// ed448_generate: a new seed in priv and its public key in pub, drawn as
// ed25519_generate draws. Returns 1, or 0 with priv all zero.
[[nodiscard]] int ed448_generate(uint8_t priv[57], uint8_t pub[57], const byte_span* parts,
                                 uint32_t count, uint8_t system_entropy) noexcept;
// ed448_public_from_private: pub = the public key of the seed priv.
void ed448_public_from_private(uint8_t pub[57], const uint8_t priv[57]) noexcept;
// ed448_pair_check: 1 when pub is the public key of priv, else 0.
[[nodiscard]] int ed448_pair_check(const uint8_t priv[57], const uint8_t pub[57]) noexcept;
// ed448_public_check: 1 when pub decodes to a point of order L, else 0 (the
// neutral point, (0, -1) and points with a small-order part are refused).
[[nodiscard]] int ed448_public_check(const uint8_t pub[57]) noexcept;
// ed448_sign: sig = the signature of msg under priv. The public key that
// enters the signature is always derived from the seed and pub is not read:
// two signatures of one message under different public keys would reveal the
// secret scalar.
void ed448_sign(uint8_t sig[114], const uint8_t priv[57], const uint8_t pub[57],
                const uint8_t* msg, uint32_t len) noexcept;
// ed448_sign_with_public: the same with pub read; pub must be the public
// key of priv (see ed25519_sign_with_public).
void ed448_sign_with_public(uint8_t sig[114], const uint8_t priv[57], const uint8_t pub[57],
                            const uint8_t* msg, uint32_t len) noexcept;
// ed448_verify: 1 when sig is a valid signature of msg under pub, else 0.
// S must be below L; A and R must decode and be neither (0, 1) nor (0, -1);
// the cofactored equation [4][S]B = [4]R + [4][k]A is tested.
[[nodiscard]] int ed448_verify(const uint8_t sig[114], const uint8_t pub[57], const uint8_t* msg,
                               uint32_t len) noexcept;

// Expanded keys: 170 octets, the clamped scalar (56), the prefix (57) and the
// public key (57), made from a 136-octet secret whose SHAKE256 digest gives
// the first two.
// ed448_expanded_generate: a new secret (136 octets, drawn as ed448_generate
// draws), expanded; returns 1, or 0 when the system mode fell short.
[[nodiscard]] int ed448_expanded_generate(uint8_t expanded[170], uint8_t pub[57],
                                          const byte_span* parts, uint32_t count,
                                          uint8_t system_entropy) noexcept;
// ed448_expanded_from_bytes: expanded key and public key of a 136-octet secret.
void ed448_expanded_from_bytes(uint8_t expanded[170], uint8_t pub[57],
                               const uint8_t secret[136]) noexcept;
// ed448_expanded_public: pub = the last 57 octets of the expanded key.
void ed448_expanded_public(uint8_t pub[57], const uint8_t expanded[170]) noexcept;
// ed448_sign_expanded: sig = the signature of msg under the expanded key.
void ed448_sign_expanded(uint8_t sig[114], const uint8_t expanded[170], const uint8_t* msg,
                         uint32_t len) noexcept;
// ed448_sign_nopub: ed448_sign with the public key derived internally.
void ed448_sign_nopub(uint8_t sig[114], const uint8_t priv[57], const uint8_t* msg,
                      uint32_t len) noexcept;

extern const raw_key_descriptor ed448_raw_key_descriptor;
