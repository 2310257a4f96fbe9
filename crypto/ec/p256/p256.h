// P-256 (secp256r1): [k]G, [k]P and [u1]G + [u2]Q in Jacobian coordinates,
// and the engine's point checks with the curve's record.
//
// Constant time: p256_mul_fixed and p256_mul_var in k and lambda (the point
// P may leak); p256_muladd, the on-curve, decompression and x checks are
// variable time (public inputs); p256_point_to_affine is constant time.
//
// Scalars are 8 plain words, least significant first; affine points x then y
// (16 plain words); Jacobian results X, Y, Z (24 words, Montgomery form),
// Z = 0 for the point at infinity. scratch has p256_scratch_words() words.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <stdint.h>

extern const prime_curve_descriptor p256_descriptor;

// p256_scratch_words: scratch words the entries need (chooses the variant).
uint32_t p256_scratch_words() noexcept;
// p256_mul_var: out = [k]P; lambda is null or a nonzero value below p that
// randomises the projective coordinates.
void p256_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda,
                  mp_limb* scratch) noexcept;
// p256_mul_fixed: out = [k]G.
void p256_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept;
// p256_muladd: out = [u1]G + [u2]Q for public u1, u2 and Q on the curve.
void p256_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept;

// The engine's checks with the P-256 record (see crypto/ec/prime/ecp.h).
bool p256_point_on_curve(const mp_limb* point) noexcept;
// p256_point_decompress: y (8 words) with low bit parity & 1 for x.
bool p256_point_decompress(mp_limb* y, const mp_limb* x, uint32_t parity) noexcept;
// p256_point_to_affine: false, out untouched, for the point at infinity.
bool p256_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;
bool p256_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;
