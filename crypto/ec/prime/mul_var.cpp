// Variable-base [k]P: an affine table of P .. 16P (one batch inversion),
// signed 5-bit window digits, five doublings and one mixed addition per
// window. Table reads touch all sixteen entries, and every case of the
// addition that depends on k is settled by masked merges.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

namespace {

template <uint32_t N>
void mul_var_t(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
               const ecp_field_ctx* ctx, mp_limb* s) noexcept
{
    using pt = ecp_point_fns<N>;
    const prime_curve_descriptor* c = ctx->curve;
    const ecp_words<N> W(c);
    const uint32_t n = W.n, m = c->order_words;
    const mp_limb* r2 = c->mont.r2;
    constexpr uint32_t M = N ? N : 24;
    mp_limb one[M];
    ctx->mul(one, r2, ecp_plain_one, ctx);
    const uint32_t t = (c->order_bits + 5) / 5;

    // Jacobian multiples (j + 1)P, entry j at 3n*j.
    auto jac = [&](uint32_t j) { return s + 3 * n * j; };
    mp_limb* build = s + 64 * n;
    ctx->mul(jac(0), point, r2, ctx);
    ctx->mul(jac(0) + n, point + n, r2, ctx);
    W.copy(jac(0) + 2 * n, one, 1);
    for (uint32_t j = 1; j < 16; j++) {
        if (j & 1)
            pt::dbl(jac(j), jac((j - 1) / 2), ctx, build);
        else
            pt::mixed(jac(j), jac(j - 1), jac(0), one, ctx, build, false);
    }
    // Affine table (P alone decides what the inversion computes).
    ecp_affine_batch(W, ctx, s, 16, s + 49 * n, s + 64 * n);

    mp_limb* acc = s + 32 * n;
    mp_limb* sum = s + 35 * n;
    mp_limb* sel = s + 38 * n;
    mp_limb* work = s + 41 * n;
    ecp_select16_fn* select = ecp_select16_slot.get();

    uint32_t neg;
    uint32_t d = mp_window_digit(&neg, k, m, 5, t - 1);
    select(acc, s, 2 * n, d - 1);
    const mp_limb top_zero = ct_mask_zero_u32(d);
    for (uint32_t i = 0; i < n; i++)
        acc[2 * n + i] = one[i] & ~top_zero;
    if (blind) {
        mp_limb *u = s + 41 * n, *u2 = s + 42 * n;
        ctx->mul(u, blind, r2, ctx);
        ctx->sqr(u2, u, ctx);
        ctx->mul(acc + 2 * n, acc + 2 * n, u, ctx);
        ctx->mul(acc, acc, u2, ctx);
        ctx->mul(u2, u2, u, ctx);
        ctx->mul(acc + n, acc + n, u2, ctx);
    }
    if (t == 1)
        sum = acc;
    for (uint32_t i = t - 1; i-- > 0;) {
        d = mp_window_digit(&neg, k, m, 5, i);
        const mp_limb zero = ct_mask_zero_u32(d);
        for (int r = 0; r < 5; r++)
            pt::dbl(acc, acc, ctx, work);
        select(sel, s, 2 * n, d - 1);
        mp_limb inf;
        const mp_limb equal = ecp_ct_accumulate(W, ctx, sum, acc, sel, one, neg, zero, work, &inf);
        if (i > 0) {
            mp_limb* r = acc;
            acc = sum;
            sum = r;
        } else if (((c->order[0] >> 4) & 1) == 0) {
            // Bit 4 of the order clear: one scalar below the order makes the
            // last addition meet equal points, and the doubling stands in.
            pt::dbl(sel, acc, ctx, work);
            W.merge(sum, sel, 3, ~zero & equal & ~inf);
        }
    }
    W.copy(out, sum, 3);
}

}  // namespace

#define ECP_VAR_MEMBER(suffix, n)                                                                \
    void ecp_mul_var_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* point,              \
                              const mp_limb* blind, const ecp_field_ctx* ctx,                    \
                              mp_limb* scratch) noexcept                                         \
    {                                                                                            \
        mul_var_t<n>(out, k, point, blind, ctx, scratch);                                        \
    }
ECP_VAR_MEMBER(generic, 0)
ECP_VAR_MEMBER(4w, 4)
ECP_VAR_MEMBER(5w, 5)
ECP_VAR_MEMBER(6w, 6)
ECP_VAR_MEMBER(7w, 7)
ECP_VAR_MEMBER(8w, 8)
ECP_VAR_MEMBER(10w, 10)
ECP_VAR_MEMBER(12w, 12)
ECP_VAR_MEMBER(16w, 16)
ECP_VAR_MEMBER(17w, 17)
