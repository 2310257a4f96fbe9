// P-384 (secp384r1): [k]G, [k]P and [u1]G + [u2]Q in Jacobian coordinates,
// and the engine's point checks with the curve's record.
//
// Constant time: p384_mul_fixed and p384_mul_var in k and lambda (the point
// P may leak); p384_muladd, the on-curve, decompression and x checks are
// variable time (public inputs); p384_point_to_affine is constant time.
//
// Scalars are 12 plain words, least significant first; affine points x then y
// (24 plain words); Jacobian results X, Y, Z (36 words, Montgomery form),
// Z = 0 for the point at infinity. scratch has p384_scratch_words() words.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <stdint.h>

extern const prime_curve_descriptor p384_descriptor;

// p384_scratch_words: scratch words the entries need (chooses the variant).
uint32_t p384_scratch_words() noexcept;
// p384_mul_var: out = [k]P; lambda is null or a nonzero value below p that
// randomises the projective coordinates.
void p384_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda,
                  mp_limb* scratch) noexcept;
// p384_mul_fixed: out = [k]G.
void p384_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept;
// p384_muladd: out = [u1]G + [u2]Q for public u1, u2 and Q on the curve.
void p384_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept;

// The engine's checks with the P-384 record (see crypto/ec/prime/ecp.h).
bool p384_point_on_curve(const mp_limb* point) noexcept;
// p384_point_decompress: y (12 words) with low bit parity & 1 for x.
bool p384_point_decompress(mp_limb* y, const mp_limb* x, uint32_t parity) noexcept;
// p384_point_to_affine: false, out untouched, for the point at infinity.
bool p384_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;
bool p384_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;
