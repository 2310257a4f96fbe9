// The brainpool base-point table, built at run time: W windows of 64
// affine multiples, entry j of window i = [(j + 1) 2^(7i)]G on t1, Montgomery
// form. One variable-time inversion per window (public values).
#include "crypto/ec/brainpool/members_internal.h"

namespace {

template <class C, class F>
void bp_table_build(mp_limb* table, const mp_limb* base, const ecp_field_ctx* ctx,
                    mp_limb* scratch) noexcept
{
    constexpr uint32_t W = C::W;
    using A = fx<C>;
    using P = fx_points<C, F>;
    using S = fx_scalar<C, F>;
    const uint32_t windows = brainpool_windows(ctx->curve->order_bits);
    mp_limb* pts = scratch;            // 64 Jacobian multiples
    mp_limb* prod = scratch + 192 * W; // 64 running products of Z
    mp_limb b[3 * W], ps[6 * W], inv[W], zi[W], zi2[W];
    F::mul(b, base, C::R2, ctx);
    F::mul(b + W, base + W, C::R2, ctx);
    S::one(b + 2 * W, ctx);
    auto pt = [&](uint32_t j) { return pts + 3 * W * j; };
    for (uint32_t i = 0; i < windows; i++) {
        A::copy(pt(0), b, 3 * W);
        for (uint32_t j = 1; j < 64; j++) {
            if (j & 1)
                P::dbl(pt(j), pt((j - 1) / 2), ctx, ps);
            else
                P::add(pt(j), pt(j - 1), pt(0), ctx, ps);
        }
        P::dbl(b, pt(63), ctx, ps);
        A::copy(prod, pt(0) + 2 * W, W);
        for (uint32_t j = 1; j < 64; j++)
            F::mul(prod + W * j, prod + W * (j - 1), pt(j) + 2 * W, ctx);
        // No multiplier (j + 1) 2^(7i) is a multiple of the prime n, so
        // every Z is nonzero and the product has an inverse.
        S::inv(inv, prod + 63 * W, ctx);
        mp_limb* window = table + (size_t)i * 128 * W;
        for (uint32_t j = 64; j-- > 0;) {
            if (j > 0) {
                F::mul(zi, inv, prod + W * (j - 1), ctx);
                F::mul(inv, inv, pt(j) + 2 * W, ctx);
            } else {
                A::copy(zi, inv, W);
            }
            F::sqr(zi2, zi, ctx);
            F::mul(window + 2 * W * j, pt(j), zi2, ctx);
            F::mul(zi2, zi2, zi, ctx);
            F::mul(window + 2 * W * j + W, pt(j) + W, zi2, ctx);
        }
    }
}

}  // namespace

#define TARN_BRAINPOOL_TABLE(N, m)                                                                 \
    void brainpool##N##_fixed_table_build_##m(mp_limb* table, const mp_limb* base,                \
                                              const ecp_field_ctx* ctx,                           \
                                              mp_limb* scratch) noexcept                          \
    {                                                                                              \
        bp_table_build<brainpool##N##_consts, bp##N##_##m>(table, base, ctx, scratch);             \
    }

TARN_BRAINPOOL_EACH_MEMBER(TARN_BRAINPOOL_TABLE)
