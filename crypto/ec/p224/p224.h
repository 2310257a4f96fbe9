// P-224 (secp224r1): [k]G, [k]P and [u1]G + [u2]Q in Jacobian coordinates,
// and the engine's point checks with the curve's record.
//
// Constant time: p224_mul_fixed and p224_mul_var in k and lambda (the point
// P may leak); p224_muladd, the on-curve, decompression and x checks are
// variable time (public inputs); p224_point_to_affine is constant time.
//
// Scalars are 7 plain words, least significant first; affine points x then y
// (14 plain words); Jacobian results X, Y, Z (21 words, Montgomery form),
// Z = 0 for the point at infinity. scratch has p224_scratch_words() words.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <stdint.h>

extern const prime_curve_descriptor p224_descriptor;

// p224_scratch_words: scratch words the entries need (chooses the variant).
uint32_t p224_scratch_words() noexcept;
// p224_mul_var: out = [k]P; lambda is null or a nonzero value below p that
// randomises the projective coordinates.
void p224_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda,
                  mp_limb* scratch) noexcept;
// p224_mul_fixed: out = [k]G from the fixed-base table of G that the
// engine builds for the curve (ecp_fixed_table_build).
void p224_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, mp_limb* scratch) noexcept;
// p224_muladd: out = [u1]G + [u2]Q for public u1, u2 and Q on the curve.
void p224_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                 const mp_limb* q) noexcept;

// The engine's checks with the P-224 record (see crypto/ec/prime/ecp.h).
bool p224_point_on_curve(const mp_limb* point) noexcept;
// p224_point_decompress: y (7 words) with low bit parity & 1 for x.
bool p224_point_decompress(mp_limb* y, const mp_limb* x, uint32_t parity) noexcept;
// p224_point_to_affine: false, out untouched, for the point at infinity.
bool p224_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;
bool p224_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;
