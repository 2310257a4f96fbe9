// Records shared by the prime-curve engine, the per-size point doubling and
// the fixed curves: the curve descriptor, the field record every point
// routine receives, the field entry types and a fixed curve's operation
// table. Plain standard-layout structs; nothing here computes.
#pragma once

#include "crypto/mp/mp.h"

#include <stdint.h>

// Which doubling and right-hand-side formulas apply to the curve's a.
enum ecp_a_kind : uint32_t {
    ECP_A_GENERAL = 0,  // any a
    ECP_A_MINUS3 = 1,   // a = p - 3
    ECP_A_ZERO = 2,     // a = 0
};

// A short Weierstrass curve y^2 = x^3 + ax + b over the prime p of
// mont.words words (1..21). The Montgomery context of p comes first, so
// &descriptor->mont serves every Montgomery routine. The record owns
// nothing it points to.
struct prime_curve_descriptor {
    mp_mont_ctx mont;        // p, R^2 mod p, m0inv, word count, bit length of p
    const mp_limb* coeff_a;  // a * R mod p
    const mp_limb* coeff_b;  // b * R mod p
    const mp_limb* order;    // order of the base point, plain
    uint32_t order_words;    // word count of the order and of every scalar
    uint32_t order_bits;
    uint32_t a_kind;         // an ecp_a_kind
};

struct ecp_field_ctx;

// Field entries: r = a * b / R mod p and r = a^2 / R mod p, with the
// Montgomery context of ctx->curve and the field scratch ctx->scratch. r may
// be either operand; neither operand may overlap the scratch.
using fp_mul_fn = void(mp_limb* r, const mp_limb* a, const mp_limb* b,
                       const ecp_field_ctx* ctx) noexcept;
using fp_sqr_fn = void(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;

// The field record an entry builds on its stack and passes down unchanged.
struct ecp_field_ctx {
    const prime_curve_descriptor* curve;
    fp_mul_fn* mul;
    fp_sqr_fn* sqr;
    mp_limb* scratch;  // field-layer scratch used by mul, sqr and fp_add
};

// The operations of one instruction-set variant of a specialised curve.
// Points are Jacobian (3W words, Montgomery form) on output, affine plain
// (2W words) on input; scalars have the order's word count.
struct fixed_curve_ops {
    fp_mul_fn* field_mul;
    fp_sqr_fn* field_sqr;
    // [k]P; lambda is the blinding value of the starting point.
    void (*mul_var)(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda,
                    const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;
    // [k]G from the curve's fixed-base table.
    void (*mul_fixed)(mp_limb* out, const mp_limb* k, const mp_limb* table,
                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;
    // [u1]G + [u2]Q, public inputs.
    void (*muladd)(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
                   const mp_limb* q, const ecp_field_ctx* ctx) noexcept;
    uint32_t scratch_words;  // scratch the curve's entries need from callers
    // The brainpool curves build their base-point table at run time (null
    // for the others): table, base point (plain affine), field record, scratch.
    void (*table_build)(mp_limb* table, const mp_limb* base, const ecp_field_ctx* ctx,
                        mp_limb* scratch) noexcept;
};
