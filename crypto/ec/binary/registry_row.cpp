// The method table of the generic binary curves.
#include "crypto/ec/binary/ec2m.h"
#include "crypto/ec/registry/adapters_internal.h"

namespace {
// Fits the binary-curve routines to the signatures of the method table, taking the curve record
// and the base-point table from the context. The two multiplications compute a projective result
// on the stack, convert it to affine form and return false for the point at infinity. Verification
// and the subgroup test work on the projective result directly and need no inversion for it.
struct binary_adapters {
    static bool mul_g(mp_limb* point, const mp_limb* k, const ec_context* ctx,
                      mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        ec2m_mul_fixed(projective, k, ctx->table, ec_binary_curve(ctx), scratch);
        // The conversion reuses scratch, and it writes point even when it returns false.
        bool finite = ec2m_point_to_affine(point, projective, ec_binary_curve(ctx), scratch);
        // The projective coordinates depend on the scalar, so they are wiped whether or not the
        // point is finite.
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool mul_point(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
                          const ec_context* ctx, mp_limb* scratch) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        ec2m_mul_var(projective, k, point, z, ec_binary_curve(ctx), scratch);
        bool finite = ec2m_point_to_affine(out, projective, ec_binary_curve(ctx), scratch);
        mem_wipe(projective, sizeof projective);
        return finite;
    }
    static bool check_x(const mp_limb* projective, const mp_limb* c,
                        const ec_context* ctx) noexcept
    {
        // Compares c * Z with X instead of dividing by Z, and fails for Z = 0.
        return ec2m_point_check_x(projective, c, ec_binary_curve(ctx));
    }
    static bool verify_rs(const mp_limb* r, const mp_limb* u1, const mp_limb* u2,
                          const mp_limb* q, const ec_context* ctx) noexcept
    {
        mp_limb projective[3 * EC_MAX_WORDS];
        ec2m_muladd(projective, u1, ctx->table, u2, q, ec_binary_curve(ctx));
        return ec_binary_x_loop(r, projective, ctx, check_x);
    }
    static bool check_subgroup(const mp_limb* point, uint32_t cofactor,
                               const ec_context* ctx) noexcept
    {
        const ec2m_curve* curve = ec_binary_curve(ctx);
        // Holds for cofactors 2 and 4 only: the differences 0 and 2 vanish under the mask, while
        // cofactor 1 wraps to 0xffffffff.
        if (((cofactor - 2) & ~2u) == 0)
            return ec2m_point_check_subgroup(point, curve);
        mp_limb projective[3 * EC_MAX_WORDS];
        const mp_limb zero[EC_MAX_ORDER_WORDS] = {};
        // Computes [0]G + [order]P, which is infinity exactly when P lies in a subgroup whose
        // order divides the group order.
        ec2m_muladd(projective, zero, ctx->table, ctx->order.modulus, point, curve);
        return ec_projective_is_infinity(projective, ctx);
    }
    static uint32_t scratch_words(const ec_context* ctx) noexcept
    {
        return ec2m_scratch_words(ec_binary_curve(ctx));
    }
    static constexpr ec_method_table table() noexcept
    {
        // Filled by position, so the entries must follow the field order of ec_method_table.
        return {ec_binary_context_new, ec_binary_point_decode, ec_binary_point_encode,
                mul_g,                 mul_point,              verify_rs,
                check_subgroup,        scratch_words,          1};
    }
};
}  // namespace
extern const ec_method_table ec_methods_binary = binary_adapters::table();
