// Fixed-base [k]G from the table: one signed-window digit per table window,
// each picked by a full-block constant-time selection and summed by mixed
// additions; no doublings. Every case of the addition that depends on k is
// settled by masked merges, never by a branch.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

namespace {

template <uint32_t N>
void mul_fixed_t(mp_limb* out, const mp_limb* k, const mp_limb* table, const ecp_field_ctx* ctx,
                 mp_limb* scratch) noexcept
{
    using pt = ecp_point_fns<N>;
    const prime_curve_descriptor* c = ctx->curve;
    const ecp_words<N> W(c);
    const uint32_t n = W.n, m = c->order_words;
    const uint32_t w = ecp_fixed_width(c->order_bits), e_count = 1u << (w - 1);
    const uint32_t t = (c->order_bits + w) / w;
    const uint32_t block = e_count * 2 * n;
    constexpr uint32_t M = N ? N : 24;
    mp_limb one[M];
    ctx->mul(one, c->mont.r2, ecp_plain_one, ctx);

    mp_limb* acc = scratch;           // A
    mp_limb* sum = scratch + 3 * n;   // S
    mp_limb* cur = scratch + 6 * n;   // the current entry
    mp_limb* next = scratch + 9 * n;  // the next entry
    mp_limb* work = scratch + 12 * n;
    ecp_select_fn* select = ecp_select_slot.get();

    uint32_t neg;
    uint32_t d = mp_window_digit(&neg, k, m, w, t - 1);
    select(acc, table + block * (t - 1), e_count, 2 * n, d - 1);
    const mp_limb top_zero = ct_mask_zero_u32(d);
    for (uint32_t i = 0; i < n; i++)
        acc[2 * n + i] = one[i] & ~top_zero;
    d = mp_window_digit(&neg, k, m, w, t - 2);
    select(cur, table + block * (t - 2), e_count, 2 * n, d - 1);

    mp_limb equal = 0, inf = 0, zero = 0;
    for (uint32_t i = t - 1; i-- > 0;) {
        zero = ct_mask_zero_u32(d);
        equal = ecp_ct_accumulate(W, ctx, sum, acc, cur, one, neg, zero, work, &inf);
        if (i > 0) {
            d = mp_window_digit(&neg, k, m, w, i - 1);
            select(next, table + block * (i - 1), e_count, 2 * n, d - 1);
            mp_limb* r = acc;
            acc = sum;
            sum = r;
            r = cur;
            cur = next;
            next = r;
        }
    }
    // Bit w - 1 of the order clear: one scalar below the order makes the
    // last addition meet equal points, and the doubling stands in for it.
    if (((c->order[0] >> (w - 1)) & 1) == 0) {
        pt::dbl(cur, acc, ctx, work);
        W.merge(sum, cur, 3, equal & ~(inf | zero));
    }
    W.copy(out, sum, 3);
}

}  // namespace

#define ECP_FIXED_MEMBER(suffix, n)                                                              \
    void ecp_mul_fixed_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* table,            \
                                const ecp_field_ctx* ctx, mp_limb* scratch) noexcept             \
    {                                                                                            \
        mul_fixed_t<n>(out, k, table, ctx, scratch);                                             \
    }
ECP_FIXED_MEMBER(generic, 0)
ECP_FIXED_MEMBER(4w, 4)
ECP_FIXED_MEMBER(5w, 5)
ECP_FIXED_MEMBER(6w, 6)
ECP_FIXED_MEMBER(7w, 7)
ECP_FIXED_MEMBER(8w, 8)
ECP_FIXED_MEMBER(10w, 10)
ECP_FIXED_MEMBER(12w, 12)
ECP_FIXED_MEMBER(16w, 16)
ECP_FIXED_MEMBER(17w, 17)
