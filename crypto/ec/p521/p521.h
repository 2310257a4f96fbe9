// P-521 (secp521r1) specialised: scalar multiplications, the affine
// conversion, the x-coordinate test and the point checks.
//
// Constant time: p521_mul_fixed and p521_mul_var in the scalar (and the
// blinding factor), p521_point_to_affine in the point. p521_muladd,
// p521_point_check_x, p521_point_on_curve and p521_point_decompress take
// public values and may branch on them.
//
// Forms at this interface:
// - scalars: 18 little-endian 32-bit words;
// - affine points: x then y, 18 words each, values below p = 2^521 - 1
//   (bits 522 and up of the inputs are ignored by the scalar entries);
// - Jacobian results (p521_point): X, Y, Z as 18 limbs of 29 bits each,
//   least significant first, canonical (each below p); the point at
//   infinity has Z = 0 (18 zero limbs).
// Nothing allocates; the entries report no errors and check no inputs.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t P521_WORDS = 18;        // words of a scalar or coordinate
constexpr uint32_t P521_POINT_LIMBS = 54;  // limbs of a p521_point

// The curve in the engine's Montgomery terms (R = 2^576), for the engine's
// generic routines behind p521_point_on_curve and p521_point_decompress.
extern const prime_curve_descriptor p521_curve;

// The operation tables of the variants (portable 32-bit, SSE2, the x86-64
// one with 64-bit products over 29-bit limbs, and limb58, which keeps the
// elements in 58-bit limbs through the scalar multiplications) and the
// process-wide choice (null until the first call that needs it; tests may
// store a table).
extern const fixed_curve_ops p521_ops_generic;
extern const fixed_curve_ops p521_ops_sse2;
extern const fixed_curve_ops p521_ops_x64;
extern const fixed_curve_ops p521_ops_limb58;
extern dispatch_slot<const fixed_curve_ops> p521_ops_slot;

// p521_scratch_words: words of scratch that p521_mul_var, p521_mul_fixed and
// p521_point_to_affine need (1487 with the SSE2 table, 1313 with the plain,
// 1260 with the x86-64 and limb58 ones).
uint32_t p521_scratch_words() noexcept;

// p521_mul_var: result (54 limbs) = [k]P for k < 2^524 and P a curve point
// other than infinity. blind is null or 18 words in [1, p - 1]: the starting
// point's Z is multiplied by it. scratch: p521_scratch_words() words.
void p521_mul_var(mp_limb* result, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                  mp_limb* scratch) noexcept;

// p521_mul_fixed: result (54 limbs) = [k]G for k < 2^524. scratch:
// p521_scratch_words() words.
void p521_mul_fixed(mp_limb* result, const mp_limb* k, mp_limb* scratch) noexcept;

// p521_muladd: result (54 limbs) = [u1]G + [u2]Q for any 18-word u1 and u2
// and a curve point Q. Public inputs only; needs no caller scratch.
void p521_muladd(mp_limb* result, const mp_limb* u1, const mp_limb* u2,
                 const mp_limb* q) noexcept;

// p521_point_to_affine: out (36 words) = x then y of the Jacobian point P
// (any working form), fully reduced. Returns 1, or 0 with 36 zero words when
// P is the point at infinity. scratch: p521_scratch_words() words.
uint8_t p521_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;

// p521_point_check_x: 1 when P is not at infinity and its affine x equals r
// mod p (bits 0 to 521 of r, the low 17 words, are read), else 0.
uint8_t p521_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;

// p521_point_on_curve: 1 when the affine point (x, y) has x < p, y < p and
// lies on the curve, else 0.
int p521_point_on_curve(const mp_limb* point) noexcept;

// p521_point_decompress: out (36 words) = x and the root y of x^3 - 3x + b
// whose low bit is the low bit of parity. False, out untouched, when x >= p,
// there is no root, or the root is 0 and an odd y is asked.
bool p521_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept;
