// Double-scalar [u1]G + [u2]Q for public inputs (signature verification,
// the subgroup check): the G part from the fixed-base table without
// doublings, the Q part by width-5 NAF over the odd multiples Q .. 15Q, the
// two sums joined by one full addition. Variable time.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"

#include <stdint.h>

namespace {

template <uint32_t N>
void muladd_t(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
              const mp_limb* q, const ecp_field_ctx* ctx) noexcept
{
    using pt = ecp_point_fns<N>;
    const prime_curve_descriptor* c = ctx->curve;
    const ecp_words<N> W(c);
    const uint32_t n = W.n, m = c->order_words, b = c->order_bits;
    const mp_limb *p = c->mont.modulus, *r2 = c->mont.r2;
    const uint32_t w = ecp_fixed_width(b), h = 1u << (w - 1), t = (b + w) / w;
    const uint32_t L = 32 * m + 1;
    // Sized for the order's word count up to n + 1, which set-up guarantees.
    constexpr uint32_t M = N ? N : ECP_MAX_WORDS + 1;
    mp_limb one[M], reduced[M + 1], gsum[3 * M], qsum[3 * M], copy[3 * M], ps[6 * M],
        prefix[7 * M], qtab[8 * 3 * M];
    int8_t digits[32 * (M + 1) + 1];

    ctx->mul(one, r2, ecp_plain_one, ctx);
    if (mp_cmp(u1, m, c->order, m) >= 0) {
        for (uint32_t i = 0; i < m; i++)
            reduced[i] = 0;
        mp_mod(reduced, u1, m, c->order, (b + 31) / 32);
        u1 = reduced;
    }

    // G part: one table entry per nonzero signed window of u1.
    for (uint32_t i = 0; i < n; i++)
        gsum[2 * n + i] = 0;
    for (uint32_t i = t; i-- > 0;) {
        uint32_t neg;
        const uint32_t d = mp_window_digit(&neg, u1, m, w, i);
        if (d == 0)
            continue;
        W.copy(copy, table + 2 * n * (h * i + d - 1), 2);
        if (neg && W.or_words(copy + n))
            W.negate(copy + n, copy + n, p);
        pt::mixed(gsum, gsum, copy, one, ctx, ps, true);
    }

    // Width-5 NAF of u2; a carry out of the top word lands on digit 32m.
    mp_wnaf_recode(digits, u2, m, 5, L);
    int32_t top = (int32_t)L - 1;
    while (top >= 0 && digits[top] == 0)
        top--;

    // Odd multiples Q, 3Q, .., 15Q; affine when none is at infinity.
    auto entry = [&](uint32_t j) { return qtab + 3 * n * j; };
    ctx->mul(entry(0), q, r2, ctx);
    ctx->mul(entry(0) + n, q + n, r2, ctx);
    W.copy(entry(0) + 2 * n, one, 1);
    pt::dbl(qsum, entry(0), ctx, ps);
    for (uint32_t j = 1; j < 8; j++)
        pt::add(entry(j), entry(j - 1), qsum, ctx, ps);
    bool affine = true;
    for (uint32_t j = 1; j < 8; j++)
        if (W.or_words(entry(j) + 2 * n) == 0)
            affine = false;
    if (affine)
        ecp_affine_batch(W, ctx, qtab, 8, prefix, ps);

    // Q part: double and add over the NAF digits.
    for (uint32_t i = 0; i < n; i++)
        qsum[2 * n + i] = 0;
    for (int32_t j = top; j >= 0; j--) {
        pt::dbl(qsum, qsum, ctx, ps);
        const int d = digits[j];
        if (d == 0)
            continue;
        const uint32_t index = (uint32_t)((d < 0 ? -d : d) - 1) / 2;
        if (affine)
            W.copy(copy, qtab + 2 * n * index, 2);
        else
            W.copy(copy, entry(index), 3);
        if (d < 0 && W.or_words(copy + n))
            W.negate(copy + n, copy + n, p);
        if (affine)
            pt::mixed(qsum, qsum, copy, one, ctx, ps, true);
        else
            pt::add(qsum, qsum, copy, ctx, ps);
    }
    pt::add(out, qsum, gsum, ctx, ps);
}

}  // namespace

#define ECP_MULADD_MEMBER(suffix, n)                                                             \
    void ecp_muladd_##suffix(mp_limb* out, const mp_limb* u1, const mp_limb* table,              \
                             const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx)      \
        noexcept                                                                                 \
    {                                                                                            \
        muladd_t<n>(out, u1, table, u2, q, ctx);                                                 \
    }
ECP_MULADD_MEMBER(generic, 0)
ECP_MULADD_MEMBER(4w, 4)
ECP_MULADD_MEMBER(5w, 5)
ECP_MULADD_MEMBER(6w, 6)
ECP_MULADD_MEMBER(7w, 7)
ECP_MULADD_MEMBER(8w, 8)
ECP_MULADD_MEMBER(10w, 10)
ECP_MULADD_MEMBER(12w, 12)
ECP_MULADD_MEMBER(16w, 16)
ECP_MULADD_MEMBER(17w, 17)
