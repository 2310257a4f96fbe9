// Adapters from the method-table slots (affine plain points, a context) to
// a curve implementation, shared by the curve folders' registry_row.cpp.
// They add no arithmetic of their own; constant time is the curve's.
#pragma once

#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/registry/registry.h"
#include "crypto/runtime/buffer.h"

#include <stdint.h>

// The adapters of one prime family over its Ops: mul_fixed, mul_var,
// muladd, to_affine, check_x and scratch.
template <class Ops>
struct ec_prime_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_fixed(projective, k, ctx, scratch);
        bool finite = Ops::to_affine(point, projective, ctx, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context* ctx, mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::mul_var(projective, k, point, z, ctx, scratch);
        bool finite = Ops::to_affine(out, projective, ctx, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        Ops::muladd(projective, u1, u2, q, ctx);
        return ec_prime_x_loop(r, projective, ctx, Ops::check_x);
    }
    static bool check_subgroup(const mp_limb* point, uint32_t, const ec_context* ctx) noexcept
    {
        // [0]G + [n]P is the point at infinity exactly when P has order n.
        mp_limb projective[3 * EC_MAX_WORDS];
        const mp_limb zero[EC_MAX_ORDER_WORDS] = {};
        Ops::muladd(projective, zero, ctx->order.modulus, point, ctx);
        return ec_projective_is_infinity(projective, ctx);
    }
    static uint32_t scratch_words(const ec_context* ctx) noexcept { return Ops::scratch(ctx); }

    static constexpr ec_method_table table(ec_context* (*construct)(const ec_curve_record*,
                                                                    const ec_method_table*) noexcept,
                                           uint32_t build_table) noexcept
    {
        return {construct,      ec_prime_point_decode, ec_prime_point_encode,
                mul_g,          mul_point,             verify_rs,
                check_subgroup, scratch_words,         build_table};
    }
};

// ec_engine_check_x: the engine's x test of a projective point (slot
// check_x of the curves whose descriptor the engine serves).
bool ec_engine_check_x(const mp_limb* point, const mp_limb* c, const ec_context* ctx) noexcept;

// The generic prime-curve engine as Ops: the row of ec_methods_prime, and the
// start of a new curve folder's row until the curve has kernels of its own.
struct ec_engine_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        ecp_mul_fixed(out, k, ctx->table, ec_descriptor(ctx), scratch);
    }
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context* ctx, mp_limb* scratch) noexcept
    {
        ecp_mul_var(out, k, point, z, ec_descriptor(ctx), scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        ecp_muladd(out, u1, ctx->table, u2, q, ec_descriptor(ctx));
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        return ecp_point_to_affine(out, point, ec_descriptor(ctx), scratch);
    }
    static constexpr ec_check_x_fn* check_x = ec_engine_check_x;
    static uint32_t scratch(const ec_context* ctx) noexcept
    {
        return ecp_scratch_words(ec_descriptor(ctx));
    }
};

// The static families (P-256, P-384, P-521, secp256k1): static contexts and
// the curve's own base-point table. Defines NAME_ops and ec_methods_NAME;
// the curve's row file defines NAME_ops::check_x.
#define TARN_EC_STATIC_FAMILY(NAME)                                                            \
    namespace {                                                                                \
    struct NAME##_ops {                                                                        \
        static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context*,              \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            NAME##_mul_fixed(out, k, scratch);                                                 \
        }                                                                                      \
        static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,              \
                            const mp_limb* z, const ec_context*, mp_limb* scratch) noexcept    \
        {                                                                                      \
            NAME##_mul_var(out, k, point, z, scratch);                                         \
        }                                                                                      \
        static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,                 \
                           const mp_limb* q, const ec_context*) noexcept                       \
        {                                                                                      \
            NAME##_muladd(out, u1, u2, q);                                                     \
        }                                                                                      \
        static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,           \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            return NAME##_point_to_affine(out, point, scratch) != 0;                           \
        }                                                                                      \
        static bool check_x(const mp_limb* point, const mp_limb* c,                            \
                            const ec_context* ctx) noexcept;                                   \
        static uint32_t scratch(const ec_context*) noexcept { return NAME##_scratch_words(); } \
    };                                                                                         \
    }                                                                                          \
    extern const ec_method_table ec_methods_##NAME =                                           \
        ec_prime_adapters<NAME##_ops>::table(nullptr, 0);

// ec_binary_x_loop: the verify_rs test of binary curves. x(R) is accepted as
// r, r + n, r + 2n ... while the candidate has at most m bits; an R of all
// zeros (at infinity) fails every candidate.
bool ec_binary_x_loop(const mp_limb* r, const mp_limb* projective, const ec_context* ctx,
                      ec_check_x_fn* check_x) noexcept;

// Specialised binary curves over their nine entry points (Entries: the
// curve's slot functions by name); they keep their own base-point tables.
template <class Entries>
struct ec_binary_entry_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context*,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[24];
        Entries::mul_fixed(projective, k, scratch);
        const bool finite = Entries::point_to_affine(point, projective, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context*, mp_limb* scratch) noexcept
    {
        mp_limb projective[24];
        Entries::mul_var(projective, k, point, z, scratch);
        const bool finite = Entries::point_to_affine(out, projective, scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool check_x(const mp_limb* projective, const mp_limb* c, const ec_context*) noexcept
    {
        return Entries::point_check_x(projective, c);
    }
    // The sum at infinity, or at the point of order 2 (Q outside the
    // subgroup), comes back as 24 zero words, which no candidate matches.
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[24];
        Entries::muladd(projective, u1, u2, q);
        return ec_binary_x_loop(r, projective, ctx, check_x);
    }
    static bool check_subgroup(const mp_limb* point, uint32_t, const ec_context*) noexcept
    {
        return Entries::point_check_subgroup(point);
    }
    static uint32_t scratch_words(const ec_context*) noexcept { return Entries::scratch_words(); }
    static constexpr ec_method_table table() noexcept
    {
        return {ec_binary_context_new, Entries::point_decode, Entries::point_encode,
                mul_g,                 mul_point,             verify_rs,
                check_subgroup,        scratch_words,         0};
    }
};
