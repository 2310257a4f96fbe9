// The generic prime-curve engine's method table.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/registry/adapters_internal.h"

namespace {
struct engine_ops {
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
}  // namespace
const ec_method_table ec_methods_prime =
    ec_prime_adapters<engine_ops>::table(ec_prime_context_new, 1);
