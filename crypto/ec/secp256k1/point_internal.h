// The point formulas (a = 0) and scalar multiplications of secp256k1, one
// template per operation over a variant's field pair and table scan F.
// Included only by the variant files, which instantiate them under their
// own names.
#pragma once

#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/secp256k1/internal.h"

#include <string.h>

namespace k1_detail {

struct k1_prime {
    static constexpr uint32_t W = 8;
    static constexpr mp_limb P[8] = {0xfffffc2f, 0xfffffffe, 0xffffffff, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
};
// Masked modular addition, subtraction, moves and negation over p.
using A = fx<k1_prime>;
constexpr uint32_t W = 8;

inline void copy(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    memmove(r, a, n * sizeof(mp_limb));
}

// y = p - y where m is all ones and y is not 0 (an all-zero entry stays zero).
inline void cneg_nonzero(mp_limb* y, mp_limb m) noexcept
{
    A::cneg(y, m & ~A::zero_mask(y));
}

// out = 2P with 2M + 5S; out may be P. s: 48 words.
template <class F>
void point_double(mp_limb* out, const mp_limb* in, const ecp_field_ctx* ctx, mp_limb* s) noexcept
{
    const mp_limb *X1 = in, *Y1 = in + W, *Z1 = in + 2 * W;
    mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W, *s4 = s + 4 * W,
            *s5 = s + 5 * W;
    F::sqr(s0, X1, ctx);          // A
    F::sqr(s1, Y1, ctx);          // B
    F::mul(s2, Y1, Z1, ctx);
    A::dbl(out + 2 * W, s2);      // Z3 = 2YZ
    F::sqr(s2, s1, ctx);          // C
    A::add(s3, X1, s1);
    F::sqr(s3, s3, ctx);
    A::sub(s3, s3, s0);
    A::sub(s3, s3, s2);
    A::dbl(s3, s3);               // D
    A::dbl(s4, s0);
    A::add(s4, s4, s0);           // E = 3A
    F::sqr(s5, s4, ctx);          // F
    A::sub(s5, s5, s3);
    A::sub(out, s5, s3);          // X3 = F - 2D
    A::sub(s3, s3, out);
    F::mul(s3, s4, s3, ctx);
    A::dbl(s2, s2);
    A::dbl(s2, s2);
    A::dbl(s2, s2);               // 8C
    A::sub(out + W, s3, s2);
}

// out = P + Q for affine Q with 8M + 3S. flag 0: no branch; all ones comes
// back when P = Q (out is then not the sum). flag 1: P at infinity gives
// (Q, one), P = Q doubles, P = -Q gives Z = 0.
template <class F>
uint32_t point_add_mixed(mp_limb* out, const mp_limb* p, const mp_limb* q, const mp_limb* one,
                         const ecp_field_ctx* ctx, mp_limb* s, uint8_t flag) noexcept
{
    const mp_limb *X1 = p, *Y1 = p + W, *Z1 = p + 2 * W, *x2 = q, *y2 = q + W;
    mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W, *s4 = s + 4 * W,
            *s5 = s + 5 * W;
    if (flag && A::is_zero(Z1)) {
        copy(out, q, 2 * W);
        copy(out + 2 * W, one, W);
        return 0;
    }
    F::sqr(s0, Z1, ctx);
    F::mul(s2, y2, Z1, ctx);
    F::mul(s1, x2, s0, ctx);      // U2
    F::mul(s2, s2, s0, ctx);      // S2
    A::sub(s1, s1, X1);           // H
    A::sub(s2, s2, Y1);           // r
    uint32_t equal = 0;
    if (flag) {
        if (A::is_zero(s1)) {
            if (A::is_zero(s2))
                point_double<F>(out, p, ctx, s);
            else
                memset(out + 2 * W, 0, W * sizeof(mp_limb));
            return 0;
        }
    } else {
        equal = A::zero_mask(s1) & A::zero_mask(s2);
    }
    F::sqr(s0, s1, ctx);          // HH
    F::mul(out + 2 * W, Z1, s1, ctx);
    F::mul(s3, s1, s0, ctx);      // HHH
    F::mul(s4, X1, s0, ctx);      // V
    F::sqr(s5, s2, ctx);
    F::mul(s0, Y1, s3, ctx);
    A::sub(s5, s5, s3);
    A::sub(s5, s5, s4);
    A::sub(out, s5, s4);
    A::sub(s4, s4, out);
    F::mul(s4, s2, s4, ctx);
    A::sub(out + W, s4, s0);
    return equal;
}

// *acc + Q into *spare, then Q where *acc was at infinity and *acc where
// keep is all ones; the slots swap. Constant time.
template <class F>
void point_add_masked(mp_limb** acc, mp_limb** spare, const mp_limb* q, const mp_limb* one,
                      uint32_t keep, const ecp_field_ctx* ctx, mp_limb* s) noexcept
{
    mp_limb* a = *acc;
    mp_limb* r = *spare;
    const mp_limb inf = A::zero_mask(a + 2 * W);
    (void)point_add_mixed<F>(r, a, q, one, ctx, s, 0);
    A::cmov(r, q, inf, 2 * W);
    A::cmov(r + 2 * W, one, inf, W);
    A::cmov(r, a, keep, 3 * W);
    *acc = r;
    *spare = a;
}

// Full Jacobian addition with every special case (public values); out may
// be P or Q. 12M + 4S.
template <class F>
void point_add(mp_limb* out, const mp_limb* p, const mp_limb* q, const ecp_field_ctx* ctx,
               mp_limb* s) noexcept
{
    const mp_limb *X1 = p, *Y1 = p + W, *Z1 = p + 2 * W;
    const mp_limb *X2 = q, *Y2 = q + W, *Z2 = q + 2 * W;
    mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W, *s4 = s + 4 * W,
            *s5 = s + 5 * W;
    const bool p_inf = A::is_zero(Z1), q_inf = A::is_zero(Z2);
    if (p_inf != q_inf) {
        const mp_limb* other = p_inf ? q : p;
        if (out != other)
            copy(out, other, 3 * W);
        return;
    }
    F::sqr(s0, Z1, ctx);
    F::sqr(s1, Z2, ctx);
    F::mul(s4, Y1, Z2, ctx);
    F::mul(s5, Y2, Z1, ctx);
    F::mul(s4, s4, s1, ctx);      // S1
    F::mul(s5, s5, s0, ctx);      // S2
    F::mul(s2, X1, s1, ctx);      // U1
    F::mul(s3, X2, s0, ctx);      // U2
    A::sub(s3, s3, s2);           // H
    A::sub(s5, s5, s4);           // r
    if (p_inf) {
        copy(out, p, 3 * W);
        return;
    }
    if (A::is_zero(s3)) {
        if (A::is_zero(s5))
            point_double<F>(out, p, ctx, s);
        else
            memset(out + 2 * W, 0, W * sizeof(mp_limb));
        return;
    }
    F::sqr(s1, s3, ctx);          // HH
    F::mul(s0, Z1, Z2, ctx);
    F::mul(out + 2 * W, s0, s3, ctx);
    F::mul(s0, s3, s1, ctx);      // HHH
    F::mul(s2, s2, s1, ctx);      // V
    F::sqr(s1, s5, ctx);
    F::mul(s4, s4, s0, ctx);
    A::sub(s1, s1, s0);
    A::sub(s1, s1, s2);
    A::sub(out, s1, s2);
    A::sub(s2, s2, out);
    F::mul(s2, s5, s2, ctx);
    A::sub(out + W, s2, s4);
}

// Z_1 .. Z_count of the Jacobian points at pts + stride * i (i = 1..count)
// replaced by their inverses with one variable-time inversion (public
// points only). prod: count * 8 words; tmp: 16 words.
template <class F>
void invert_z_batch(mp_limb* pts, uint32_t stride, uint32_t count, mp_limb* prod, mp_limb* tmp,
                    const ecp_field_ctx* ctx) noexcept
{
    auto z = [&](uint32_t i) { return pts + stride * i + 2 * W; };
    copy(prod, z(1), W);
    for (uint32_t i = 2; i <= count; i++)
        F::mul(prod + W * (i - 1), prod + W * (i - 2), z(i), ctx);
    mp_limb *inv = tmp, *t = tmp + W;
    (void)mp_mod_inverse_vartime(inv, prod + W * (count - 1), secp256k1_p, W);
    for (uint32_t i = count; i >= 2; i--) {
        F::mul(t, inv, z(i), ctx);
        F::mul(z(i), inv, prod + W * (i - 2), ctx);
        copy(inv, t, W);
    }
    copy(z(1), inv, W);
}

// Affine x, y of the Jacobian point src whose Z holds 1/Z, into dst (16
// words; may overlap src). tmp: 32 words.
template <class F>
void affine_from_inverse(mp_limb* dst, const mp_limb* src, mp_limb* tmp,
                         const ecp_field_ctx* ctx) noexcept
{
    mp_limb *zi2 = tmp, *zi3 = tmp + W, *x = tmp + 2 * W, *y = tmp + 3 * W;
    F::sqr(zi2, src + 2 * W, ctx);
    F::mul(zi3, zi2, src + 2 * W, ctx);
    F::mul(x, src, zi2, ctx);
    F::mul(y, src + W, zi3, ctx);
    copy(dst, x, W);
    copy(dst + W, y, W);
}

// The affine multiples 1P .. 16P (stride 24 while Jacobian, packed to 16
// words from pts) from the affine P. prod: 15 * 8 words; s: 48 words.
template <class F>
void build_multiples(mp_limb* pts, const mp_limb* point, mp_limb* prod, mp_limb* s,
                     const ecp_field_ctx* ctx) noexcept
{
    copy(pts, point, 2 * W);
    copy(pts + 2 * W, secp256k1_one, W);
    for (uint32_t j = 1; j < 16; j++) {
        if (j & 1)
            point_double<F>(pts + 3 * W * j, pts + 3 * W * (j >> 1), ctx, s);
        else
            (void)point_add_mixed<F>(pts + 3 * W * j, pts + 3 * W * (j - 1), pts, secp256k1_one,
                                     ctx, s, 0);
    }
    invert_z_batch<F>(pts, 3 * W, 15, prod, s, ctx);
    for (uint32_t j = 1; j < 16; j++)
        affine_from_inverse<F>(pts + 2 * W * j, pts + 3 * W * j, s + 2 * W, ctx);
}

// [k]P: the split k = k1 + k2 * lambda, 26 signed 5-bit windows of each
// half over the affine tables A (iP) and B (phi(iP)), the doublings shared.
// work: 648 words.
template <class F>
void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* z,
             const ecp_field_ctx* ctx, mp_limb* work) noexcept
{
    mp_limb* ta = work;          // table A, 16 x 16 words
    mp_limb* tb = work + 256;    // table B
    mp_limb* acc = work + 512;
    mp_limb* spare = work + 536;
    mp_limb* sel = work + 560;
    mp_limb* h1 = work + 584;
    mp_limb* h2 = work + 592;
    mp_limb* ps = work + 600;

    build_multiples<F>(ta, point, work + 392, acc, ctx);
    for (uint32_t i = 0; i < 16; i++) {
        F::mul(tb + 16 * i, ta + 16 * i, secp256k1_beta, ctx);
        copy(tb + 16 * i + W, ta + 16 * i + W, W);
    }
    uint32_t s1, s2;
    (void)secp256k1_scalar_split(h1, h2, &s1, &s2, k, ps);

    uint32_t mag;
    mp_limb neg;
    mag = mp_window_digit(&neg, h1, W, 5, 25);
    F::select(acc, ta, 16, mag);
    cneg_nonzero(acc + W, neg ^ s1);
    for (uint32_t i = 0; i < W; i++)
        acc[2 * W + i] = secp256k1_one[i] & ct_mask_nonzero_u32(mag);
    if (z) {
        mp_limb *z2 = ps, *z3 = ps + W;
        F::sqr(z2, z, ctx);
        F::mul(z3, z2, z, ctx);
        F::mul(acc, acc, z2, ctx);
        F::mul(acc + 2 * W, acc + 2 * W, z, ctx);
        F::mul(acc + W, acc + W, z3, ctx);
    }
    for (int j = 25; j >= 0; j--) {
        if (j < 25) {
            for (int d = 0; d < 5; d++)
                point_double<F>(acc, acc, ctx, ps);
            mag = mp_window_digit(&neg, h1, W, 5, (uint32_t)j);
            F::select(sel, ta, 16, mag);
            cneg_nonzero(sel + W, neg ^ s1);
            point_add_masked<F>(&acc, &spare, sel, secp256k1_one, ct_mask_zero_u32(mag), ctx, ps);
        }
        mag = mp_window_digit(&neg, h2, W, 5, (uint32_t)j);
        F::select(sel, tb, 16, mag);
        cneg_nonzero(sel + W, neg ^ s2);
        point_add_masked<F>(&acc, &spare, sel, secp256k1_one, ct_mask_zero_u32(mag), ctx, ps);
    }
    copy(out, acc, 3 * W);
}

// [k]G for k < n: 37 signed 7-bit windows, each a full scan of its table
// window and one masked accumulation step; no doublings. work: 144 words.
template <class F>
void mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, const ecp_field_ctx* ctx,
               mp_limb* work) noexcept
{
    const uint32_t words = ctx->curve->order_words;
    const uint32_t windows = (ctx->curve->order_bits + 7) / 7;
    mp_limb* acc = work;
    mp_limb* spare = work + 24;
    mp_limb* sel = work + 48;
    mp_limb* ps = work + 96;
    uint32_t mag;
    mp_limb neg;
    mag = mp_window_digit(&neg, k, words, 7, windows - 1);
    F::select(acc, table + (size_t)(windows - 1) * 64 * 16, 64, mag);
    for (uint32_t i = 0; i < W; i++)
        acc[2 * W + i] = secp256k1_one[i] & ct_mask_nonzero_u32(mag);
    for (uint32_t j = windows - 1; j-- > 0;) {
        mag = mp_window_digit(&neg, k, words, 7, j);
        F::select(sel, table + (size_t)j * 64 * 16, 64, mag);
        cneg_nonzero(sel + W, neg);
        point_add_masked<F>(&acc, &spare, sel, secp256k1_one, ct_mask_zero_u32(mag), ctx, ps);
    }
    copy(out, acc, 3 * W);
}

// The Q part of [u1]G + [u2]Q: a width-5 NAF of each half of the split of
// u2 over the odd multiples of Q and their images under phi.
template <class F>
void muladd_q(mp_limb* acc, const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx,
              mp_limb* ps) noexcept
{
    mp_limb h1[W], h2[W];
    uint32_t s1, s2;
    (void)secp256k1_scalar_split(h1, h2, &s1, &s2, u2, ps);
    int8_t d1[129], d2[129];
    mp_wnaf_recode(d1, h1, W, 5, 129);
    mp_wnaf_recode(d2, h2, W, 5, 129);
    int top = 128;
    while (top >= 0 && d1[top] == 0 && d2[top] == 0)
        top--;
    memset(acc, 0, 3 * W * sizeof(mp_limb));  // infinity, X and Y defined too
    if (top < 0)
        return;

    mp_limb tq[8 * 24], tl[8 * 24], dbl[24], prod[7 * W];
    copy(tq, q, 2 * W);
    copy(tq + 2 * W, secp256k1_one, W);
    point_double<F>(dbl, tq, ctx, ps);
    for (uint32_t i = 1; i < 8; i++)
        point_add<F>(tq + 24 * i, tq + 24 * (i - 1), dbl, ctx, ps);
    bool affine = true;
    for (uint32_t i = 1; i < 8; i++)
        affine = affine && !A::is_zero(tq + 24 * i + 2 * W);
    uint32_t stride = 24;
    if (affine) {
        invert_z_batch<F>(tq, 24, 7, prod, ps, ctx);
        for (uint32_t i = 1; i < 8; i++)
            affine_from_inverse<F>(tq + 16 * i, tq + 24 * i, ps, ctx);
        stride = 16;
    }
    for (uint32_t i = 0; i < 8; i++) {
        F::mul(tl + stride * i, tq + stride * i, secp256k1_beta, ctx);
        copy(tl + stride * i + W, tq + stride * i + W, stride - W);
    }
    mp_limb buf[24];
    auto add_digit = [&](const mp_limb* table, int d, uint32_t sign) {
        if (d == 0)
            return;
        const uint32_t mag = (uint32_t)(d < 0 ? -d : d);
        copy(buf, table + stride * (mag >> 1), stride);
        if (((d < 0) ? 1u : 0u) ^ (sign & 1))
            cneg_nonzero(buf + W, ~0u);
        if (affine)
            (void)point_add_mixed<F>(acc, acc, buf, secp256k1_one, ctx, ps, 1);
        else
            point_add<F>(acc, acc, buf, ctx, ps);
    };
    for (int i = top; i >= 0; i--) {
        point_double<F>(acc, acc, ctx, ps);
        add_digit(tq, d1[i], s1);
        add_digit(tl, d2[i], s2);
    }
}

// [u1]G + [u2]Q for public values: the G part sums table entries chosen by
// the 7-bit digits of u1 mod n, the Q part runs muladd_q; a full addition
// joins them.
template <class F>
void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
            const mp_limb* q, const ecp_field_ctx* ctx) noexcept
{
    const prime_curve_descriptor* curve = ctx->curve;
    const uint32_t words = curve->order_words;
    mp_limb u1r[W] = {};
    if (mp_cmp(u1, W, curve->order, words) >= 0)
        mp_mod(u1r, u1, W, curve->order, (curve->order_bits + 31) / 32);
    else
        copy(u1r, u1, W);

    mp_limb ps[48], buf[16];
    mp_limb acc_g[24] = {};
    const uint32_t windows = (curve->order_bits + 7) / 7;
    for (uint32_t j = windows; j-- > 0;) {
        uint32_t mag;
        mp_limb neg;
        mag = mp_window_digit(&neg, u1r, words, 7, j);
        if (mag == 0)
            continue;
        copy(buf, table + ((size_t)j * 64 + mag - 1) * 16, 16);
        if (neg)
            cneg_nonzero(buf + W, ~0u);
        (void)point_add_mixed<F>(acc_g, acc_g, buf, secp256k1_one, ctx, ps, 1);
    }
    mp_limb acc_q[24];
    muladd_q<F>(acc_q, u2, q, ctx, ps);
    point_add<F>(out, acc_q, acc_g, ctx, ps);
}

}  // namespace k1_detail

// The named functions of one variant over its field pair and scan F.
#define TARN_SECP256K1_DEFINE_VARIANT(suffix, F)                                                 \
    void secp256k1_point_double_##suffix(mp_limb* out, const mp_limb* in,                       \
                                         const ecp_field_ctx* ctx, mp_limb* scratch) noexcept   \
    {                                                                                            \
        k1_detail::point_double<F>(out, in, ctx, scratch);                                       \
    }                                                                                            \
    uint32_t secp256k1_point_add_mixed_##suffix(mp_limb* out, const mp_limb* p,                 \
                                                const mp_limb* q, const mp_limb* one,           \
                                                const ecp_field_ctx* ctx, mp_limb* scratch,     \
                                                uint8_t flag) noexcept                          \
    {                                                                                            \
        return k1_detail::point_add_mixed<F>(out, p, q, one, ctx, scratch, flag);                \
    }                                                                                            \
    void secp256k1_point_add_masked_##suffix(mp_limb** acc, mp_limb** spare, const mp_limb* q,  \
                                             const mp_limb* one, uint32_t keep,                 \
                                             const ecp_field_ctx* ctx,                          \
                                             mp_limb* scratch) noexcept                         \
    {                                                                                            \
        k1_detail::point_add_masked<F>(acc, spare, q, one, keep, ctx, scratch);                  \
    }                                                                                            \
    void secp256k1_point_add_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,         \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept      \
    {                                                                                            \
        k1_detail::point_add<F>(out, p, q, ctx, scratch);                                        \
    }                                                                                            \
    void secp256k1_mul_var_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* point,       \
                                    const mp_limb* z, const ecp_field_ctx* ctx,                 \
                                    mp_limb* scratch) noexcept                                  \
    {                                                                                            \
        k1_detail::mul_var<F>(out, k, point, z, ctx, scratch);                                   \
    }                                                                                            \
    void secp256k1_mul_fixed_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* table,     \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept      \
    {                                                                                            \
        k1_detail::mul_fixed<F>(out, k, table, ctx, scratch);                                    \
    }                                                                                            \
    void secp256k1_muladd_##suffix(mp_limb* out, const mp_limb* u1, const mp_limb* table,       \
                                   const mp_limb* u2, const mp_limb* q,                         \
                                   const ecp_field_ctx* ctx) noexcept                           \
    {                                                                                            \
        k1_detail::muladd<F>(out, u1, table, u2, q, ctx);                                        \
    }
