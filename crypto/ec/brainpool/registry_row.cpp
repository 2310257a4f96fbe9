// The method tables of brainpool r1 and t1 (256, 384, 512): the context's own
// base-point table, built at construction and shared in content by the r1 and
// t1 contexts.
#include "crypto/ec/brainpool/brainpool.h"
#include "crypto/ec/registry/adapters_internal.h"

#include <errno.h>

namespace {

// The generic context, then the size's table (the engine builds none:
// build_table is 0).
template <void (*Build)(mp_limb*, mp_limb*) noexcept, uint32_t (*TableWords)() noexcept,
          uint32_t (*ScratchWords)() noexcept>
ec_context* brainpool_context_new(const ec_curve_record* curve,
                                  const ec_method_table* methods) noexcept
{
    // A null result skips the attach through the short-circuit below and is returned as it is,
    // with errno left untouched by this function.
    ec_context* ctx = ec_prime_context_new(curve, methods);
    // Both sizes are asked for at run time, just before the build. In the layout of
    // bp_table_build, 256 bits means W = 8 and (256 + 7) / 7 = 37 windows of 64 affine points, so
    // 37 * 128 * 8 = 37888 words of table, with 256 * 8 = 2048 words of scratch for the points and
    // running products.
    if (ctx && !ec_context_attach_table(ctx, TableWords(), ScratchWords(), Build)) {
        // The caller sees only null on this path, so the context has to be released here or it
        // would leak.
        ec_context_free(ctx);
        // Set after the free, so that nothing done during cleanup can overwrite the reported
        // error.
        errno = ENOMEM;
        return nullptr;
    }
    return ctx;
}

}  // namespace

// Wraps one curve's entry points in the signatures ec_prime_adapters expects. The r1 and t1 tables
// differ only in mul_fixed, mul_var and muladd; conversion, scratch size and table builder depend
// on N alone. mul_fixed and muladd read ctx->table, so they need a context on which
// brainpool_context_new has succeeded, while mul_var works without the table. The extern on the
// definition matters: a const object at namespace scope would otherwise have internal linkage and
// be invisible to other files.
#define TARN_EC_BRAINPOOL(N, C)                                                                \
    namespace {                                                                                \
    struct bp##N##C##_ops {                                                                    \
        static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,          \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            brainpool##N##_##C##_mul_fixed(out, k, ctx->table, scratch);                       \
        }                                                                                      \
        static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,              \
                            const mp_limb* z, const ec_context*, mp_limb* scratch) noexcept    \
        {                                                                                      \
            brainpool##N##_##C##_mul_var(out, k, point, z, scratch);                           \
        }                                                                                      \
        static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2,                 \
                           const mp_limb* q, const ec_context* ctx) noexcept                   \
        {                                                                                      \
            brainpool##N##_##C##_muladd(out, u1, ctx->table, u2, q);                           \
        }                                                                                      \
        static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,           \
                              mp_limb* scratch) noexcept                                       \
        {                                                                                      \
            return brainpool##N##_point_to_affine(out, point, scratch);                        \
        }                                                                                      \
        static constexpr ec_check_x_fn* check_x = ec_engine_check_x;                              \
        static uint32_t scratch(const ec_context*) noexcept                                    \
        {                                                                                      \
            return brainpool##N##_scratch_words();                                             \
        }                                                                                      \
    };                                                                                         \
    }                                                                                          \
    extern const ec_method_table ec_methods_bp##N##C =                                         \
        ec_prime_adapters<bp##N##C##_ops>::table(                                              \
            brainpool_context_new<brainpool##N##_fixed_table_build,                            \
                                  brainpool##N##_fixed_table_words,                            \
                                  brainpool##N##_fixed_table_scratch_words>,                   \
            0);

// Each line defines one method table, for example ec_methods_bp256r1 from (256, r1). The two
// curves of a size pass the same template arguments, so they share one brainpool_context_new
// instantiation, yet every context still builds a table of its own.
TARN_EC_BRAINPOOL(256, r1)
TARN_EC_BRAINPOOL(256, t1)
TARN_EC_BRAINPOOL(384, r1)
TARN_EC_BRAINPOOL(384, t1)
TARN_EC_BRAINPOOL(512, r1)
TARN_EC_BRAINPOOL(512, t1)
