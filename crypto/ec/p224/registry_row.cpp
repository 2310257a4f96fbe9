// P-224's method table: the context's engine-built table.
#include "crypto/ec/p224/p224.h"
#include "crypto/ec/registry/adapters_internal.h"

namespace {
// Adapts the P-224 entries to the signatures the shared adapter template takes. The wrappers for
// [k]G and [u1]G + [u2]Q read the fixed-base table from the context; the other wrappers leave
// their context unnamed and unused.
struct p224_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        p224_mul_fixed(out, k, ctx->table, scratch);
    }
    // z goes on as lambda, so it must be null or nonzero and below p.
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context*, mp_limb* scratch) noexcept
    {
        p224_mul_var(out, k, point, z, scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        p224_muladd(out, u1, ctx->table, u2, q);
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,
                          mp_limb* scratch) noexcept
    {
        return p224_point_to_affine(out, point, scratch);
    }
    static constexpr ec_check_x_fn* check_x = ec_engine_check_x;
    static uint32_t scratch(const ec_context*) noexcept { return p224_scratch_words(); }
};
}  // namespace
// A namespace-scope const has internal linkage by default; extern makes this definition visible to
// other files.
extern const ec_method_table ec_methods_p224 =
    ec_prime_adapters<p224_ops>::table(ec_prime_context_new, 1);
