// Multi-precision integers on 32-bit limbs: carries, word products, shifts,
// comparisons and selection, byte conversions, schoolbook and Karatsuba
// products, division, modular add/sub/neg, inversion, gcd, lcm, Jacobi,
// Montgomery arithmetic and modular exponentiation.
//
// A big integer is a pointer to `mp_limb` words, least significant first,
// with a separate uint32_t word count: no record, no sign, leading zero words
// allowed. Most operations take one count for every operand and the result.
// Constant-time predicates return a mask (0xFFFFFFFF for true, 0 for false);
// selections take such a mask and nothing else. Carries and borrows are 0 or 1.
//
// Constant time: every function is constant-time in the values of its
// operands (lengths, counts and exponent bit counts are public) unless its
// name ends in _vartime or its comment says "variable time"; those serve
// public values only. Nothing here allocates; working storage is the caller's
// scratch, sized by the *_scratch_words functions, or fixed local arrays
// sized for the limits (moduli of 1 to 512 words, dividends of up to 1024).
// Failures are reported by the result alone; no function sets errno.
#pragma once

#include <stddef.h>
#include <stdint.h>

using mp_limb = uint32_t;

// ---------------------------------------------------------------------------
// Limbs and word-level primitives
// ---------------------------------------------------------------------------

// mp_add: r = a + b mod 2^(32n); returns the carry. r may be a or b.
mp_limb mp_add(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
// mp_add_inplace: r = r + a; returns the carry.
mp_limb mp_add_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept;
// mp_sub: r = a - b mod 2^(32n); returns the borrow. r may be a or b.
mp_limb mp_sub(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
// mp_sub_inplace: r = r - a; returns the borrow.
mp_limb mp_sub_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept;
// mp_sub_reverse_inplace: r = a - r; returns the borrow.
mp_limb mp_sub_reverse_inplace(mp_limb* r, const mp_limb* a, uint32_t n) noexcept;
// mp_add_word, mp_sub_word: add (subtract) w at word 0 and run the carry
// (borrow) through all n words; return the last one. n = 0 returns w.
mp_limb mp_add_word(mp_limb* r, uint32_t n, mp_limb w) noexcept;
mp_limb mp_sub_word(mp_limb* r, uint32_t n, mp_limb w) noexcept;
// mp_add_word_vartime, mp_sub_word_vartime: the same, stopping once the
// carry (borrow) is absorbed. Variable time.
mp_limb mp_add_word_vartime(mp_limb* r, uint32_t n, mp_limb w) noexcept;
mp_limb mp_sub_word_vartime(mp_limb* r, uint32_t n, mp_limb w) noexcept;

// mp_mul_word: r = a * w over n words; returns the high word. r may be a.
mp_limb mp_mul_word(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb w) noexcept;
// mp_mul_word_inplace: r = r * w; returns the high word (0 for n = 0).
mp_limb mp_mul_word_inplace(mp_limb* r, uint32_t n, mp_limb w) noexcept;
// mp_addmul_word: r = r + a * w over n words; returns the carry word.
mp_limb mp_addmul_word(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb w) noexcept;

// mp_shl_bits: r <<= s in place, 1 <= s <= 31; returns the bits shifted out
// at the top in the low bits. mp_shr_bits: r >>= s; returns the bits shifted
// out at the bottom in the high bits. n = 0 returns 0. s = 0 is not allowed.
mp_limb mp_shl_bits(mp_limb* r, uint32_t n, uint32_t s) noexcept;
mp_limb mp_shr_bits(mp_limb* r, uint32_t n, uint32_t s) noexcept;

// mp_ct_lt: mask of a < b (0 for n = 0). mp_ct_eq: mask of a == b (all ones
// for n = 0). mp_ct_is_zero: mask of a == 0 (all ones for n = 0).
mp_limb mp_ct_lt(const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
mp_limb mp_ct_eq(const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
mp_limb mp_ct_is_zero(const mp_limb* a, uint32_t n) noexcept;
// mp_cmp: +1, -1 or 0 as a >, <, == b; missing words count as zero. Variable time.
int mp_cmp(const mp_limb* a, uint32_t an, const mp_limb* b, uint32_t bn) noexcept;
// mp_ct_select: r = mask ? a : r. mp_ct_swap: exchanges a and b when mask is
// all ones.
void mp_ct_select(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb mask) noexcept;
void mp_ct_swap(mp_limb* a, mp_limb* b, uint32_t n, mp_limb mask) noexcept;
// mp_ct_table_get: r = entry `index` of `count` entries of n words stored back
// to back, reading every entry; an index >= count gives r = 0.
void mp_ct_table_get(mp_limb* r, const mp_limb* table, uint32_t count, uint32_t n,
                     uint32_t index) noexcept;
// mp_bit_length: significant bits of a (0 for zero). Variable time.
uint32_t mp_bit_length(const mp_limb* a, uint32_t n) noexcept;

// mp_from_bytes_be / _le: r (n words) = the big- / little-endian string;
// bytes that do not fit are dropped. Returns true when every dropped byte is 0.
bool mp_from_bytes_be(mp_limb* r, uint32_t n, const uint8_t* bytes, size_t len) noexcept;
bool mp_from_bytes_le(mp_limb* r, uint32_t n, const uint8_t* bytes, size_t len) noexcept;
// mp_to_bytes_be / _le: writes exactly len bytes of a, zero-padded. Returns
// true when nothing non-zero was cut off.
bool mp_to_bytes_be(uint8_t* out, size_t len, const mp_limb* a, uint32_t n) noexcept;
bool mp_to_bytes_le(uint8_t* out, size_t len, const mp_limb* a, uint32_t n) noexcept;

// mp_mul_scratch_words, mp_sqr_scratch_words: scratch words that mp_mul and
// mp_sqr need for these lengths (0 when they need none).
uint32_t mp_mul_scratch_words(uint32_t an, uint32_t bn) noexcept;
uint32_t mp_sqr_scratch_words(uint32_t n) noexcept;

// ---------------------------------------------------------------------------
// Multiplication and squaring (time depends on the lengths only)
// ---------------------------------------------------------------------------

// mp_mul: r (an + bn words) = a * b. Equal lengths of 8 words and more use
// Karatsuba with mp_mul_scratch_words(an, bn) words of scratch; otherwise
// the schoolbook product, and scratch may be null. r overlaps nothing.
void mp_mul(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b, uint32_t bn,
            mp_limb* scratch) noexcept;
// mp_sqr: r (2n words) = a^2; Karatsuba from 5 words with
// mp_sqr_scratch_words(n) words of scratch.
void mp_sqr(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb* scratch) noexcept;
// mp_mul_schoolbook: r (an + bn words) = a * b; a zero length zeroes r.
void mp_mul_schoolbook(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept;
// mp_sqr_schoolbook: r (2n words) = a^2.
void mp_sqr_schoolbook(mp_limb* r, const mp_limb* a, uint32_t n) noexcept;
// mp_mul_karatsuba, mp_sqr_karatsuba: the Karatsuba bodies (split from 48
// and 64 words); scratch as sized by the scratch functions above.
void mp_mul_karatsuba(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n,
                      mp_limb* scratch) noexcept;
void mp_sqr_karatsuba(mp_limb* r, const mp_limb* a, uint32_t n, mp_limb* scratch) noexcept;

// ---------------------------------------------------------------------------
// Division steps, reciprocals and division
// ---------------------------------------------------------------------------

// mp_reciprocal_3by2: floor((2^96 - 1) / (d1 * 2^32 + d0)) - 2^32 for d1
// with its top bit set.
mp_limb mp_reciprocal_3by2(mp_limb d1, mp_limb d0) noexcept;
// mp_div_step: u (n + 1 words, top n below d) becomes u mod d for the
// normalised n-word d with reciprocal v (3-by-2 of the top two words, or
// the one-word reciprocal when n = 1). mp_div_step_vartime: the same with
// branches; returns the quotient word.
void mp_div_step(mp_limb* u, const mp_limb* d, uint32_t n, mp_limb v) noexcept;
mp_limb mp_div_step_vartime(mp_limb* u, const mp_limb* d, uint32_t n, mp_limb v) noexcept;
// mp_mod_word: a mod d for a non-zero d.
mp_limb mp_mod_word(const mp_limb* a, uint32_t n, mp_limb d) noexcept;
// mp_mod_mul_word: x = x * w mod (dn >> s), dn normalised with reciprocal v;
// scratch of n + 1 words. Variable time.
void mp_mod_mul_word(mp_limb* x, mp_limb w, const mp_limb* dn, uint32_t s, mp_limb v,
                     uint32_t n, mp_limb* scratch) noexcept;

// mp_mod: r (mn words) = a (an words) mod m. Needs an <= 1024, 1 <= mn <= 512
// and m[mn - 1] != 0; out of range lengths write nothing. r may be a or m.
// The result is selected into r, so r is read: initialise it (zero it).
void mp_mod(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* m, uint32_t mn) noexcept;
// mp_mod_bits: the same for an m of exactly m_bits bits (public), in
// 32 * (mn - 1) < m_bits <= 32 * mn (else nothing written): the
// normalising shift is taken from m_bits, not from m's secret top word.
void mp_mod_bits(mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* m, uint32_t mn,
                 uint32_t m_bits) noexcept;
// mp_divrem_vartime: q (an words) = a / b, r (bn words) = a mod b; either may
// be null. False, with nothing written, when b is 0 or bn is 0, b has more
// than 512 significant words or a more than 1024. Variable time.
bool mp_divrem_vartime(mp_limb* q, mp_limb* r, const mp_limb* a, uint32_t an, const mp_limb* b,
                       uint32_t bn) noexcept;
// mp_divrem_word: x = x / w in place (w != 0); returns the remainder.
// Variable time.
mp_limb mp_divrem_word(mp_limb* x, uint32_t n, mp_limb w) noexcept;
// mp_div_exact: q (an words) = a / b for b dividing a (q = 0 for b = 0);
// nothing unless 1 <= an <= 1024 and 1 <= bn <= 1024.
void mp_div_exact(mp_limb* q, const mp_limb* a, uint32_t an, const mp_limb* b,
                  uint32_t bn) noexcept;

// ---------------------------------------------------------------------------
// Modular addition, subtraction, negation (inputs below m; any modulus)
// ---------------------------------------------------------------------------

void mp_mod_add(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* m,
                uint32_t n) noexcept;
void mp_mod_add_inplace(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept;
void mp_mod_sub(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* m,
                uint32_t n) noexcept;
void mp_mod_sub_inplace(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept;
void mp_mod_neg(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept;
void mp_mod_neg_inplace(mp_limb* r, const mp_limb* m, uint32_t n) noexcept;

// ---------------------------------------------------------------------------
// Inversion, gcd, lcm, Jacobi symbol, shifts by a secret count
// ---------------------------------------------------------------------------

// mp_mod_inverse: r = a^-1 mod m (n words, 1..512). True when m is odd and
// the inverse exists; otherwise r = 0 and false (same time). m = 1: every a
// has the inverse 0, so r = 0 and true. n out of range: false, r untouched.
// r may be a.
[[nodiscard]] bool mp_mod_inverse(mp_limb* r, const mp_limb* a, const mp_limb* m,
                                  uint32_t n) noexcept;
// mp_mod_inverse_vartime: as mp_mod_inverse for public values; an even m or
// n out of range gives false with r untouched, no inverse false with r = 0.
[[nodiscard]] bool mp_mod_inverse_vartime(mp_limb* r, const mp_limb* a, const mp_limb* m,
                                          uint32_t n) noexcept;
// mp_gcd: r = gcd(a, b) (n words, 1..512; otherwise nothing happens).
void mp_gcd(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
// mp_lcm: r (2n words) = lcm(a, b) (n 1..512; otherwise nothing happens).
void mp_lcm(mp_limb* r, const mp_limb* a, const mp_limb* b, uint32_t n) noexcept;
// mp_jacobi: (a | m) as +1 or -1; 0 when gcd(a, m) != 1, m is even or n is
// outside 1..512. mp_jacobi_vartime: the same, stopping early.
int mp_jacobi(const mp_limb* a, const mp_limb* m, uint32_t n) noexcept;
int mp_jacobi_vartime(const mp_limb* a, const mp_limb* m, uint32_t n) noexcept;
// mp_ct_shr: a >>= s in place, 0 <= s <= 32n, constant time in s.
void mp_ct_shr(mp_limb* a, uint32_t n, uint32_t s) noexcept;
// mp_ct_ctz: trailing zero bits of a; 32n for a = 0, 0 for n = 0.
uint32_t mp_ct_ctz(const mp_limb* a, uint32_t n) noexcept;

// ---------------------------------------------------------------------------
// Montgomery arithmetic
// ---------------------------------------------------------------------------

// Montgomery context of an odd modulus m >= 3 of `words` words (1..512,
// leading zero words allowed), R = 2^(32 * words). The modulus and r2 arrays
// belong to the caller and must outlive the context; there is no release.
// Larger records embed it as their first member; the field order is fixed.
struct mp_mont_ctx {
    const mp_limb* modulus;  // m, `words` words
    mp_limb* r2;             // R^2 mod m, `words` words
    uint32_t m0inv;          // -m^-1 mod 2^32
    uint32_t words;
    uint32_t bits;           // significant bit length of m
};

// mp_mont_init: fills ctx and r2 for a secret modulus (R^2 computed in
// constant time). False, writing nothing, when words is outside 1..512 or m
// is 0, even or 1. mp_mont_init_vartime: the same for a public modulus.
[[nodiscard]] bool mp_mont_init(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2,
                                uint32_t words) noexcept;
[[nodiscard]] bool mp_mont_init_vartime(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2,
                                        uint32_t words) noexcept;
// mp_mont_init_bits: the same for a secret m whose bit length `bits` is
// public, without reading m's length or validity (odd, exactly `bits`
// bits: the caller's constant-time check). False only when words is
// outside 1..512 or bits outside 2..32 * words.
[[nodiscard]] bool mp_mont_init_bits(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2,
                                     uint32_t words, uint32_t bits) noexcept;

// Montgomery operations on n = ctx->words words. Multiplication inputs are
// below m; scratch holds at least 2n words (garbage afterwards).
// mp_mont_mul: r = a * b / R mod m; r may be a or b.
void mp_mont_mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                 mp_limb* scratch) noexcept;
void mp_mont_mul_inplace(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                         mp_limb* scratch) noexcept;
// mp_mont_sqr: r = a^2 / R mod m.
void mp_mont_sqr(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
void mp_mont_sqr_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_encode: r = a * R mod m for any n-word a.
void mp_mont_encode(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                    mp_limb* scratch) noexcept;
void mp_mont_encode_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_decode: r = a / R mod m for any n-word a.
void mp_mont_decode(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                    mp_limb* scratch) noexcept;
void mp_mont_decode_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_redc: r (n words) = t / R mod m for a 2n-word t < m * R; t is
// overwritten and must not overlap r.
void mp_mont_redc(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept;
// mp_mont_mod_wide: r (n words) = a mod m for a of any length an (0 allowed).
void mp_mont_mod_wide(mp_limb* r, const mp_limb* a, uint32_t an, const mp_mont_ctx* ctx) noexcept;

// ---------------------------------------------------------------------------
// Modular exponentiation
// ---------------------------------------------------------------------------

// Exponents are ebits bits (a public count, fixed by public sizes); only
// words 0..ceil(ebits/32)-1 are read. Results are n words, reduced, in
// ordinary form; bases are any n-word value. r must not overlap the scratch
// or the exponent. Scratch sizes come from the functions below; callers of
// the constant-time forms wipe the scratch after use.

// mp_mont_exp: r = base^e mod m, constant time in base and e.
void mp_mont_exp(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                 const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_exp_vartime: the same for a public exponent: variable time in e,
// constant time in base (RSA's blinding and re-encryption check give it
// secret bases); it needs no more scratch than mp_mont_exp_scratch_words
// gives.
void mp_mont_exp_vartime(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                         const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// mp_mont_exp_pair: r1 = b1^e1 mod m1, then r2 = b2^e2 mod m2 (the CRT pair),
// each as mp_mont_exp, sharing mp_mont_exp_pair_scratch_words of scratch.
void mp_mont_exp_pair(mp_limb* r1, const mp_limb* b1, const mp_limb* e1, uint32_t e1bits,
                      const mp_mont_ctx* ctx1, mp_limb* r2, const mp_limb* b2, const mp_limb* e2,
                      uint32_t e2bits, const mp_mont_ctx* ctx2, mp_limb* scratch) noexcept;
// mp_mont_exp_base2: r = 2^e mod m, constant time in e.
void mp_mont_exp_base2(mp_limb* r, const mp_limb* e, uint32_t ebits, const mp_mont_ctx* ctx,
                       mp_limb* scratch) noexcept;
// mp_mont_exp2_vartime: r = g1^e1 * g2^e2 mod m; scratch of 35n words.
// Variable time.
void mp_mont_exp2_vartime(mp_limb* r, const mp_limb* g1, const mp_limb* e1, uint32_t e1bits,
                          const mp_limb* g2, const mp_limb* e2, uint32_t e2bits,
                          const mp_mont_ctx* ctx, mp_limb* scratch) noexcept;
// Scratch words of mp_mont_exp (and mp_mont_exp_vartime), of the pair and of
// the base-2 form for these contexts on this processor.
uint32_t mp_mont_exp_scratch_words(const mp_mont_ctx* ctx) noexcept;
uint32_t mp_mont_exp_pair_scratch_words(const mp_mont_ctx* ctx1, const mp_mont_ctx* ctx2) noexcept;
uint32_t mp_mont_exp_base2_scratch_words(const mp_mont_ctx* ctx) noexcept;
