// DSA and finite-field Diffie-Hellman: domain parameters, keys, their
// generation, DSA signatures and the DH shared secret, with the internal
// functions the key layer's generic services call per type.
//
// Constant time in the secrets (x, k and the generator output): signing,
// y = g^x on import and generation, the private checks' g^x = y comparison,
// DH key generation and the shared secret. Parameter generation, the public
// checks and verification work on public values and are variable time.
#pragma once

#include "crypto/asn1/asn1.h"
#include "crypto/mp/mp.h"
#include "crypto/pkey/dss_internal.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/types.h"

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>

// ---------------------------------------------------------------------------
// DSA records. A record and its limbs form one heap block, a key record
// `header_room` bytes into it (the handle's header in front).
// ---------------------------------------------------------------------------

struct dsa_params {
    mp_mont_ctx p;  // variable-time set-up: public
    mp_mont_ctx q;
    mp_limb* g;     // words(p) words
};

struct dsa_key {
    dsa_params params;
    mp_limb* y;     // words(p) words
    // Private keys only.
    mp_limb* x;     // words(q) words
    uint32_t size;  // record plus limbs in bytes: the region wiped on release
};

// Big-endian components; leading zero octets are ignored on import, exports
// are minimal. dsa_public_components is the key layer's public record.
struct dsa_params_components {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
};
struct dsa_private_components {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
    const uint8_t* y;  // null on import: computed from x
    uint32_t y_length;
    const uint8_t* x;
    uint32_t x_length;
};

// Helpers of both record families. ffc_strip: skips leading zero octets
// (null stays null, length 0). ffc_minimal_bytes: (bit length + 7) / 8.
// ffc_put: a's minimal big-endian form at dest, the field pointed at it;
// returns its end. ffc_export_new: one block (free) with the record, then
// the bytes that fill writes; ENOMEM.
const uint8_t* ffc_strip(const uint8_t* p, uint32_t* length) noexcept;
uint32_t ffc_minimal_bytes(const mp_limb* a, uint32_t n) noexcept;
uint8_t* ffc_put(const uint8_t** field, uint32_t* length, uint8_t* dest, const mp_limb* a,
                 uint32_t n) noexcept;
template <typename Record, typename Source>
Record* ffc_export_new(const Source* source, uint32_t size,
                       uint8_t* (*fill)(Record*, uint8_t*, const Source*) noexcept) noexcept
{
    auto* block = static_cast<uint8_t*>(malloc(sizeof(Record) + size));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* rec = reinterpret_cast<Record*>(block);
    fill(rec, block + sizeof(Record), source);
    return rec;
}

// ffc_copy_params_fields: p, q, g and their lengths (and DH's exponent
// bits) from one component record into another of the same family.
template <typename To, typename From>
void ffc_copy_params_fields(To* to, const From& from) noexcept
{
    to->p = from.p;
    to->q = from.q;
    to->g = from.g;
    to->p_length = from.p_length;
    to->q_length = from.q_length;
    to->g_length = from.g_length;
    if constexpr (requires { to->exponent_bits; })
        to->exponent_bits = from.exponent_bits;
}

constexpr uint32_t FFC_MAX_BYTES = 2048;  // longest p in octets
constexpr uint32_t FFC_MAX_WORDS = FFC_MAX_BYTES / 4;
constexpr uint32_t FFC_MAX_BITS = 16384;

// ffc_mr_rounds: Miller-Rabin rounds for a probable prime of `bits` bits (0
// below 16). dh_mr_rounds is the same table for the DH searches.
uint32_t ffc_mr_rounds(uint32_t bits) noexcept;
inline uint32_t dh_mr_rounds(uint32_t bits) noexcept { return ffc_mr_rounds(bits); }

// dsa_params_init: p, q, g into the limb area (2 * words(p) + 2 * words(q) +
// words(p) words) and both contexts; false for an even or too small p or q
// or g >= p.
[[nodiscard]] bool dsa_params_init(dsa_params* params, mp_limb* limbs,
                                   const dsa_params_components* c) noexcept;
// Import. Null with EINVAL for malformed or inconsistent components (p of
// more than 2048 octets, p shorter than q, g or y, q shorter than x, g >= p,
// y >= p, x >= q, a failed check with `check`), ENOMEM. Parameters are a
// plain block (free); keys live `header_room` bytes into theirs.
[[nodiscard]] dsa_params* dsa_params_from_bytes(const dsa_params_components* c,
                                                bool check) noexcept;
[[nodiscard]] dsa_key* dsa_public_from_bytes(const dsa_public_components* c, bool check,
                                             uint32_t header_room) noexcept;
[[nodiscard]] dsa_key* dsa_private_from_bytes(const dsa_private_components* c, bool check,
                                              uint32_t header_room) noexcept;
// dsa_public_copy: a public key with the same p, q, g, y; ENOMEM.
[[nodiscard]] dsa_key* dsa_public_copy(const dsa_key* key, uint32_t header_room) noexcept;
// dsa_key_free: wipes a private record's `size` bytes, frees the block.
void dsa_key_free(dsa_key* key, uint32_t header_room, bool is_private) noexcept;

// Export: minimal big-endian values p, q, g (then y, then x) written into
// buffer (of the _size bytes), the record's pointers set; returns the end.
// _new: one block (free) with the record then the bytes; ENOMEM. The
// private export holds x: wipe it before release.
uint32_t dsa_params_export_size(const dsa_params* params) noexcept;
uint32_t dsa_public_export_size(const dsa_key* key) noexcept;
uint32_t dsa_private_export_size(const dsa_key* key) noexcept;
uint8_t* dsa_params_export(dsa_params_components* out, uint8_t* buffer,
                           const dsa_params* params) noexcept;
uint8_t* dsa_public_export(dsa_public_components* out, uint8_t* buffer,
                           const dsa_key* key) noexcept;
uint8_t* dsa_private_export(dsa_private_components* out, uint8_t* buffer,
                            const dsa_key* key) noexcept;
[[nodiscard]] dsa_params_components* dsa_params_export_new(const dsa_params* params) noexcept;
[[nodiscard]] dsa_public_components* dsa_public_export_new(const dsa_key* key) noexcept;
[[nodiscard]] dsa_private_components* dsa_private_export_new(const dsa_key* key) noexcept;

// Checks: g > 1, q | p - 1, g^q = 1, q and p pass 64 Miller-Rabin rounds;
// keys also y > 1 and, with x, x != 0 and g^x = y (constant time), without
// x y^q = 1. False without errno for a failed condition, ENOMEM.
[[nodiscard]] bool dsa_params_check(const dsa_params* params) noexcept;
[[nodiscard]] bool dsa_public_check(const dsa_key* key) noexcept;
[[nodiscard]] bool dsa_private_check(const dsa_key* key) noexcept;
[[nodiscard]] bool dsa_private_check_values(const dsa_params* params, const mp_limb* y,
                                            const mp_limb* x) noexcept;

// dsa_generate: a private key on the parameters, x uniform in [1, q - 1]
// with the additional input; ENOMEM, or the generator's errno.
[[nodiscard]] dsa_key* dsa_generate(const dsa_params* params, const byte_span* parts,
                                    uint32_t count, uint32_t header_room) noexcept;

// ---------------------------------------------------------------------------
// DSA domain-parameter generation: random (p, q, g), not verifiable.
// ---------------------------------------------------------------------------

// The state of one window search by the segmented sieve of small primes.
struct dsa_sieve {
    uint32_t product[4];    // group products, below 2^32
    uint32_t primes[4][32];
    uint32_t count[4];
    uint32_t group;         // the group being filled
    uint8_t* flags;         // 1: candidate excluded
    uint32_t length;        // candidates in the window
    bool exclude_one;       // also exclude candidates = 1 mod r (safe primes)
    const mp_limb* v;       // window start
    uint32_t v_words;
    const mp_limb* step;
    uint32_t step_words;
};

// dsa_sieve_residues: the number modulo each of the four group products in
// one pass, most significant word first; products are given shifted left
// until their top bit is set, with reciprocals floor((2^64 - 1) / shifted).
void dsa_sieve_residues(uint32_t out[4], const mp_limb* number, uint32_t words,
                        const uint32_t normalised[4], const uint64_t reciprocals[4]) noexcept;
// dsa_sieve_next: marks the window's candidates divisible by a collected
// prime (or = 1 mod it with exclude_one), then empties the groups.
void dsa_sieve_next(dsa_sieve* sieve) noexcept;
inline void dh_sieve_residues(uint32_t out[4], const mp_limb* number, uint32_t words,
                              const uint32_t normalised[4], const uint64_t reciprocals[4]) noexcept
{
    dsa_sieve_residues(out, number, words, normalised, reciprocals);
}
inline void dh_sieve_next(dsa_sieve* sieve) noexcept { dsa_sieve_next(sieve); }

// ffc_sieve_window: sieves a window with every odd prime 3..bound, the base
// primes up to the largest odd s with s^2 <= bound; work is the buffer of
// ffc_sieve_buffer_bytes(bound).
uint32_t ffc_sieve_buffer_bytes(uint32_t bound) noexcept;
void ffc_sieve_window(dsa_sieve* sieve, uint32_t bound, uint8_t* work) noexcept;

// dsa_params_generate: p of L bits, q of N bits (16 <= N < L <= 16384, else
// EINVAL); ENOMEM; the prime generator's errno. Released with free.
[[nodiscard]] dsa_params* dsa_params_generate(uint32_t L, uint32_t N) noexcept;
// dsa_find_p: p = 3 mod 4 of L bits with q | p - 1 for the given q, set up
// with its context in params; false after four windows without a prime.
[[nodiscard]] bool dsa_find_p(dsa_params* params, mp_limb* p, mp_limb* r2, uint32_t L,
                              const mp_limb* q, uint32_t q_words, mp_limb* scratch,
                              uint8_t* sieve_buffer) noexcept;

// ---------------------------------------------------------------------------
// DSA signatures: r and s are qlen = (bits(q) + 7) / 8 octets each.
// ---------------------------------------------------------------------------

// dsa_sign_digest: false with EINVAL for a hash id outside 7..33, a digest
// of another length or eight failed draws; ENOMEM.
[[nodiscard]] bool dsa_sign_digest(uint8_t* r, uint8_t* s, int32_t hash, const uint8_t* digest,
                                   uint32_t length, uint32_t mode, const dsa_key* key) noexcept;
[[nodiscard]] bool dsa_sign(uint8_t* r, uint8_t* s, int32_t hash, const void* message,
                            uint32_t length, uint32_t mode, const dsa_key* key) noexcept;
// dsa_verify_digest: EINVAL for a hash id outside 0..33 or a digest of
// another length; a wrong signature is false without errno.
[[nodiscard]] bool dsa_verify_digest(const uint8_t* r, const uint8_t* s, int32_t hash,
                                     const uint8_t* digest, uint32_t length,
                                     const dsa_key* key) noexcept;
[[nodiscard]] bool dsa_verify(const uint8_t* r, const uint8_t* s, int32_t hash,
                              const void* message, uint32_t length, const dsa_key* key) noexcept;

// Test hook: when set, the random-mode nonce comes from it (words(q) words
// in [1, q - 1]; the known-answer tests supply the file's k).
typedef void dsa_nonce_fn(mp_limb* k, uint32_t words) noexcept;
extern dsa_nonce_fn* dsa_nonce_hook;

// ---------------------------------------------------------------------------
// Diffie-Hellman records
// ---------------------------------------------------------------------------

struct dh_params {
    mp_mont_ctx p;
    mp_limb* g;              // words(p) words
    mp_limb* q;              // q_words words, or null
    uint32_t q_words;
    uint32_t q_bits;         // bits of q; safe prime without q: bits of p - 1
    uint8_t safe;            // p = 2q + 1
    uint32_t exponent_bits;  // length of private exponents; 0: below q
    uint32_t group;          // named group 1..12, 0 for none
};

struct dh_key {
    dh_params params;
    mp_limb* y;        // words(p) words
    // Private keys only.
    mp_limb* x;        // words(p) words
    uint32_t x_bits;   // exponent length of g^x
    uint32_t size;     // record plus limbs in bytes: the region wiped on release
};

struct dh_params_components {
    const uint8_t* p;
    const uint8_t* q;  // null when absent
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
    uint32_t exponent_bits;  // 0: the default
};
struct dh_public_components {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
    uint32_t exponent_bits;
    const uint8_t* y;
    uint32_t y_length;
};
struct dh_private_components {
    const uint8_t* p;
    const uint8_t* q;
    const uint8_t* g;
    uint32_t p_length;
    uint32_t q_length;
    uint32_t g_length;
    uint32_t exponent_bits;
    const uint8_t* y;  // null on import: computed from x
    uint32_t y_length;
    const uint8_t* x;
    uint32_t x_length;
};

// The named groups' primes and R^2 mod p (generated constants).
extern const mp_limb dh_group1_p[32], dh_group1_r2[32], dh_group2_p[48], dh_group2_r2[48];
extern const mp_limb dh_group3_p[64], dh_group3_r2[64], dh_group4_p[96], dh_group4_r2[96];
extern const mp_limb dh_group5_p[128], dh_group5_r2[128], dh_group6_p[192], dh_group6_r2[192];
extern const mp_limb dh_group7_p[256], dh_group7_r2[256], dh_group8_p[64], dh_group8_r2[64];
extern const mp_limb dh_group9_p[96], dh_group9_r2[96], dh_group10_p[128], dh_group10_r2[128];
extern const mp_limb dh_group11_p[192], dh_group11_r2[192], dh_group12_p[256],
    dh_group12_r2[256];

// dh_group_by_index: the constant parameters of named group 1..12, null
// otherwise (never freed).
const dh_params* dh_group_by_index(uint32_t n) noexcept;
// dh_default_exponent_bits: the private exponent length for a p of L bits.
uint32_t dh_default_exponent_bits(uint32_t L) noexcept;

// Import as for DSA: null with EINVAL (empty or oversized p, a component
// longer than p, empty x, g >= p, exponent bits too large, y >= p, x out of
// range, a failed check), ENOMEM.
[[nodiscard]] dh_params* dh_params_from_bytes(const dh_params_components* c, bool check) noexcept;
[[nodiscard]] dh_key* dh_public_from_bytes(const dh_public_components* c, bool check,
                                           uint32_t header_room) noexcept;
[[nodiscard]] dh_key* dh_private_from_bytes(const dh_private_components* c, bool check,
                                            uint32_t header_room) noexcept;
[[nodiscard]] dh_key* dh_public_copy(const dh_key* key, uint32_t header_room) noexcept;
void dh_key_free(dh_key* key, uint32_t header_room, bool is_private) noexcept;
// dh_params_free: frees a record of dh_params_from_bytes or
// dh_params_generate; the named groups are left alone.
void dh_params_free(const dh_params* params) noexcept;

uint32_t dh_params_export_size(const dh_params* params) noexcept;
uint32_t dh_public_export_size(const dh_key* key) noexcept;
uint32_t dh_private_export_size(const dh_key* key) noexcept;
uint8_t* dh_params_export(dh_params_components* out, uint8_t* buffer,
                          const dh_params* params) noexcept;
uint8_t* dh_public_export(dh_public_components* out, uint8_t* buffer, const dh_key* key) noexcept;
uint8_t* dh_private_export(dh_private_components* out, uint8_t* buffer,
                           const dh_key* key) noexcept;
[[nodiscard]] dh_params_components* dh_params_export_new(const dh_params* params) noexcept;
[[nodiscard]] dh_public_components* dh_public_export_new(const dh_key* key) noexcept;
[[nodiscard]] dh_private_components* dh_private_export_new(const dh_key* key) noexcept;

[[nodiscard]] bool dh_params_check(const dh_params* params) noexcept;
[[nodiscard]] bool dh_public_check(const dh_key* key) noexcept;
[[nodiscard]] bool dh_private_check(const dh_key* key) noexcept;
// dh_params_check_values: the parameter checks; *safe (when asked) tells
// whether p without q was found to be a safe prime.
[[nodiscard]] bool dh_params_check_values(const dh_params* params, bool* safe) noexcept;
// dh_public_value_valid: 1 < y < p - 1 and y in the subgroup of q (y^q = 1,
// or the Jacobi symbol when q = (p - 1) / 2); scratch of
// mp_mont_exp_scratch_words(p) words.
[[nodiscard]] bool dh_public_value_valid(const dh_params* params, const mp_limb* y,
                                         mp_limb* scratch) noexcept;
// dh_exp_base: out = g^x mod p over x_bits bits in constant time (the
// base-2 form when g = 2); scratch of dh_exp_scratch_words words, wiped.
uint32_t dh_exp_scratch_words(const dh_params* params) noexcept;
void dh_exp_base(mp_limb* out, const mp_limb* x, const dh_params* params, uint32_t x_bits,
                 mp_limb* scratch) noexcept;

// dh_params_generate: N = 0, a safe prime of L bits (16..16384) with g = 2;
// N > 0, p with an N-bit prime q dividing p - 1 by the DSA generator.
// EINVAL, ENOMEM, EAGAIN (no safe prime in 64 windows). dh_params_free.
[[nodiscard]] dh_params* dh_params_generate(uint32_t L, uint32_t N) noexcept;
[[nodiscard]] bool dh_safe_prime_generate(dh_params* params, mp_limb* p, mp_limb* r2, uint32_t L,
                                          mp_limb* scratch, uint8_t* sieve_buffer) noexcept;
// dh_generate: a private key on the parameters; EINVAL without q and
// exponent bits; ENOMEM; the generator's errno.
[[nodiscard]] dh_key* dh_generate(const dh_params* params, const byte_span* parts, uint32_t count,
                                  uint32_t header_room) noexcept;
// dh_shared_secret: out (B = (bits(p) + 7) / 8 bytes) = peer^x mod p; false
// with EINVAL for a peer longer than p, an invalid peer or a degenerate
// secret (1, or p - 1 without q); ENOMEM.
[[nodiscard]] bool dh_shared_secret(uint8_t* out, const dh_key* key, const uint8_t* peer,
                                    uint32_t length) noexcept;

// ---------------------------------------------------------------------------
// The DSA and DH branches of the key layer
// ---------------------------------------------------------------------------

// The (L, N) pairs a DSA handle may have.
bool pkey_dsa_size_allowed(uint32_t L, uint32_t N) noexcept;
// pkey_dsa_public_wrap, pkey_dsa_private_wrap: a DSA handle around an object
// built with the public (full) header room; a size outside the four pairs
// releases the object (private: wiped) with EINVAL. Null gives null.
[[nodiscard]] pkey* pkey_dsa_public_wrap(dsa_key* key) noexcept;
[[nodiscard]] pkey* pkey_dsa_private_wrap(dsa_key* key) noexcept;
// pkey_dh_public_wrap, pkey_dh_private_wrap: the same for DH, refusing a p
// below 1024 bits.
[[nodiscard]] pkey* pkey_dh_public_wrap(dh_key* key) noexcept;
[[nodiscard]] pkey* pkey_dh_private_wrap(dh_key* key) noexcept;

// Loading branches: the handle of a decoded record of id-dsa,
// dhpublicnumber or dhKeyAgreement.
[[nodiscard]] pkey* pkey_dsa_private_from_record(const pkcs8_record* rec, bool check) noexcept;
[[nodiscard]] pkey* pkey_dh_private_from_record(const pkcs8_record* rec, bool check) noexcept;
[[nodiscard]] pkey* pkey_dsa_public_from_record(const spki_record* rec, bool check) noexcept;
[[nodiscard]] pkey* pkey_dh_public_from_record(const spki_record* rec, bool check) noexcept;

// Signing branches.
[[nodiscard]] byte_buffer* pkey_dsa_sign(pkey* key, int32_t hash, const void* data,
                                         uint32_t length, int digest, uint32_t flags,
                                         va_list ap) noexcept;
[[nodiscard]] bool pkey_dsa_verify(pkey* key, int32_t hash, const void* data, uint32_t length,
                                   int digest, const void* signature, uint32_t signature_length,
                                   uint32_t flags, va_list ap) noexcept;

// Encoder rows: the records the DER and PEM writers take, filled from an
// export block that the caller releases (the private ones wiped over
// *export_length bytes, then free). Null with errno (ENOMEM).
[[nodiscard]] void* pkey_dsa_traditional_record(const pkey* key, asn1_dsa_private_key* out,
                                                uint32_t* export_length) noexcept;
[[nodiscard]] void* pkey_dsa_pkcs8_record(const pkey* key, pkcs8_record* out,
                                          uint32_t* export_length) noexcept;
[[nodiscard]] void* pkey_dh_pkcs8_record(const pkey* key, pkcs8_record* out,
                                         uint32_t* export_length) noexcept;
[[nodiscard]] void* pkey_dsa_spki_record(const pkey* key, spki_record* out) noexcept;
[[nodiscard]] void* pkey_dh_spki_record(const pkey* key, spki_record* out) noexcept;

// Generation rows: DSA by (L, N) (the four pairs), DH by named-group index
// 1..12; _like: on the parameters of an existing handle; from parameters.
struct pkey_dsa_gen_params {
    uint32_t L;
    uint32_t N;
};
[[nodiscard]] pkey* pkey_dsa_generate(const pkey_dsa_gen_params* size, const byte_span* parts,
                                      uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dh_generate(uint32_t group, const byte_span* parts,
                                     uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dsa_generate_like(const pkey* key, const byte_span* parts,
                                           uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dh_generate_like(const pkey* key, const byte_span* parts,
                                          uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dsa_generate_from_params(const dsa_params* params,
                                                  const byte_span* parts,
                                                  uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dh_generate_from_params(const dh_params* params, const byte_span* parts,
                                                 uint32_t count) noexcept;

// Component rows: exports (one block, free) and imports of public keys, and
// the public handle of a private one.
[[nodiscard]] dsa_public_components* pkey_dsa_public_components_of(const pkey* key) noexcept;
[[nodiscard]] dh_public_components* pkey_dh_public_components(const pkey* key) noexcept;
[[nodiscard]] pkey* pkey_dsa_public_from_components(const dsa_public_components* c,
                                                    bool check) noexcept;
[[nodiscard]] pkey* pkey_dh_public_from_components(const dh_public_components* c,
                                                   bool check) noexcept;
[[nodiscard]] pkey* pkey_dsa_public_from_private(const pkey* key) noexcept;
[[nodiscard]] pkey* pkey_dh_public_from_private(const pkey* key) noexcept;

// Comparison and checks.
bool pkey_dh_params_equal(const dh_params* a, const dh_params* b) noexcept;
bool pkey_dsa_equal(const pkey* a, const pkey* b, bool with_private) noexcept;
bool pkey_dh_equal(const pkey* a, const pkey* b, bool with_private) noexcept;
// pkey_dh_derive: the shared secret of own (private DH) with the peer's
// handle (same parameters, else EINVAL), in a byte_buffer (buf_free) of
// the length of p, leading zeros dropped with strip; ENOMEM.
[[nodiscard]] byte_buffer* pkey_dh_derive(const pkey* own, const pkey* peer, bool strip) noexcept;
