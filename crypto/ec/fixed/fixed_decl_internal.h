// Declarations shared by the specialised curves P-224, P-256 and P-384: the
// field pairs, point routines, scalar multiplications and operation tables
// of each instruction-set member, named with the curve's prefix. Exposed for
// the curves' own files and for tests.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// The members: generic (32-bit integers), sse2 and adx (64-bit limbs with
// MULX/ADX), each with its own field pair.
#define TARN_FIXED_MEMBER_DECLS(c, m)                                                            \
    void c##_field_mul_##m(mp_limb* r, const mp_limb* x, const mp_limb* y,                      \
                           const ecp_field_ctx* ctx) noexcept;                                   \
    void c##_field_sqr_##m(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept;    \
    void c##_point_double_##m(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx,        \
                              mp_limb* scratch) noexcept;                                        \
    uint32_t c##_point_add_mixed_##m(mp_limb* out, const mp_limb* pt, const mp_limb* q,         \
                                     const mp_limb* one, const ecp_field_ctx* ctx,              \
                                     mp_limb* scratch, bool flag) noexcept;                      \
    void c##_point_add_##m(mp_limb* out, const mp_limb* pt, const mp_limb* q,                   \
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;                 \
    void c##_mul_var_##m(mp_limb* out, const mp_limb* k, const mp_limb* point,                  \
                         const mp_limb* lambda, const ecp_field_ctx* ctx,                       \
                         mp_limb* scratch) noexcept;                                             \
    void c##_mul_fixed_##m(mp_limb* out, const mp_limb* k, const mp_limb* table,                \
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;                 \
    void c##_muladd_##m(mp_limb* out, const mp_limb* u1, const mp_limb* table,                  \
                        const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx) noexcept; \
    extern const fixed_curve_ops c##_ops_##m;

#define TARN_FIXED_CURVE_DECLS(c)                                                                \
    TARN_FIXED_MEMBER_DECLS(c, generic)                                                          \
    TARN_FIXED_MEMBER_DECLS(c, sse2)                                                             \
    TARN_FIXED_MEMBER_DECLS(c, adx)                                                              \
    /* One and the inverse in Montgomery form, through ctx's multiply. */                        \
    void c##_field_one(mp_limb* r, const ecp_field_ctx* ctx) noexcept;                           \
    void c##_field_inv(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept;        \
    /* The variant cache and its resolver. */                                                    \
    extern dispatch_slot<const fixed_curve_ops> c##_ops_slot;                                    \
    const fixed_curve_ops* c##_ops_choose(const cpu_info& ci) noexcept;
