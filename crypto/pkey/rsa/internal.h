// Internals of RSA and RSA-PSS: the key record, the operations, the
// paddings and the handle wrappers, exposed for tests.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/mp/mp.h"
#include "crypto/pkey/internal.h"
#include "crypto/runtime/buffer.h"

#include <atomic>
#include <stdint.h>

// pss_size_rule: the modulus of `bits` bits holds salt, digest and two
// bytes; the digest is the PSS hash's when restricted, else MD5's.
bool pss_size_rule(const pss_params* pss, uint32_t bits) noexcept;

// ---------------------------------------------------------------------------
// RSA key record: header room, then this record, then its limb area.
// ---------------------------------------------------------------------------

struct rsa_prime {
    mp_mont_ctx ctx;       // constant-time set-up: the prime is secret
    mp_limb* exponent;     // d mod (p - 1), words(p) words
    mp_limb* coefficient;  // 0 (first prime), qInv (second, words(p1)), t_i (later)
};

struct rsa_key {
    mp_mont_ctx n;         // variable-time set-up: the modulus is public
    const mp_limb* e;
    uint32_t e_bits;
    // Private part.
    mp_limb* d;            // words(n) words
    rsa_prime primes[10];
    uint32_t size;         // record plus limb area in bytes: the region wiped on release
    uint8_t prime_count;
};

constexpr uint32_t RSA_MAX_BYTES = 2048;  // longest modulus in bytes
constexpr uint32_t RSA_MAX_WORDS = RSA_MAX_BYTES / 4;
static_assert(PKEY_EXPORT_SCRATCH >= 6 * RSA_MAX_BYTES + 128, "room for ten primes' components");

inline uint32_t rsa_bytes(const rsa_key* key) noexcept { return (key->n.bits + 7) / 8; }
// Word count of e as stored: its byte length rounded up to words.
inline uint32_t rsa_e_words(const rsa_key* key) noexcept { return ((key->e_bits + 7) / 8 + 3) / 4; }

// Component records of RSA import and export (big-endian, leading zero
// bytes ignored on import; the first prime has no coefficient).
struct rsa_private_components {
    const uint8_t* n;
    const uint8_t* e;
    uint32_t n_length;
    uint32_t e_length;
    const uint8_t* d;
    const uint8_t* prime[10];
    const uint8_t* exponent[10];
    const uint8_t* coefficient[10];
    uint32_t d_length;
    uint32_t prime_length[10];
    uint32_t exponent_length[10];
    uint32_t coefficient_length[10];
    uint8_t prime_count;
};

// rsa_encrypt_raw: out = in^e mod n on k-byte blocks, in not compared with n.
[[nodiscard]] bool rsa_encrypt_raw(uint8_t* out, const uint8_t* in, const rsa_key* key) noexcept;
// rsa_public_op: out = in^e mod n for verification; in must be below n
// (EINVAL). Variable time.
[[nodiscard]] bool rsa_public_op(uint8_t* out, const uint8_t* in, const rsa_key* key) noexcept;
// rsa_crt_exp_scratch_words: scratch words of rsa_crt_exp for the key.
uint32_t rsa_crt_exp_scratch_words(const rsa_key* key) noexcept;
// rsa_crt_exp: out (words(n) words) = c^d mod n by the CRT over all primes.
void rsa_crt_exp(mp_limb* out, const mp_limb* c, const rsa_key* key, mp_limb* scratch) noexcept;
// rsa_private_op: the private operation on a k-byte block, checked by one
// comparison of s^e mod n with the input (constant time); out untouched
// and EINVAL on failure. Blinding
// values non-null (an rsa_blinding's `values`): the input is blinded by the
// stored pair, a fresh one drawn when its use count is 0.
[[nodiscard]] bool rsa_private_op(uint8_t* out, const uint8_t* in, const rsa_key* key,
                                  mp_limb* blinding_values) noexcept;
[[nodiscard]] bool rsa_private_op_unblinded(uint8_t* out, const uint8_t* in,
                                            const rsa_key* key) noexcept;
// rsa_decrypt_raw: the private operation with blinding storage: null, a
// one-time pair; null values, storage allocated and left in the record for
// later calls; else values of 8 * words(n) + 4 bytes (EINVAL otherwise).
[[nodiscard]] bool rsa_decrypt_raw(uint8_t* out, const uint8_t* in, const rsa_key* key,
                                   rsa_blinding* blinding) noexcept;

// Import, copy, export and checks. Records are returned as a pointer
// `header_room` bytes into one heap block (free the block, wiping a private
// record's `size` bytes first). Every import refuses (EINVAL) an even e or
// one below 3. A private import is constant time in the secret values: n,
// e, the fields' lengths and the primes' bit lengths are public; d and the
// CRT values are read at the width of n or of their prime, whatever their
// leading zeros.
[[nodiscard]] bool rsa_public_init(rsa_key* key, mp_limb* limbs, const uint8_t* n,
                                   uint32_t n_length, const uint8_t* e,
                                   uint32_t e_length) noexcept;
[[nodiscard]] rsa_key* rsa_public_from_bytes(const rsa_public_components* c, bool check,
                                             uint32_t header_room) noexcept;
[[nodiscard]] rsa_key* rsa_private_from_bytes(const rsa_private_components* c, bool check,
                                              uint32_t header_room) noexcept;
// rsa_private_limbs_valid: mask of n = the product of the primes, d < n,
// every d_i < p_i, every coefficient below its modulus and inverting the
// product of the earlier primes, which makes the primes pairwise coprime
// (constant time; the primes' bit lengths are public).
mp_limb rsa_private_limbs_valid(const rsa_key* key) noexcept;
[[nodiscard]] rsa_key* rsa_public_copy(const rsa_key* key, uint32_t header_room) noexcept;
uint32_t rsa_public_export_size(const rsa_key* key) noexcept;
uint8_t* rsa_public_export(rsa_public_components* out, uint8_t* buffer,
                           const rsa_key* key) noexcept;
[[nodiscard]] rsa_public_components* rsa_public_export_new(const rsa_key* key) noexcept;
uint32_t rsa_private_export_size(const rsa_key* key) noexcept;
uint8_t* rsa_private_export(rsa_private_components* out, uint8_t* buffer,
                            const rsa_key* key) noexcept;
[[nodiscard]] rsa_private_components* rsa_private_export_new(const rsa_key* key) noexcept;
// rsa_public_check: e an odd probable prime above 1, no factor of n up to
// 751, gcd(2^(n-1) mod n - 1, n) = 1. rsa_private_check: every prime a
// probable prime (above 751 when one word), the CRT values consistent with
// d, e and the primes, n their product. False (ENOMEM when out of memory).
[[nodiscard]] bool rsa_public_check(const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_private_check(const rsa_key* key) noexcept;

// rsa_generate: a private key of `bits` bits (512..16384 by prime count)
// with public exponent e (odd, >= 3) and a prime count by request (0 and 2:
// two; 1: chosen by size; 3..5), additional input mixed into every prime
// draw; header room as above. Null with EINVAL, ENOMEM, or the prime
// generator's EAGAIN or EIO. The time shows the prime search's rejected
// candidates; the primes, d and the CRT values are handled in constant time.
[[nodiscard]] rsa_key* rsa_generate(uint32_t bits, uint32_t e, uint32_t prime_count_request,
                                    const byte_span* parts, uint32_t span_count,
                                    uint32_t header_room) noexcept;
// The working state of one generation (heap, wiped as a whole at the end):
// the primes, each in t / 32 + 1 words for primes of t or t + 1 bits.
constexpr uint32_t RSA_MAX_BITS = 16384;
constexpr uint32_t RSA_MAX_PRIMES = 5;
constexpr uint32_t RSA_KEYGEN_PRIME_WORDS = RSA_MAX_BITS / 2 / 32 + 1;
struct rsa_keygen_state {
    mp_limb p[RSA_MAX_PRIMES][RSA_KEYGEN_PRIME_WORDS];
    mp_limb pm1[RSA_MAX_PRIMES][RSA_KEYGEN_PRIME_WORDS];  // p_i - 1
    mp_limb n[RSA_MAX_PRIMES * RSA_KEYGEN_PRIME_WORDS];
    mp_limb phi[RSA_MAX_PRIMES * RSA_KEYGEN_PRIME_WORDS];  // then L
    mp_limb d[RSA_MAX_PRIMES * RSA_KEYGEN_PRIME_WORDS + 1];
    mp_limb t[RSA_MAX_PRIMES * RSA_KEYGEN_PRIME_WORDS + 1];
    mp_limb g[RSA_KEYGEN_PRIME_WORDS];
    mp_limb dp[RSA_MAX_PRIMES][RSA_KEYGEN_PRIME_WORDS];
    mp_limb coef[RSA_MAX_PRIMES][RSA_KEYGEN_PRIME_WORDS];
};
// rsa_keygen_derive: from the count primes in st->p (h words each, of
// pbits[i] bits (public), distinct, p_i - 1 prime to e): n, L, d = e^-1 mod L,
// the CRT exponents and coefficients. All ones when d > 2^(bits/2) and every
// inverse exists, else 0. Constant time; n's length is the caller's check.
mp_limb rsa_keygen_derive(rsa_keygen_state* st, uint32_t count, uint32_t h,
                          const uint32_t* pbits, uint32_t e, uint32_t bits) noexcept;
// rsa_keygen_row: the smallest modulus size for a prime count (512 for 0..2,
// 2048, 4096, 8192 for 3..5, 0 otherwise).
uint32_t rsa_keygen_row(uint32_t prime_count) noexcept;

// rsa_key_free: wipes a private record's `size` bytes (private true) and
// frees the block built with header_room.
void rsa_key_free(rsa_key* key, uint32_t header_room, bool is_private) noexcept;

// pkey_rsa_private_wrap: an RSA (pss null) or RSA-PSS handle around a
// private object built with the full header room; with check the PSS size
// rule applies (EINVAL, object wiped and freed). Null object: null.
[[nodiscard]] pkey* pkey_rsa_private_wrap(rsa_key* key, const pss_params* pss,
                                          bool check) noexcept;
// pkey_rsa_public_wrap: a public RSA handle around an object built with the
// public header room (pss null), or an RSA-PSS one around an object built
// with the full header room. Null object: null.
[[nodiscard]] pkey* pkey_rsa_public_wrap(rsa_key* key, const pss_params* pss) noexcept;

// ---------------------------------------------------------------------------
// PKCS #1 v1.5 and PSS
// ---------------------------------------------------------------------------

// rsa_digest_info: the DER DigestInfo prefix of a hash id (length in
// *length), null for a hash without one.
const uint8_t* rsa_digest_info(int32_t hash, uint32_t* length) noexcept;
// rsa_pkcs1_v15_encode: the k-byte EMSA-PKCS1-v1_5 block; EINVAL for a hash
// without DigestInfo or k below D + P + 11.
[[nodiscard]] bool rsa_pkcs1_v15_encode(uint8_t* block, uint32_t k, int32_t hash,
                                        const uint8_t* digest, uint32_t digest_length) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_sign_core(uint8_t* sig, int32_t hash, const uint8_t* digest,
                                           uint32_t digest_length, const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_verify_core(const uint8_t* sig, int32_t hash,
                                             const uint8_t* digest, uint32_t digest_length,
                                             const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_sign_digest(uint8_t* sig, int32_t hash, const uint8_t* digest,
                                             uint32_t digest_length, const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_verify_digest(const uint8_t* sig, int32_t hash,
                                               const uint8_t* digest, uint32_t digest_length,
                                               const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_sign(uint8_t* sig, int32_t hash, const void* message,
                                      uint32_t length, const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pkcs1_v15_verify(const uint8_t* sig, int32_t hash, const void* message,
                                        uint32_t length, const rsa_key* key) noexcept;

// rsa_pss_encode: the k-byte PSS block of a modulus of mod_bits bits with
// the given salt (EINVAL for the size checks). rsa_pss_check_block: true
// when the k-byte block is a valid encoding of m_hash (EINVAL for the size
// checks, false without errno for a mismatch).
[[nodiscard]] bool rsa_pss_encode(uint8_t* block, uint32_t mod_bits, int32_t hash,
                                  int32_t mgf1_hash_id, uint32_t salt_length, uint8_t trailer,
                                  const uint8_t* m_hash, uint32_t m_hash_length,
                                  const uint8_t* salt) noexcept;
[[nodiscard]] bool rsa_pss_check_block(const uint8_t* block, uint32_t mod_bits, int32_t hash,
                                       int32_t mgf1_hash_id, uint32_t salt_length,
                                       uint8_t trailer, const uint8_t* m_hash,
                                       uint32_t m_hash_length) noexcept;
[[nodiscard]] bool rsa_pss_sign_digest(uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                                       uint32_t salt_length, uint32_t trailer,
                                       const uint8_t* m_hash, uint32_t m_hash_length,
                                       const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pss_verify_digest(const uint8_t* sig, int32_t hash,
                                         int32_t mgf1_hash_id, uint32_t salt_length,
                                         uint32_t trailer, const uint8_t* m_hash,
                                         uint32_t m_hash_length, const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pss_sign(uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                                uint32_t salt_length, uint32_t trailer, const void* message,
                                uint32_t length, const rsa_key* key) noexcept;
[[nodiscard]] bool rsa_pss_verify(const uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                                  uint32_t salt_length, uint32_t trailer, const void* message,
                                  uint32_t length, const rsa_key* key) noexcept;

// ---------------------------------------------------------------------------
// RSA encryption: PKCS #1 v1.5 and OAEP. k = the modulus length in bytes;
// ciphertexts are k-byte blocks. Decryption is constant time in the
// decrypted block: padding checked with masks, the message moved by a
// rotation that touches every octet, the full copy length always written
// (zeros beyond the message, all zeros on any failure).
// ---------------------------------------------------------------------------

// rsa_pkcs1_v15_encrypt: EINVAL for a modulus below 81 bits or a message
// longer than k - 11; the generator's or the raw operation's errno.
[[nodiscard]] bool rsa_pkcs1_v15_encrypt(uint8_t* out, const uint8_t* message, uint32_t length,
                                         const rsa_key* key) noexcept;
// rsa_pkcs1_v15_decrypt: the message into out (room for k - 11 octets), its
// length into *length_out (0 on failure). blinding as rsa_decrypt_raw takes
// it. EINVAL for a modulus below 81 bits, a ciphertext not below n, a failed
// private operation and any padding error. A padding error is told apart
// through the result and errno: a padding oracle, should this ever be fed
// ciphertexts from outside.
[[nodiscard]] bool rsa_pkcs1_v15_decrypt(uint8_t* out, const uint8_t* ciphertext,
                                         uint32_t* length_out, const rsa_key* key,
                                         rsa_blinding* blinding) noexcept;
// rsa_oaep_encrypt: hash hashes the label, mgf1_hash_id drives MGF1; both
// must be registry hashes with a digest (7..33), else EINVAL, as for a
// modulus below 2 hLen + 2 octets or a message longer than k - 2 hLen - 2.
[[nodiscard]] bool rsa_oaep_encrypt(uint8_t* out, const uint8_t* message, uint32_t length,
                                    const rsa_key* key, int32_t hash, int32_t mgf1_hash_id,
                                    const uint8_t* label, uint32_t label_length) noexcept;
// rsa_oaep_decrypt: the message into out (room for k - 2 hLen - 2 octets);
// failures as above, every one EINVAL alike.
[[nodiscard]] bool rsa_oaep_decrypt(uint8_t* out, const uint8_t* ciphertext, uint32_t* length_out,
                                    const rsa_key* key, rsa_blinding* blinding, int32_t hash,
                                    int32_t mgf1_hash_id, const uint8_t* label,
                                    uint32_t label_length) noexcept;
// rsa_ct_unpad_copy: rotates block (block_length octets) left by
// message_start, writes exactly copy_length octets to out (the message
// masked by valid, zeros past it), *length_out = valid AND (block_length -
// message_start); errno EINVAL when valid is 0, untouched when all ones;
// returns valid's low bit. valid is a mask (0 or all ones).
bool rsa_ct_unpad_copy(uint8_t* out, uint32_t* length_out, uint8_t* block, uint32_t block_length,
                       uint32_t copy_length, uint32_t message_start, uint32_t valid) noexcept;

// Test hook: when set, PSS salts come from it instead of the random
// generator (known-answer tests with a given salt).
typedef void pss_salt_fn(uint8_t* out, uint32_t length) noexcept;
extern std::atomic<pss_salt_fn*> rsa_pss_salt_hook;

// pkey_rsa_sign: a byte_buffer of the modulus length with the PSS signature
// of the record's parameters (digest 1: data is the digest).
[[nodiscard]] byte_buffer* pkey_rsa_sign(const rsa_key* key, int32_t hash, const void* data,
                                         uint32_t length, int digest,
                                         const pss_params* pss) noexcept;
