// B-233 (sect233r1: y^2 + xy = x^3 + x^2 + b over GF(2^233), f = z^233 +
// z^74 + 1, cofactor 2) behind nine entries, one per slot of
// binary_curve_ops: four carry-less vector tiers and a portable tier over
// the generic binary-curve code, chosen once from the processor.
//
// Forms as in crypto/ec/binary/curve_ops_internal.h with 8-word elements. Constant
// time: b233_mul_var and b233_mul_fixed in the scalar and the randomiser,
// b233_point_to_affine in the point; the other entries take public values.
// b233_muladd writes 24 zero words when the sum is the point at infinity,
// and also when it is the point of order 2 (possible only for Q outside the
// subgroup): callers must treat that as a failed x test.
#pragma once

#include "crypto/ec/binary/curve_ops_internal.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// The chosen tier's table; null until the first entry call (tests may store
// a table).
extern dispatch_slot<const binary_curve_ops> b233_ops_slot;

bool b233_point_on_curve(const uint32_t* p) noexcept;
bool b233_point_decompress(uint32_t* out, const uint32_t* x, uint32_t bit) noexcept;
bool b233_point_check_subgroup(const uint32_t* p) noexcept;
bool b233_point_to_affine(uint32_t* out, const uint32_t* in, uint32_t* scratch) noexcept;
bool b233_point_check_x(const uint32_t* r_point, const uint32_t* r) noexcept;
void b233_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                  uint32_t* scratch) noexcept;
void b233_mul_fixed(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept;
void b233_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* u2, const uint32_t* q) noexcept;
// b233_scratch_words: 0 in the vector tiers; ec2m_scratch_words of the
// curve in the portable tier.
uint32_t b233_scratch_words() noexcept;
