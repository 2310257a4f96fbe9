// Prime-curve engine: set-up of a short Weierstrass curve y^2 = x^3 + ax + b
// over a prime of 1 to 21 words, the size functions and the point checks.
//
// Field elements inside the engine are n-word Montgomery forms below p;
// points are Jacobian (X, Y, Z, 3n words; Z = 0 is the point at infinity).
// Affine points at this interface are x then y, 2n words, plain integers.
// The engine keeps no state and allocates nothing; it trusts its callers'
// word counts and scratch sizes and sets no errno except where noted.
//
// Constant time: ecp_mul_fixed and ecp_mul_var are constant-time in the
// scalar and the blinding value, ecp_point_to_affine in the point. Set-up,
// the point checks, ecp_fixed_table_build and ecp_muladd take public values
// and may branch on them.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <stdint.h>

// The plain integer 1 for any word count up to 24.
extern const mp_limb ecp_plain_one[24];

// ecp_curve_setup: checks the curve (p, a, b of `words` words, order of
// order_words words) and fills curve. buffer (3 * words words) receives
// R^2 mod p, a*R mod p and b*R mod p; curve points into it and into p and
// order, which must outlive it. False, with curve and buffer untouched, when
// words is not 1..21, order_words is 0 or above words + 1, p or the order is
// even, p < 5, a >= p, b >= p, or the order has fewer than 8 or more than
// bits(p) + 1 bits. Primality is not checked.
[[nodiscard]] bool ecp_curve_setup(prime_curve_descriptor* curve, const mp_limb* p,
                                   const mp_limb* a, const mp_limb* b, uint32_t words,
                                   const mp_limb* order, uint32_t order_words,
                                   mp_limb* buffer) noexcept;

// ecp_scratch_words: scratch of the scalar entries and ecp_point_to_affine,
// for the running processor's field table.
uint32_t ecp_scratch_words(const prime_curve_descriptor* curve) noexcept;
// ecp_fixed_table_words, ecp_fixed_table_scratch_words: the fixed-base table
// of the curve's base point and the scratch its builder needs.
uint32_t ecp_fixed_table_words(const prime_curve_descriptor* curve) noexcept;
uint32_t ecp_fixed_table_scratch_words(const prime_curve_descriptor* curve) noexcept;

// ecp_point_on_curve: true when x < p, y < p and y^2 = x^3 + ax + b mod p.
bool ecp_point_on_curve(const mp_limb* point, const prime_curve_descriptor* curve) noexcept;
// ecp_point_decompress: out = (x, y) with the y whose low bit is parity & 1.
// False, out untouched, when x >= p, x^3 + ax + b is not a square, or y = 0
// is the only root and parity 1 is asked.
bool ecp_point_decompress(mp_limb* out, const mp_limb* x, uint8_t parity,
                          const prime_curve_descriptor* curve) noexcept;
// ecp_point_to_affine: out = the affine form of the Jacobian point P; out
// may be P. False, out untouched, for the point at infinity. scratch holds
// ecp_scratch_words(curve) words.
bool ecp_point_to_affine(mp_limb* out, const mp_limb* point, const prime_curve_descriptor* curve,
                         mp_limb* scratch) noexcept;
// ecp_point_to_affine_ctx: the same over the field record ctx (its curve,
// multiply and square; its scratch apart from scratch), which needs 3n words
// of scratch: a specialised curve's own field kernels. Constant time in P's
// coordinates but for the answer (whether Z is zero).
bool ecp_point_to_affine_ctx(mp_limb* out, const mp_limb* point, const ecp_field_ctx* ctx,
                             mp_limb* scratch) noexcept;
// ecp_point_check_x: true when P is not at infinity and its affine x equals
// r mod p (r is n words, plain). Inverts nothing.
bool ecp_point_check_x(const mp_limb* point, const mp_limb* r,
                       const prime_curve_descriptor* curve) noexcept;

// Scalar entries. Scalars have the curve's order word count (at most n + 1).
// Results are Jacobian points in Montgomery form (3n words); a result at
// infinity has Z = 0, which ecp_point_to_affine reports as false.

// ecp_fixed_table_build: table (ecp_fixed_table_words words) = the affine
// multiples [(j + 1) 2^(w i)]G of the plain affine base point g, for the
// window width w (6, or 7 above 320 order bits); scratch holds
// ecp_fixed_table_scratch_words words. g must have a prime order above 64.
// Variable time.
void ecp_fixed_table_build(mp_limb* table, const mp_limb* g, const prime_curve_descriptor* curve,
                           mp_limb* scratch) noexcept;
// ecp_mul_var: out = [k]P for k below the order and the plain affine point
// P of the base point's order (not checked). blind is null or a value in
// [1, p - 1] that randomises the projective coordinates. scratch holds
// ecp_scratch_words(curve) words. Constant time in k and blind.
void ecp_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                 const prime_curve_descriptor* curve, mp_limb* scratch) noexcept;
// ecp_mul_fixed: out = [k]G for k below the order, G being the point whose
// table (from ecp_fixed_table_build on this curve) is given. scratch holds
// ecp_scratch_words(curve) words. Constant time in k.
void ecp_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,
                   const prime_curve_descriptor* curve, mp_limb* scratch) noexcept;
// ecp_muladd: out = [u1]G + [u2]Q for the table's G and the plain affine
// curve point Q (not checked). u1 is reduced modulo the order; u2 is taken
// as it is and may be the order itself (the subgroup check). Needs no
// scratch. Variable time.
void ecp_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                const mp_limb* q, const prime_curve_descriptor* curve) noexcept;
