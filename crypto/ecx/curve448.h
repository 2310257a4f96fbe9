// Curve448 internals of the ecx module, exposed for tests: the field
// GF(2^448 - 2^224 - 1), the Ed448 point forms on the 4-isogenous twisted
// curve, the back-end rows and the group and scalar helpers.
//
// Multiplies, squares, base_mul, point encoding and the scalar helpers run in
// constant time; decoding, the order check and multi_scalar_mul work on
// public data in variable time.
#pragma once

#include "crypto/ecx/ecx.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// ---------------------------------------------------------------------------
// GF(2^448 - 2^224 - 1)
// ---------------------------------------------------------------------------

// A field element: fourteen 32-bit words, least significant first. Any value
// below 2^448 stands for its residue (2^448 = 2^224 + 1 mod p); only
// fe448_to_canonical gives a value below p.
struct fe448 {
    uint32_t v[14];
};

// Multiply scratch: operand copies and the product words (portable row), the
// 16-octet lane blocks (SSE2 row). The caller owns it and wipes it.
struct alignas(16) fe448_scratch {
    uint32_t w[224];
};

extern const fe448 fe448_prime;
extern const fe448 fe448_zero;
extern const fe448 fe448_one;
// 2d' = 2 * -39082 mod p, the factor of T in the cached form.
extern const fe448 ed448_twisted_2d;
// d = -39081 mod p, the constant of edwards448.
extern const fe448 ed448_edwards_d;

// Multiplies and squares: out = a * b (a^2), partly reduced below 2^448; out
// may alias a or b. The rows agree modulo p, not always word for word.
void fe448_mul_generic(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_generic(fe448* out, const fe448* a, fe448_scratch* s) noexcept;
void fe448_mul_sse2(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_sse2(fe448* out, const fe448* a, fe448_scratch* s) noexcept;
// Seven 64-bit limbs (baseline x86-64 MUL and ADC).
void fe448_mul_x64(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_x64(fe448* out, const fe448* a, fe448_scratch* s) noexcept;

// fe448_fold_carry: r + c (2^224 + 1) for a small carry c out of 2^448,
// folded at words 0 and 7 (twice at most), leaving r below 2^448.
void fe448_fold_carry(uint32_t r[14], uint32_t c) noexcept;

// Partly reduced add, subtract, negate and double; results below 2^448 for
// any inputs below 2^448.
void fe448_add(fe448* out, const fe448* a, const fe448* b) noexcept;
void fe448_sub(fe448* out, const fe448* a, const fe448* b) noexcept;
void fe448_neg(fe448* out, const fe448* a) noexcept;
void fe448_dbl(fe448* out, const fe448* a) noexcept;

// fe448_to_canonical: dst = src mod p, below p; dst may be src. Constant
// time; scratch receives src + 2^224 + 1.
void fe448_to_canonical(fe448* dst, const fe448* src, fe448* scratch) noexcept;
// Comparisons on canonical forms, variable time (public data).
bool fe448_is_canonical(const fe448* a) noexcept;
bool fe448_is_zero(const fe448* a) noexcept;
bool fe448_equal(const fe448* a, const fe448* b) noexcept;
// fe448_invert: out = a^-1 mod p for canonical a (0 gives 0), through the
// constant-time modular inverse of the multi-precision module.
void fe448_invert(fe448* out, const fe448* a) noexcept;
// 56 octets little-endian; from_bytes takes every 448-bit value unreduced.
void fe448_from_bytes(fe448* out, const uint8_t in[56]) noexcept;
void fe448_to_bytes(uint8_t out[56], const fe448* a) noexcept;
// fe448_value_barrier: v, opaque to the optimiser (masks stay masks).
uint32_t fe448_value_barrier(uint32_t v) noexcept;
