// SM2's method table: the context's engine-built table.
#include "crypto/ec/registry/adapters_internal.h"
#include "crypto/ec/sm2/sm2.h"

namespace {
// Fits SM2's functions to the signatures that ec_prime_adapters expects, so that the generic table
// can call them. Base-point multiplications read their precomputed table from the context, which
// must therefore be valid with its table in place; the other adapters ignore the context.
struct sm2_ops {
    static void mul_fixed(mp_limb* out, const mp_limb* k, const ec_context* ctx,
                          mp_limb* scratch) noexcept
    {
        sm2_mul_fixed(out, k, ctx->table, scratch);
    }
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                        const ec_context*, mp_limb* scratch) noexcept
    {
        sm2_mul_var(out, k, point, z, scratch);
    }
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q,
                       const ec_context* ctx) noexcept
    {
        // The table moves between u1 and u2 here, next to the scalar it serves.
        sm2_muladd(out, u1, ctx->table, u2, q);
    }
    static bool to_affine(mp_limb* out, const mp_limb* point, const ec_context*,
                          mp_limb* scratch) noexcept
    {
        return sm2_point_to_affine(out, point, scratch);
    }
    static bool check_x(const mp_limb* point, const mp_limb* c, const ec_context*) noexcept
    {
        return sm2_point_check_x(point, c) != 0;
    }
    static uint32_t scratch(const ec_context*) noexcept { return sm2_scratch_words(); }
};
}  // namespace
// A namespace-scope const is local to its file by default; extern makes this one linkable.
extern const ec_method_table ec_methods_sm2 =
    ec_prime_adapters<sm2_ops>::table(ec_prime_context_new, 1);
