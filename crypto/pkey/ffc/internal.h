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

// ---------------------------------------------------------------------------
// What both families' records share. ffc_numbers tells where a record keeps
// p, q and g (and a key's y and x), so that one routine serves DSA and DH.
// ---------------------------------------------------------------------------

constexpr uint32_t FFC_MAX_BYTES = 2048;  // longest p in octets
constexpr uint32_t FFC_MAX_WORDS = FFC_MAX_BYTES / 4;
constexpr uint32_t FFC_MAX_BITS = 16384;

struct ffc_numbers {
    const mp_mont_ctx* p;
    const mp_limb* q;        // null: DH parameters without q
    uint32_t q_words;
    uint32_t q_bits;         // as the record keeps it (DH: p - 1's for a safe prime)
    const mp_limb* g;        // words(p) words
    const mp_limb* y;        // null: parameters
    const mp_limb* x;        // null: parameters, public keys, comparisons of public parts
    uint32_t x_words;        // words of a private x on these parameters
    uint32_t exponent_bits;  // DH's private-exponent length as exported; 0 for DSA
};

struct dh_params;
struct dh_key;
// ffc_numbers_of: the numbers of a record; a key's x only with_private.
// ffc_with_key: a key's y and x (or null) added to its parameters' numbers.
inline ffc_numbers ffc_with_key(ffc_numbers n, const mp_limb* y, const mp_limb* x) noexcept
{
    n.y = y;
    n.x = x;
    return n;
}
ffc_numbers ffc_numbers_of(const dsa_params* params) noexcept;
ffc_numbers ffc_numbers_of(const dsa_key* key, bool with_private) noexcept;
ffc_numbers ffc_numbers_of(const dh_params* params) noexcept;
ffc_numbers ffc_numbers_of(const dh_key* key, bool with_private) noexcept;

// ffc_numbers_equal: the same p, q (or both none) with the same q bits, g
// and y; where either gives x, the same x, compared in constant time.
bool ffc_numbers_equal(const ffc_numbers& a, const ffc_numbers& b) noexcept;

// ffc_input: the big-endian values of an import. ffc_strip_input: skips
// their leading zero octets (a null value stays null, length 0); true when
// p is not empty, at most FFC_MAX_BYTES and not shorter than q, g and y (each
// family adds its own rules). ffc_strip: the same for one value.
struct ffc_input {
    const uint8_t *p, *q, *g, *y, *x;
    uint32_t p_length, q_length, g_length, y_length, x_length;
    uint32_t exponent_bits;  // DH
};
bool ffc_strip_input(ffc_input* in) noexcept;
const uint8_t* ffc_strip(const uint8_t* p, uint32_t* length) noexcept;

// ffc_record_new: a zeroed block of header_room + bytes, returning the
// record header_room bytes into it (released with pkey_record_free); null
// with ENOMEM. ffc_limbs_new: zeroed limbs (free); null with ENOMEM.
[[nodiscard]] void* ffc_record_new(uint32_t header_room, size_t bytes) noexcept;
[[nodiscard]] mp_limb* ffc_limbs_new(size_t words) noexcept;
// ffc_refuse: releases a key record whose import failed (a private one
// wiped) and gives null with ENOMEM when that was the cause, else EINVAL.
template <typename Key>
Key* ffc_refuse(Key* key, uint32_t header_room, bool is_private) noexcept
{
    const int err = errno == ENOMEM ? ENOMEM : EINVAL;
    pkey_record_free(key, header_room, is_private);
    return pkey_fail<Key>(err);
}

// ffc_minimal_bytes: (bit length + 7) / 8. ffc_put: a's minimal big-endian
// form at dest, the field pointed at it; returns its end.
inline uint32_t ffc_minimal_bytes(const mp_limb* a, uint32_t n) noexcept
{
    return (mp_bit_length(a, n) + 7) / 8;
}
inline uint8_t* ffc_put(const uint8_t** field, uint32_t* length, uint8_t* dest, const mp_limb* a,
                        uint32_t n) noexcept
{
    const uint32_t len = ffc_minimal_bytes(a, n);
    (void)mp_to_bytes_be(dest, len, a, n);
    *field = dest;
    *length = len;
    return dest + len;
}

// The body of every export. ffc_export_values: the one rule of what an
// export holds, so that the size counted and the bytes written cannot
// disagree: p, q (when there is one), g, then y and x as far as the
// component record has fields for them (the numbers must give those);
// visit(field, length field, value, words) in that order.
// ffc_export_size: their minimal lengths summed. ffc_export: the values
// into buffer, the record's fields pointed at them (q null without one,
// DH's exponent bits set); returns the end. ffc_export_new: one block
// (free) with the record, then the bytes; ENOMEM.
template <typename Components, typename Visit>
void ffc_export_values(const ffc_numbers& n, Visit&& visit) noexcept
{
    const uint32_t w = n.p->words;
    visit(&Components::p, &Components::p_length, n.p->modulus, w);
    if (n.q)
        visit(&Components::q, &Components::q_length, n.q, n.q_words);
    visit(&Components::g, &Components::g_length, n.g, w);
    if constexpr (requires { &Components::y; })
        visit(&Components::y, &Components::y_length, n.y, w);
    if constexpr (requires { &Components::x; })
        visit(&Components::x, &Components::x_length, n.x, n.x_words);
}
template <typename Components>
uint32_t ffc_export_size(const ffc_numbers& n) noexcept
{
    uint32_t size = 0;
    ffc_export_values<Components>(n, [&](auto, auto, const mp_limb* a, uint32_t words) noexcept {
        size += ffc_minimal_bytes(a, words);
    });
    return size;
}
template <typename Components>
uint8_t* ffc_export(Components* out, uint8_t* buffer, const ffc_numbers& n) noexcept
{
    out->q = nullptr;
    out->q_length = 0;
    if constexpr (requires { out->exponent_bits; })
        out->exponent_bits = n.exponent_bits;
    ffc_export_values<Components>(
        n, [&](auto field, auto length, const mp_limb* a, uint32_t words) noexcept {
            buffer = ffc_put(&(out->*field), &(out->*length), buffer, a, words);
        });
    return buffer;
}
template <typename Components>
Components* ffc_export_new(const ffc_numbers& n) noexcept
{
    auto* block =
        static_cast<uint8_t*>(malloc(sizeof(Components) + ffc_export_size<Components>(n)));
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* rec = reinterpret_cast<Components*>(block);
    (void)ffc_export(rec, block + sizeof(Components), n);
    return rec;
}

// ffc_mr_rounds: Miller-Rabin rounds for a probable prime of `bits` bits (0
// below 16), for the prime searches of both families.
uint32_t ffc_mr_rounds(uint32_t bits) noexcept;
// ffc_random_bits: v (words(L) words) = L random bits with bit L - 1 set;
// false with the generator's errno.
[[nodiscard]] bool ffc_random_bits(mp_limb* v, uint32_t L) noexcept;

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
// dsa_public_copy: a public key with the same p, q, g, y; ENOMEM. Keys are
// released with pkey_record_free (a private one wiped over its `size`).
[[nodiscard]] dsa_key* dsa_public_copy(const dsa_key* key, uint32_t header_room) noexcept;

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
// dh_sieve_residues, dh_sieve_next: the same two for the safe-prime search.
void dh_sieve_residues(uint32_t out[4], const mp_limb* number, uint32_t words,
                       const uint32_t normalised[4], const uint64_t reciprocals[4]) noexcept;
void dh_sieve_next(dsa_sieve* sieve) noexcept;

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
// Key-layer bodies both families share, over a family record F that names
// the family's key record (F::key, F::params, F::public_components), its
// type, its size rule (F::allowed), its record operations and its encoder
// records. The method rows and the pkey_dsa_ and pkey_dh_ functions below
// are these, or call them.
// ---------------------------------------------------------------------------

template <typename F>
const typename F::key* ffc_key_of(const pkey* key) noexcept
{
    return static_cast<const typename F::key*>(key->object);
}

// ffc_wrap: the handle around a key record built with the public (full)
// header room; a record outside the family's sizes is released (a private
// one wiped) with EINVAL. Null gives null.
template <typename F>
pkey* ffc_wrap(typename F::key* key, bool is_private) noexcept
{
    if (!key)
        return nullptr;
    if (!F::allowed(key)) {
        pkey_record_free(key, is_private ? PKEY_FULL_ROOM : PKEY_PUBLIC_ROOM, is_private);
        return pkey_fail(EINVAL);
    }
    if (!is_private)
        return pkey_public_handle(key, F::type);
    return &pkey_full_handle(key, F::type, key, key->size)->head;
}

template <typename F>
pkey* ffc_generate_on(const typename F::params* params, const byte_span* parts,
                      uint32_t count) noexcept
{
    return ffc_wrap<F>(F::generate_key(params, parts, count, PKEY_FULL_ROOM), true);
}
template <typename F>
pkey* ffc_generate_like(const pkey* key, const byte_span* parts, uint32_t count) noexcept
{
    return ffc_generate_on<F>(&ffc_key_of<F>(key)->params, parts, count);
}
template <typename F>
pkey* ffc_generate_from_params(const pkey_params* params, const byte_span* parts,
                               uint32_t count) noexcept
{
    const typename F::params* own = F::params_of(params);
    return own ? ffc_generate_on<F>(own, parts, count) : pkey_fail(EINVAL);
}

template <typename F>
typename F::public_components* ffc_public_components(const pkey* key) noexcept
{
    return F::public_export_new(ffc_key_of<F>(key));
}
template <typename F>
pkey* ffc_public_from_components(const typename F::public_components* c, bool check) noexcept
{
    return ffc_wrap<F>(F::public_from_bytes(c, check, PKEY_PUBLIC_ROOM), false);
}
template <typename F>
pkey* ffc_public_from_private(const pkey* key) noexcept
{
    return ffc_wrap<F>(F::public_copy(ffc_key_of<F>(key), PKEY_PUBLIC_ROOM), false);
}

// The encoder rows: the family's record filled from an export block, moved
// into the scratch.
template <typename F>
bool ffc_private_fill(pkcs8_record* rec, const pkey* key, uint8_t* scratch,
                      uint32_t* used) noexcept
{
    uint32_t length = 0;
    void* block = F::private_record(key, rec, &length);
    der_field* fields[5];
    F::private_fields(rec, fields);
    return pkey_move_export(block, length, scratch, used, fields, 5);
}
template <typename F>
bool ffc_public_fill(spki_record* rec, const pkey* key, uint8_t* scratch, uint32_t* used) noexcept
{
    void* block = F::public_record(key, rec);
    const uint32_t length = static_cast<uint32_t>(sizeof(typename F::public_components)) +
                            F::public_export_size(ffc_key_of<F>(key));
    auto& k = F::spki_key(rec);
    der_field* const fields[] = {&k.params.p, &k.params.q, &k.params.g, &k.y};
    return pkey_move_export(block, length, scratch, used, fields, 4);
}

// Comparison, checks and size rows.
template <typename F>
bool ffc_public_equal(const pkey* a, const pkey* b) noexcept
{
    return F::equal(a, b, false);
}
// Called once the public parts match, so only x decides.
template <typename F>
mp_limb ffc_private_mask(const pkey* a, const pkey* b) noexcept
{
    return static_cast<mp_limb>(0) - static_cast<mp_limb>(F::equal(a, b, true));
}
template <typename F>
bool ffc_private_ok(const pkey* key) noexcept
{
    return F::private_check(ffc_key_of<F>(key));
}
template <typename F>
bool ffc_public_ok(const pkey* key) noexcept
{
    return F::public_check(ffc_key_of<F>(key));
}
template <typename F>
uint32_t ffc_bits(const pkey* key) noexcept
{
    return ffc_key_of<F>(key)->params.p.bits;
}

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
// 1..12; from parameters.
struct pkey_dsa_gen_params {
    uint32_t L;
    uint32_t N;
};
[[nodiscard]] pkey* pkey_dsa_generate(const pkey_dsa_gen_params* size, const byte_span* parts,
                                      uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dh_generate(uint32_t group, const byte_span* parts,
                                     uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dsa_generate_from_params(const dsa_params* params,
                                                  const byte_span* parts,
                                                  uint32_t count) noexcept;
[[nodiscard]] pkey* pkey_dh_generate_from_params(const dh_params* params, const byte_span* parts,
                                                 uint32_t count) noexcept;

// Component rows: exports (one block, free) and imports of public keys.
[[nodiscard]] dsa_public_components* pkey_dsa_public_components_of(const pkey* key) noexcept;
[[nodiscard]] dh_public_components* pkey_dh_public_components(const pkey* key) noexcept;
[[nodiscard]] pkey* pkey_dsa_public_from_components(const dsa_public_components* c,
                                                    bool check) noexcept;
[[nodiscard]] pkey* pkey_dh_public_from_components(const dh_public_components* c,
                                                   bool check) noexcept;

// Comparison and checks.
bool pkey_dh_params_equal(const dh_params* a, const dh_params* b) noexcept;
bool pkey_dsa_equal(const pkey* a, const pkey* b, bool with_private) noexcept;
bool pkey_dh_equal(const pkey* a, const pkey* b, bool with_private) noexcept;
// pkey_dh_derive: the shared secret of own (private DH) with the peer's
// handle (same parameters, else EINVAL), in a byte_buffer (buf_free) of
// the length of p, leading zeros dropped with strip; ENOMEM.
[[nodiscard]] byte_buffer* pkey_dh_derive(const pkey* own, const pkey* peer, bool strip) noexcept;
