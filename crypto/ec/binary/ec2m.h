// Generic binary curves y^2 + xy = x^3 + ax^2 + b over GF(2^m) in polynomial
// basis: the curve record and its set-up, point validation and conversion,
// variable-base, Koblitz, fixed-base and double-scalar multiplication.
//
// Field elements are `words` 32-bit words, least significant first, bit j of
// word i the coefficient of x^(32i+j), every bit from m upward zero. Affine
// points are x then y (2 words-element arrays); projective points are
// Lopez-Dahab X, Y, Z (x = X/Z, y = Y/Z^2, Z = 0 the point at infinity).
// Scalars and the order are n_words words. Boolean results are 8-bit values
// (only the low 8 bits count). Nothing allocates and nothing sets errno;
// callers give scratch of ec2m_scratch_words words.
//
// Constant time: ec2m_mul_var, ec2m_mul_ladder, ec2m_mul_koblitz,
// ec2m_mul_fixed and ec2m_point_to_affine are constant-time in the scalar,
// the randomiser and the point they convert. Set-up, validation,
// decompression, the subgroup and x tests, ec2m_fixed_table_build and
// ec2m_muladd take public values and may branch on them.
#pragma once

#include <stdint.h>

// The largest field: 571 bits in 18 words.
constexpr uint32_t EC2M_MAX_WORDS = 18;

// One row of the stored half-trace tables: entry k of `table` is H(x^(2k+1))
// mod f in 2*ceil(m/64) words; trinomial rows have e2 = e3 = 0.
struct gf2m_halftrace_row {
    uint32_t m, e1, e2, e3;
    const uint32_t* table;
};
constexpr uint32_t GF2M_HALFTRACE_FIELDS = 15;
extern const gf2m_halftrace_row gf2m_halftrace_fields[GF2M_HALFTRACE_FIELDS];

// r0, r1, g0, g1 one after another, t = words/2 + 2 words each, two's
// complement: tau^m - 1 = r0 + r1*tau and the rounding constants of the
// partial reduction.
using ec2m_koblitz_data = uint32_t;

struct ec2m_curve {
    uint32_t m;
    uint32_t words;
    uint32_t exps[5];       // lower exponents of f, descending, ending with 0
    uint32_t exp_count;     // 2 (trinomial) or 4 (pentanomial)
    const uint32_t* a;
    const uint32_t* b;
    const uint32_t* n;      // the caller's array
    uint32_t n_words;
    uint32_t n_bits;
    int32_t koblitz_mu;     // 0, or +1 (a = 1) / -1 (a = 0) with tau-adic data
    const ec2m_koblitz_data* koblitz_data;
    uint32_t reserved;
    const uint32_t* trace_mask;  // bit i = Tr(x^i); may be null
    const uint32_t* halftrace;   // the field's half-trace table, or null
};

// ec2m_curve_setup: fills curve from the reduction polynomial (words + 1
// words, bit m set), a and b (words words, copied into storage), the order n
// (n_words words, referenced) and storage (5 * words + 8 words, which must
// outlive the record). False when words is 0 or above 18, n_words is 0, the
// polynomial's degree does not take exactly `words` words, n has fewer than 8
// bits or is even, a or b has a bit at m or above, b is 0, f is not a
// trinomial or pentanomial with constant term, or m - k1 < 32. After false
// the record must not be used.
[[nodiscard]] bool ec2m_curve_setup(ec2m_curve* curve, const uint32_t* poly, const uint32_t* a,
                                    const uint32_t* b, uint32_t words, const uint32_t* n,
                                    uint32_t n_words, uint32_t* storage) noexcept;
// ec2m_koblitz_setup: sets koblitz_mu and koblitz_data (data: 4t words) when
// the curve is a Koblitz curve whose order matches; clears them otherwise.
void ec2m_koblitz_setup(ec2m_curve* curve, uint32_t* data) noexcept;
// gf2m_trace_mask: the words-word trace mask of the curve's field.
void gf2m_trace_mask(uint32_t* mask, const ec2m_curve* curve) noexcept;
// ec2m_scratch_words: scratch words every scratch-taking operation needs.
uint32_t ec2m_scratch_words(const ec2m_curve* curve) noexcept;

// Point tests and conversions. ec2m_point_on_curve: both coordinates below
// 2^m and on the curve. ec2m_point_decompress: out = the point with x and the
// given bit of y/x; false, out untouched, when none exists, except that x = 0
// writes (0, sqrt b) and answers ybit == 0. ec2m_point_check_subgroup: the
// trace test of membership for cofactors 2 and 4 (P on the curve).
// ec2m_point_to_affine: out (may be in) = affine form, (0, 0) and false at
// infinity. ec2m_point_check_x: R finite and x(R) == r.
bool ec2m_point_on_curve(const uint32_t* p, const ec2m_curve* curve) noexcept;
bool ec2m_point_decompress(uint32_t* out, const uint32_t* x, uint8_t ybit,
                           const ec2m_curve* curve) noexcept;
bool ec2m_point_check_subgroup(const uint32_t* p, const ec2m_curve* curve) noexcept;
bool ec2m_point_to_affine(uint32_t* out, const uint32_t* in, const ec2m_curve* curve,
                          uint32_t* scratch) noexcept;
bool ec2m_point_check_x(const uint32_t* r_point, const uint32_t* r, const ec2m_curve* curve) noexcept;

// ec2m_mul_ladder: out (affine) = [k mod 2^bits]P by the x-only ladder; z is
// null or a nonzero randomiser. Returns all ones when the product is the
// point at infinity (out then meaningless), else 0.
uint32_t ec2m_mul_ladder(uint32_t* out, const uint32_t* k, uint32_t bits, const uint32_t* p,
                         const uint32_t* z, const ec2m_curve* curve, uint32_t* scratch) noexcept;
// ec2m_mul_var: out (projective) = [k]P; Koblitz curves (x of P not 0 or 1)
// take the Frobenius method, which needs k below n.
void ec2m_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                  const ec2m_curve* curve, uint32_t* scratch) noexcept;
// ec2m_mul_koblitz: out (projective) = [k]P on a Koblitz curve, k below n,
// x of P neither 0 nor 1.
void ec2m_mul_koblitz(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                      const ec2m_curve* curve, uint32_t* scratch) noexcept;

// Fixed-base table of P (ec2m_fixed_table_words words; its build needs
// ec2m_fixed_table_scratch_words of scratch) and the multiplications over it.
// The table's form follows the multiplication back-end in use when it is
// built. ec2m_mul_fixed: out (projective) = [k]P, k below 2^n_bits.
// ec2m_muladd: out = [u1]G + [u2]Q for public values, no caller scratch.
uint32_t ec2m_fixed_table_words(const ec2m_curve* curve) noexcept;
uint32_t ec2m_fixed_table_scratch_words(const ec2m_curve* curve) noexcept;
void ec2m_fixed_table_build(uint32_t* table, const uint32_t* p, const ec2m_curve* curve,
                            uint32_t* scratch) noexcept;
void ec2m_mul_fixed(uint32_t* out, const uint32_t* k, const uint32_t* table,
                    const ec2m_curve* curve, uint32_t* scratch) noexcept;
void ec2m_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* table, const uint32_t* u2,
                 const uint32_t* q, const ec2m_curve* curve) noexcept;
