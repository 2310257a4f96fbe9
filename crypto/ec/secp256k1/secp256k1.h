// secp256k1 specialised: scalar multiplications with the curve's
// endomorphism, the affine conversion, the x-coordinate test and the point
// checks.
//
// Constant time: secp256k1_mul_fixed and secp256k1_mul_var in the scalar
// (and the randomiser), secp256k1_point_to_affine in the point.
// secp256k1_muladd, secp256k1_point_check_x, secp256k1_point_on_curve and
// secp256k1_point_decompress take public values and may branch on them.
//
// Forms at this interface: scalars 8 little-endian 32-bit words; affine
// points x then y, 8 words each, plain residues below p; Jacobian results X,
// Y, Z (24 words), plain residues below p, the point at infinity with Z = 0.
// Nothing allocates; the entries report no errors and check no inputs.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t SECP256K1_WORDS = 8;

// The curve in the engine's Montgomery terms (R = 2^256), for the engine's
// routines behind secp256k1_point_on_curve and secp256k1_point_decompress.
extern const prime_curve_descriptor secp256k1_curve;

// The operation tables of the variants (portable 32-bit, SSE2, and the
// x86-64 one with 64-bit products) and the process-wide choice
// (null until the first call that needs it; tests may store a table).
extern const fixed_curve_ops secp256k1_ops_generic;
extern const fixed_curve_ops secp256k1_ops_sse2;
extern const fixed_curve_ops secp256k1_ops_x64;
extern dispatch_slot<const fixed_curve_ops> secp256k1_ops_slot;

// secp256k1_scratch_words: words of scratch that secp256k1_mul_var,
// secp256k1_mul_fixed and secp256k1_point_to_affine need: 771 with the SSE2
// table, 681 with the plain one, 648 with the x86-64 one.
uint32_t secp256k1_scratch_words() noexcept;

// secp256k1_mul_var: out (24 words) = [k]P for any 256-bit k and P a curve
// point. z is null or 8 words in [1, p - 1] that randomise the Jacobian
// form. scratch: secp256k1_scratch_words() words; out must lie outside it.
void secp256k1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                       mp_limb* scratch) noexcept;

// secp256k1_mul_fixed: out (24 words) = [k]G for k < n. scratch:
// secp256k1_scratch_words() words.
void secp256k1_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept;

// secp256k1_muladd: out (24 words) = [u1]G + [u2]Q for any 8-word u1, u2
// and a curve point Q. Public inputs only; needs no caller scratch.
void secp256k1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,
                      const mp_limb* q) noexcept;

// secp256k1_point_to_affine: out (16 words) = x then y of the Jacobian
// point; 1, or 0 with 16 zero words at infinity. out may be the point.
// scratch: secp256k1_scratch_words() words.
uint8_t secp256k1_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;

// secp256k1_point_check_x: 1 when the Jacobian point is finite and its
// affine x equals r (8 words, below p), else 0.
uint8_t secp256k1_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;

// secp256k1_point_on_curve: true when x < p, y < p and y^2 = x^3 + 7.
bool secp256k1_point_on_curve(const mp_limb* point) noexcept;

// secp256k1_point_decompress: out (16 words) = x and the root y of x^3 + 7
// whose low bit is the low bit of parity. False when x >= p, there is no
// root, or the root is 0 and an odd y is asked.
bool secp256k1_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept;
