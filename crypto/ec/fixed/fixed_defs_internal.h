// Definitions shared by the specialised curves: included once by each
// curve's main file, after its constants struct and its declarations.
#pragma once

#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/fixed/fixed_decl_internal.h"
#include "crypto/ec/fixed/fixed_field_internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/fixed/fixed_mulx_internal.h"

// The 64-bit member's pair of curve c over an assembly kernel K of
// fixed_mulx_internal.h and its square KS, seen by the member's point
// routines, which inline it (the kernel needs no target attribute; the member
// runs only where BMI2 and ADX are present).
#define TARN_FIXED_MULX_PAIR(c, K, KS)                                                          \
    namespace {                                                                                  \
    inline void c##_mulx_mul(mp_limb* r, const mp_limb* x, const mp_limb* y,                     \
                             const ecp_field_ctx*) noexcept                                      \
    {                                                                                            \
        K(r, x, y);                                                                              \
    }                                                                                            \
    inline void c##_mulx_sqr(mp_limb* r, const mp_limb* x, const ecp_field_ctx*) noexcept        \
    {                                                                                            \
        KS(r, x);                                                                                \
    }                                                                                            \
    }                                                                                            \
    void c##_field_mul_adx(mp_limb* r, const mp_limb* x, const mp_limb* y,                       \
                           const ecp_field_ctx*) noexcept                                        \
    {                                                                                            \
        K(r, x, y);                                                                              \
    }                                                                                            \
    void c##_field_sqr_adx(mp_limb* r, const mp_limb* x, const ecp_field_ctx*) noexcept          \
    {                                                                                            \
        KS(r, x);                                                                                \
    }

// The point routines and scalar multiplications of member m, over its field
// pair MUL and SQR (called directly, so a kernel visible here is inlined);
// W_FIXED is the window width of the fixed-base table (may read ctx).
#define TARN_FIXED_MEMBER_DEFS(c, C, m, W_FIXED, SCRATCH, MUL, SQR)                              \
    namespace {                                                                                  \
    struct c##_pair_##m {                                                                        \
        static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y,                          \
                        const ecp_field_ctx* ctx) noexcept                                       \
        {                                                                                        \
            MUL(r, x, y, ctx);                                                                   \
        }                                                                                        \
        static void sqr(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept         \
        {                                                                                        \
            SQR(r, x, ctx);                                                                      \
        }                                                                                        \
    };                                                                                           \
    }                                                                                            \
    void c##_point_double_##m(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx,         \
                              mp_limb* scratch) noexcept                                         \
    {                                                                                            \
        fx_points<C, c##_pair_##m>::dbl(out, pt, ctx, scratch);                                  \
    }                                                                                            \
    uint32_t c##_point_add_mixed_##m(mp_limb* out, const mp_limb* pt, const mp_limb* q,          \
                                     const mp_limb* one, const ecp_field_ctx* ctx,               \
                                     mp_limb* scratch, bool flag) noexcept                       \
    {                                                                                            \
        return fx_points<C, c##_pair_##m>::add_mixed(out, pt, q, one, ctx, scratch, flag);       \
    }                                                                                            \
    void c##_point_add_##m(mp_limb* out, const mp_limb* pt, const mp_limb* q,                    \
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept                  \
    {                                                                                            \
        fx_points<C, c##_pair_##m>::add(out, pt, q, ctx, scratch);                               \
    }                                                                                            \
    void c##_mul_var_##m(mp_limb* out, const mp_limb* k, const mp_limb* point,                   \
                         const mp_limb* lambda, const ecp_field_ctx* ctx,                        \
                         mp_limb* scratch) noexcept                                              \
    {                                                                                            \
        fx_scalar<C, c##_pair_##m>::mul_var(out, k, point, lambda, ctx, scratch);                \
    }                                                                                            \
    void c##_mul_fixed_##m(mp_limb* out, const mp_limb* k, const mp_limb* table,                 \
                           const ecp_field_ctx* ctx, mp_limb* scratch) noexcept                  \
    {                                                                                            \
        fx_scalar<C, c##_pair_##m>::mul_fixed(out, k, table, W_FIXED, ctx, scratch);             \
    }                                                                                            \
    void c##_muladd_##m(mp_limb* out, const mp_limb* u1, const mp_limb* table,                   \
                        const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx) noexcept  \
    {                                                                                            \
        fx_scalar<C, c##_pair_##m>::muladd(out, u1, table, W_FIXED, u2, q, ctx);                 \
    }                                                                                            \
    const fixed_curve_ops c##_ops_##m = {c##_field_mul_##m, c##_field_sqr_##m, c##_mul_var_##m,  \
                                         c##_mul_fixed_##m, c##_muladd_##m, SCRATCH};

// Everything of a curve but its fixed-base entries: the plain and SSE2 field
// pairs, the three members, one, inverse, recoding, the variant choice, the
// scratch query, [k]P and the engine wrappers. D is the curve's descriptor.
#define TARN_FIXED_CURVE_DEFS(c, C, D, W_FIXED, SCRATCH_PLAIN, SCRATCH_SSE2)                     \
    void c##_field_mul_generic(mp_limb* r, const mp_limb* x, const mp_limb* y,                   \
                               const ecp_field_ctx*) noexcept                                    \
    {                                                                                            \
        fx_mont_32<C, false>(r, x, y);                                                           \
    }                                                                                            \
    void c##_field_sqr_generic(mp_limb* r, const mp_limb* x, const ecp_field_ctx*) noexcept      \
    {                                                                                            \
        fx_mont_32<C, true>(r, x, x);                                                            \
    }                                                                                            \
    void c##_field_mul_sse2(mp_limb* r, const mp_limb* x, const mp_limb* y,                      \
                            const ecp_field_ctx* ctx) noexcept                                   \
    {                                                                                            \
        fx_mont_sse2<C>(r, x, y, ctx->scratch, false);                                           \
    }                                                                                            \
    void c##_field_sqr_sse2(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept     \
    {                                                                                            \
        fx_mont_sse2<C>(r, x, x, ctx->scratch, true);                                            \
    }                                                                                            \
    void c##_field_one(mp_limb* r, const ecp_field_ctx* ctx) noexcept                            \
    {                                                                                            \
        ctx->mul(r, ctx->curve->mont.r2, C::ONE, ctx);                                           \
    }                                                                                            \
    void c##_field_inv(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept          \
    {                                                                                            \
        (void)mp_mod_inverse_vartime(r, x, ctx->curve->mont.modulus, C::W);                      \
        ctx->mul(r, r, ctx->curve->mont.r2, ctx);                                                \
        ctx->mul(r, r, ctx->curve->mont.r2, ctx);                                                \
    }                                                                                            \
    TARN_FIXED_MEMBER_DEFS(c, C, generic, W_FIXED, SCRATCH_PLAIN, c##_field_mul_generic,          \
                           c##_field_sqr_generic)                                                \
    TARN_FIXED_MEMBER_DEFS(c, C, sse2, W_FIXED, SCRATCH_SSE2, c##_field_mul_sse2,                 \
                           c##_field_sqr_sse2)                                                   \
    TARN_FIXED_MEMBER_DEFS(c, C, adx, W_FIXED, SCRATCH_SSE2, c##_mulx_mul, c##_mulx_sqr)          \
    const fixed_curve_ops* c##_ops_choose(const cpu_info& ci) noexcept                           \
    {                                                                                            \
        if (cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_ADX))                                       \
            return &c##_ops_adx;                                                                 \
        return cpu_has(ci, CPU_SSE2) ? &c##_ops_sse2 : &c##_ops_generic;                         \
    }                                                                                            \
    dispatch_slot<const fixed_curve_ops> c##_ops_slot{nullptr};                                  \
    namespace {                                                                                  \
    const fixed_curve_ops* c##_ops() noexcept { return c##_ops_slot.get_or_choose(c##_ops_choose); } \
    /* The entry's field record over the chosen member. */                                      \
    ecp_field_ctx c##_ctx(const fixed_curve_ops* o, mp_limb* field_scratch) noexcept             \
    {                                                                                            \
        return ecp_field_ctx{&D, o->field_mul, o->field_sqr, field_scratch};                     \
    }                                                                                            \
    }                                                                                            \
    uint32_t c##_scratch_words() noexcept { return c##_ops()->scratch_words; }                   \
    void c##_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda, \
                     mp_limb* scratch) noexcept                                                  \
    {                                                                                            \
        const fixed_curve_ops* o = c##_ops();                                                    \
        const ecp_field_ctx ctx = c##_ctx(o, scratch + 70 * C::W);                               \
        o->mul_var(out, k, point, lambda, &ctx, scratch);                                        \
    }                                                                                            \
    bool c##_point_on_curve(const mp_limb* point) noexcept { return ecp_point_on_curve(point, &D); } \
    bool c##_point_decompress(mp_limb* y, const mp_limb* x, uint32_t parity) noexcept            \
    {                                                                                            \
        mp_limb xy[2 * C::W];                                                                    \
        if (!ecp_point_decompress(xy, x, (uint8_t)parity, &D))                                   \
            return false;                                                                        \
        memcpy(y, xy + C::W, sizeof(mp_limb) * C::W);                                            \
        return true;                                                                             \
    }                                                                                            \
    /* The conversion runs on the chosen member's field kernels. */                             \
    bool c##_point_to_affine(mp_limb* out, const mp_limb* point, mp_limb* scratch) noexcept      \
    {                                                                                            \
        const fixed_curve_ops* o = c##_ops();                                                    \
        const ecp_field_ctx ctx = c##_ctx(o, scratch + 3 * C::W);                                \
        return ecp_point_to_affine_ctx(out, point, &ctx, scratch);                               \
    }                                                                                            \
    bool c##_point_check_x(const mp_limb* point, const mp_limb* r) noexcept                      \
    {                                                                                            \
        return ecp_point_check_x(point, r, &D);                                                  \
    }
