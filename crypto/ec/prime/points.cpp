// Jacobian point doubling, mixed addition and full addition. Each is one
// template over the word count: N fixed for the per-size members, N = 0 for
// the generic member, which reads n from the descriptor.
#include "crypto/ec/prime/internal.h"

#include <string.h>

namespace {

// The pieces every formula uses, for one curve and word count.
template <uint32_t N>
struct field_ops {
    const ecp_field_ctx* ctx;
    const mp_limb* p;
    // Words per coordinate, and so the distance between X, Y and Z inside a point. When N is
    // nonzero the descriptor's count is never read, so a fixed-size member must only be given a
    // curve of exactly N words.
    uint32_t n;
    explicit field_ops(const ecp_field_ctx* c) noexcept
        : ctx(c), p(c->curve->mont.modulus), n(N ? N : c->curve->mont.words)
    {
    }
    void mul(mp_limb* r, const mp_limb* a, const mp_limb* b) const noexcept { ctx->mul(r, a, b, ctx); }
    void sqr(mp_limb* r, const mp_limb* a) const noexcept { ctx->sqr(r, a, ctx); }
    void add(mp_limb* r, const mp_limb* a, const mp_limb* b) const noexcept
    {
        fp_add(r, a, b, p, n, ctx->scratch);
    }
    void sub(mp_limb* r, const mp_limb* a, const mp_limb* b) const noexcept { fp_sub<N>(r, a, b, p, n); }
    // OR of the n words: zero exactly when the element is.
    mp_limb or_words(const mp_limb* a) const noexcept
    {
        // There is no early exit, so the loop does the same work for each value; the masked path
        // of the mixed addition depends on that. The zero test holds only for fully reduced
        // elements, since a stored p would read as nonzero.
        mp_limb v = 0;
        for (uint32_t i = 0; i < n; i++)
            v |= a[i];
        return v;
    }
};

// Needs 6n words at s, apart from pt and out. out may be pt itself, because in each case a
// coordinate is written only after its last read. No coordinate is tested: Z3 = 2YZ, so infinity
// doubles to infinity and a point with Y = 0 does too.
template <uint32_t N>
void ecp_double_t(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx, mp_limb* s) noexcept
{
    const field_ops<N> f(ctx);
    const uint32_t n = f.n;
    const mp_limb *x = pt, *y = pt + n, *z = pt + 2 * n;
    mp_limb *x3 = out, *y3 = out + n, *z3 = out + 2 * n;
    mp_limb *t0 = s, *t1 = s + n, *t2 = s + 2 * n, *t3 = s + 3 * n, *t4 = s + 4 * n,
            *t5 = s + 5 * n;
    switch (ctx->curve->a_kind) {
    case ECP_A_MINUS3:
        // For a = -3 the slope term 3X² + aZ⁴ factors into 3(X - Z²)(X + Z²), built in t0 from a
        // single product. 2YZ comes from (Y + Z)² - Y² - Z², trading a multiplication for a
        // squaring.
        f.sqr(t0, z);
        f.sqr(t1, y);
        f.add(t2, y, z);
        f.sqr(t2, t2);
        f.sub(t2, t2, t1);
        f.sub(z3, t2, t0);
        f.mul(t2, x, t1);
        f.sub(t3, x, t0);
        f.add(t0, x, t0);
        f.mul(t3, t3, t0);
        f.add(t0, t3, t3);
        f.add(t0, t0, t3);
        f.sqr(t3, t0);
        f.sqr(t1, t1);
        f.add(t2, t2, t2);
        f.add(t2, t2, t2);
        f.sub(t3, t3, t2);
        f.sub(x3, t3, t2);
        f.sub(t2, t2, x3);
        f.mul(t2, t0, t2);
        f.add(t1, t1, t1);
        f.add(t1, t1, t1);
        f.add(t1, t1, t1);
        f.sub(y3, t2, t1);
        return;
    case ECP_A_ZERO:
        // The slope term is just 3X², held in t4. Example on y² = x³ + 1 with (2, 3), Z = 1,
        // leaving Montgomery scaling aside: t3 = 4XY² = 72, t4 = 12, X3 = 144 - 2·72 = 0, Y3 =
        // 12·72 - 8·81 = 216, Z3 = 6, which is the affine point (0, 1).
        f.sqr(t0, x);
        f.sqr(t1, y);
        f.mul(t2, y, z);
        f.add(z3, t2, t2);
        f.sqr(t2, t1);
        f.add(t3, x, t1);
        f.sqr(t3, t3);
        f.sub(t3, t3, t0);
        f.sub(t3, t3, t2);
        f.add(t3, t3, t3);
        f.add(t4, t0, t0);
        f.add(t4, t4, t0);
        f.sqr(t5, t4);
        f.sub(t5, t5, t3);
        f.sub(x3, t5, t3);
        f.sub(t3, t3, x3);
        f.mul(t3, t4, t3);
        f.add(t2, t2, t2);
        f.add(t2, t2, t2);
        f.add(t2, t2, t2);
        f.sub(y3, t3, t2);
        return;
    default:
        f.sqr(t0, x);
        f.sqr(t1, y);
        f.sqr(t2, t1);
        f.sqr(t3, z);
        f.add(t4, x, t1);
        f.sqr(t4, t4);
        f.sub(t4, t4, t0);
        f.sub(t4, t4, t2);
        f.add(t4, t4, t4);
        f.add(t5, y, z);
        f.sqr(t5, t5);
        f.sub(t5, t5, t1);
        f.sub(z3, t5, t3);
        // t3 turns from Z² into aZ⁴ only after Z3 has used it. coeff_a has to be in the same
        // Montgomery form as the coordinates for the sum in t1 to be 3X² + aZ⁴.
        f.sqr(t3, t3);
        f.mul(t3, t3, ctx->curve->coeff_a);
        f.add(t1, t0, t0);
        f.add(t1, t1, t0);
        f.add(t1, t1, t3);
        f.sqr(t3, t1);
        f.sub(t3, t3, t4);
        f.sub(x3, t3, t4);
        f.sub(t4, t4, x3);
        f.mul(t4, t1, t4);
        f.add(t2, t2, t2);
        f.add(t2, t2, t2);
        f.add(t2, t2, t2);
        f.sub(y3, t4, t2);
        return;
    }
}

// Adds the affine q (2n words, no Z) to the Jacobian pt, and out may be pt. With check_special
// set, it branches on the special cases, resolves them itself and returns 0. Otherwise it runs
// straight through and the caller must repair them: Z1 = 0 yields Z3 = 0 instead of q, and equal
// points yield Z3 = 0 with a nonzero return.
template <uint32_t N>
uint32_t ecp_add_mixed_t(mp_limb* out, const mp_limb* pt, const mp_limb* q, const mp_limb* one,
                         const ecp_field_ctx* ctx, mp_limb* s, bool check_special) noexcept
{
    const field_ops<N> f(ctx);
    const uint32_t n = f.n;
    const size_t bytes = n * sizeof(mp_limb);
    const mp_limb *x1 = pt, *y1 = pt + n, *z1 = pt + 2 * n;
    mp_limb *x3 = out, *y3 = out + n, *z3 = out + 2 * n;
    mp_limb *t0 = s, *t1 = s + n, *t2 = s + 2 * n, *t3 = s + 3 * n, *t4 = s + 4 * n,
            *t5 = s + 5 * n;
    if (check_special && f.or_words(z1) == 0) {
        memmove(x3, q, 2 * bytes);
        memmove(z3, one, bytes);
        return 0;
    }
    // t1 becomes H = x2·Z1² - X1 and t2 becomes R = y2·Z1³ - Y1. Both are differences of affine
    // coordinates scaled by powers of Z1, so for finite pt they are zero exactly when the
    // coordinates match.
    f.sqr(t0, z1);
    f.mul(t2, q + n, z1);
    f.mul(t1, q, t0);
    f.mul(t2, t2, t0);
    f.sub(t1, t1, x1);
    f.sub(t2, t2, y1);
    uint32_t equal_mask = 0;
    if (check_special) {
        // Same x means either the same point, where the chord formula breaks down and a doubling
        // is needed, or opposite points, whose sum is infinity. Clearing Z alone is enough to mark
        // infinity; X and Y keep whatever they held.
        if (f.or_words(t1) == 0) {
            if (f.or_words(t2) == 0)
                ecp_double_t<N>(out, pt, ctx, s);
            else
                memset(z3, 0, bytes);
            return 0;
        }
    } else {
        // The mask can also be set when Z1 = 0 and X1 and Y1 are zero, so a caller has to exclude
        // infinity before merging in a doubling.
        equal_mask = ct_mask_zero_u32(f.or_words(t1)) & ct_mask_zero_u32(f.or_words(t2));
    }
    // Example on y² = x³ + 1, (0, 1) with Z1 = 1 plus (2, 3): H = 2, R = 2, Z3 = 2, X3 = 4 - 8 - 0
    // = -4, Y3 = 2·(0 + 4) - 1·8 = 0, which is the affine point (-1, 0).
    f.sqr(t0, t1);
    f.mul(z3, z1, t1);
    f.mul(t3, t1, t0);
    f.mul(t4, x1, t0);
    f.sqr(t5, t2);
    f.mul(t0, y1, t3);
    f.sub(t5, t5, t3);
    f.sub(t5, t5, t4);
    f.sub(x3, t5, t4);
    f.sub(t4, t4, x3);
    f.mul(t4, t2, t4);
    f.sub(y3, t4, t0);
    return equal_mask;
}

// Both inputs are Jacobian with any Z. The branches depend on the coordinates, so this is for
// public points only. out may be pt or q, as the general path reads both in full before its first
// write.
template <uint32_t N>
void ecp_add_t(mp_limb* out, const mp_limb* pt, const mp_limb* q, const ecp_field_ctx* ctx,
               mp_limb* s) noexcept
{
    const field_ops<N> f(ctx);
    const uint32_t n = f.n;
    const size_t bytes = n * sizeof(mp_limb);
    const mp_limb *x1 = pt, *y1 = pt + n, *z1 = pt + 2 * n;
    const mp_limb *x2 = q, *y2 = q + n, *z2 = q + 2 * n;
    mp_limb *x3 = out, *y3 = out + n, *z3 = out + 2 * n;
    mp_limb *t0 = s, *t1 = s + n, *t2 = s + 2 * n, *t3 = s + 3 * n, *t4 = s + 4 * n,
            *t5 = s + 5 * n;
    const bool p_inf = f.or_words(z1) == 0, q_inf = f.or_words(z2) == 0;
    // Exactly one input at infinity: the other is the sum. Two infinities pass this test and are
    // caught by the Z1 check below.
    if (p_inf != q_inf) {
        const mp_limb* src = p_inf ? q : pt;
        if (out != src)
            memmove(out, src, 3 * bytes);
        return;
    }
    f.sqr(t0, z1);
    f.sqr(t1, z2);
    f.mul(t4, y1, z2);
    f.mul(t5, y2, z1);
    f.mul(t4, t4, t1);
    f.mul(t5, t5, t0);
    f.mul(t2, x1, t1);
    f.mul(t3, x2, t0);
    f.sub(t3, t3, t2);
    f.sub(t5, t5, t4);
    if (f.or_words(z1) == 0) {
        if (out != pt)
            memmove(out, pt, 3 * bytes);
        return;
    }
    // t3 is H = X2·Z1² - X1·Z2² and t5 is R = Y2·Z1³ - Y1·Z2³. Both inputs are finite here, so H =
    // 0 again leaves only equal or opposite points.
    if (f.or_words(t3) == 0) {
        if (f.or_words(t5) == 0)
            ecp_double_t<N>(out, pt, ctx, s);
        else
            memset(z3, 0, bytes);
        return;
    }
    f.sqr(t1, t3);
    f.mul(t0, z1, z2);
    f.mul(z3, t0, t3);
    f.mul(t0, t3, t1);
    f.mul(t2, t2, t1);
    f.sqr(t1, t5);
    f.mul(t4, t4, t0);
    f.sub(t1, t1, t0);
    f.sub(t1, t1, t2);
    f.sub(x3, t1, t2);
    f.sub(t2, t2, x3);
    f.mul(t2, t5, t2);
    f.sub(y3, t2, t4);
}

}  // namespace

// The templates are local to this file, so these wrappers give them external names, one set per
// word count.
#define ECP_POINT_MEMBERS(suffix, n)                                                             \
    void ecp_double_##suffix(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx,           \
                             mp_limb* scratch) noexcept                                          \
    {                                                                                            \
        ecp_double_t<n>(out, pt, ctx, scratch);                                                  \
    }                                                                                            \
    uint32_t ecp_add_mixed_##suffix(mp_limb* out, const mp_limb* pt, const mp_limb* q,            \
                                    const mp_limb* one, const ecp_field_ctx* ctx,                \
                                    mp_limb* scratch, bool check_special) noexcept               \
    {                                                                                            \
        return ecp_add_mixed_t<n>(out, pt, q, one, ctx, scratch, check_special);                 \
    }                                                                                            \
    void ecp_add_##suffix(mp_limb* out, const mp_limb* pt, const mp_limb* q,                      \
                          const ecp_field_ctx* ctx, mp_limb* scratch) noexcept                   \
    {                                                                                            \
        ecp_add_t<n>(out, pt, q, ctx, scratch);                                                  \
    }
ECP_POINT_MEMBERS(generic, 0)
ECP_POINT_MEMBERS(4w, 4)
ECP_POINT_MEMBERS(5w, 5)
ECP_POINT_MEMBERS(6w, 6)
ECP_POINT_MEMBERS(7w, 7)
ECP_POINT_MEMBERS(8w, 8)
ECP_POINT_MEMBERS(10w, 10)
ECP_POINT_MEMBERS(12w, 12)
ECP_POINT_MEMBERS(16w, 16)
ECP_POINT_MEMBERS(17w, 17)
