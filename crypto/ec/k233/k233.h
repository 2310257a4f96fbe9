// The Koblitz curve K-233 (SEC 2 sect233k1): y^2 + xy = x^3 + 1 over
// GF(2^233), f = x^233 + x^74 + 1, group order 4n. Nine entry points, one
// per operation, each dispatching to the tier chosen on the first call:
// AVX-512F/VL + VPCLMULQDQ, AVX2 + VPCLMULQDQ, AVX + PCLMULQDQ, SSE4.1 +
// PCLMULQDQ, or the generic binary-curve code.
//
// Words are 32-bit, least significant first. Elements are 8 words (canonical
// on output), affine points x then y (16 words), projective points
// Lopez-Dahab X, Y, Z (24 words; x = X/Z, y = Y/Z^2, Z = 0 at infinity),
// scalars 8 words. Nothing allocates and nothing sets errno; slots 3, 5 and
// 6 take k233_scratch_words() words of caller scratch.
//
// Constant time: k233_mul_fixed and k233_mul_var are constant-time in the
// scalar (k233_mul_var branches only on the class of the public point), and
// k233_point_to_affine in the point it converts. The tests, decompression and
// k233_muladd take public values.
#pragma once

#include <stdint.h>

// k233_point_on_curve: 1 when both coordinates have at most 233 bits and
// y^2 + xy = x^3 + 1, else 0.
bool k233_point_on_curve(const uint32_t* p) noexcept;
// k233_point_decompress: writes the point with this x whose y/x has lowest bit
// `bit` and returns 1; returns 0 when there is none (out untouched, except
// that x = 0 writes (0, 1) and answers bit == 0).
bool k233_point_decompress(uint32_t* out, const uint32_t* x, uint8_t bit) noexcept;
// k233_point_check_subgroup: 1 when the curve point p has order dividing n.
bool k233_point_check_subgroup(const uint32_t* p) noexcept;
// k233_point_to_affine: out = the affine form of the projective point;
// (0, 0) and 0 at infinity, else 1.
bool k233_point_to_affine(uint32_t* out, const uint32_t* p, uint32_t* scratch) noexcept;
// k233_point_check_x: 1 when the projective point is finite and its x is r.
bool k233_point_check_x(const uint32_t* p, const uint32_t* r) noexcept;
// k233_mul_var: out (projective) = [k]P for a curve point P and k below n;
// blind is null or a nonzero field element that rescales the computation.
void k233_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* blind,
                  uint32_t* scratch) noexcept;
// k233_mul_fixed: out (projective) = [k]G, k below 2^233.
void k233_mul_fixed(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept;
// k233_muladd: out (projective) = [u1]G + [u2]Q for public u1, u2 and Q;
// 24 zero words when the sum is the point (0, 1) of order 2 (Q outside the
// prime-order subgroup), which no signature check accepts.
void k233_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* u2, const uint32_t* q) noexcept;
// k233_scratch_words: the scratch words slots 3, 5 and 6 need.
uint32_t k233_scratch_words() noexcept;

// The window digit count and largest digit of the any-point method.
uint32_t k233_window_digits() noexcept;
uint32_t k233_window_points() noexcept;
