// SM2 (the recommended curve of GB/T 32918) specialised: [k]G, [k]P and
// [u1]G + [u2]Q in Jacobian coordinates, and the engine's point routines
// with the curve's record.
//
// Constant time: sm2_mul_fixed and sm2_mul_var in k and blind (the point P
// may leak), sm2_point_to_affine in the point. sm2_muladd, sm2_point_on_curve,
// sm2_point_decompress and sm2_point_check_x take public values and branch.
//
// Forms at this interface:
// - scalars: 8 little-endian 32-bit words, least significant first;
// - affine points: x then y, 8 words each, plain values below p;
// - Jacobian results (sm2_point): X, Y, Z, 8 words each, Montgomery form
//   (R = 2^256), fully reduced; the point at infinity has Z = 0.
// The fixed-base table is not the curve's own: the engine builds it
// (ecp_fixed_table_build with G) into the curve context, and the caller
// passes it in. Nothing allocates; the entries report no errors and check
// no inputs.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t SM2_WORDS = 8;         // words of a scalar or coordinate
constexpr uint32_t SM2_POINT_WORDS = 24;  // words of an sm2_point

extern const prime_curve_descriptor sm2_curve;

// The operation tables of the members (portable 32-bit, SSE2 with PMULUDQ,
// and 64-bit limbs with MULX/ADX, whose words are the same) and the
// process-wide choice: null until the first call that needs a table; tests
// may store one.
extern const fixed_curve_ops sm2_ops_generic;
extern const fixed_curve_ops sm2_ops_sse2;
extern const fixed_curve_ops sm2_ops_adx;
extern dispatch_slot<const fixed_curve_ops> sm2_ops_slot;

// sm2_scratch_words: scratch words of sm2_mul_var, sm2_mul_fixed and
// sm2_point_to_affine (592 with the plain table, 703 with the others);
// chooses the table.
uint32_t sm2_scratch_words() noexcept;

// sm2_mul_var: result (24 words) = [k mod n]P for any 8-word k and a curve
// point P other than infinity. blind is null or a value in [1, p - 1] that
// multiplies the starting point's Z. scratch: sm2_scratch_words() words.
void sm2_mul_var(mp_limb* result, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
                 mp_limb* scratch) noexcept;

// sm2_mul_fixed: result (24 words) = [k]G for k < n from the engine-built
// fixed-base table of G (43 windows of 32 entries). scratch:
// sm2_scratch_words() words.
void sm2_mul_fixed(mp_limb* result, const mp_limb* k, const mp_limb* table,
                   mp_limb* scratch) noexcept;

// sm2_muladd: result (24 words) = [u1]G + [u2]Q for any 8-word u1 (reduced
// mod n first; the caller's words are left alone) and u2 (not reduced: u2 =
// n gives infinity for Q of order n) and a curve point Q. Needs no scratch.
void sm2_muladd(mp_limb* result, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                const mp_limb* q) noexcept;

// sm2_point_to_affine: out (16 words) = the affine point of the sm2_point,
// plain. False, out untouched, at infinity. scratch: sm2_scratch_words().
bool sm2_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept;
// sm2_point_on_curve: 1 when (x, y) has x < p, y < p and lies on the curve.
int sm2_point_on_curve(const mp_limb* point) noexcept;
// sm2_point_decompress: out (16 words) = x and the root y of x^3 - 3x + b
// whose low bit is the low bit of parity (its low byte is read). False, out
// untouched, when x >= p, there is no root, or the root is 0 and an odd y
// is asked.
bool sm2_point_decompress(mp_limb* out, const mp_limb* x, uint32_t parity) noexcept;
// sm2_point_check_x: 1 when the sm2_point is finite and its affine x is the
// plain value r (below p), else 0.
int sm2_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;
