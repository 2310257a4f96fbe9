// The point formulas and scalar multiplications of P-521, one template per
// operation over a variant's field pair and table scan. Included only by
// the variant files, which instantiate them under their own names.
#pragma once

#include "crypto/ec/p521/internal.h"
#include "crypto/mp/recode_internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace p521_detail {

constexpr uint32_t L = P521_LIMBS;

inline void copy_limbs(mp_limb* r, const mp_limb* a, uint32_t n) noexcept
{
    memmove(r, a, n * sizeof(mp_limb));
}

// r = a where mask is all ones, else b (n words; r may be a or b).
inline void select_words(mp_limb* r, uint32_t mask, const mp_limb* a, const mp_limb* b,
                         uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = b[i] ^ (mask & (a[i] ^ b[i]));
}

// The helpers of the 29-bit forms; a variant's field pair F adds mul, sqr
// and lookup. Base-table entries are already in this form, and so are the
// results.
struct form29 {
    static constexpr const mp_limb* one = p521_one;
    static void add(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { p521_field_add(r, a, b); }
    static void sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { p521_field_sub(r, a, b); }
    static void mul2(mp_limb* r, const mp_limb* a) noexcept { p521_field_mul2(r, a); }
    static void mul3(mp_limb* r, const mp_limb* a) noexcept { p521_field_mul3(r, a); }
    static void mul4(mp_limb* r, const mp_limb* a) noexcept { p521_field_mul4(r, a); }
    // The fused and product-input steps of the 58-bit form, here the
    // plain steps in their old order (the limbs stay as they were); sub2's
    // r must not be c.
    static void sub2(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
    {
        p521_field_sub(r, a, b);
        p521_field_sub(r, r, c);
    }
    static void mul8(mp_limb* r, const mp_limb* a) noexcept
    {
        p521_field_mul2(r, a);
        p521_field_mul4(r, r);
    }
    // r = a - b - 2c (r must not be c); r = a - 8b; X3 = alpha2 - 8 beta
    // into x3 with beta turned into 4 beta - X3.
    static void sub_twice(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
    {
        sub2(r, a, b, c);
        p521_field_sub(r, r, c);
    }
    static void sub_mul8(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
    {
        mp_limb t[L];
        mul8(t, b);
        p521_field_sub(r, a, t);
    }
    static void double_x3(mp_limb* x3, mp_limb* beta, const mp_limb* alpha2) noexcept
    {
        mul4(beta, beta);
        sub2(x3, alpha2, beta, beta);
        p521_field_sub(beta, beta, x3);
    }
    // x - delta, the doubling's first factor of alpha / 3.
    static constexpr bool sub_alpha_triples = false;
    static void sub_alpha(mp_limb* r, const mp_limb* x, const mp_limb* delta) noexcept
    {
        p521_field_sub(r, x, delta);
    }
    static void add_for_product(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { add(r, a, b); }
    static void mul3_for_product(mp_limb* r, const mp_limb* a) noexcept { mul3(r, a); }
    static uint32_t is_zero(const mp_limb* a) noexcept { return p521_field_is_zero(a); }
    static void to_words(mp_limb* w, const mp_limb* e) noexcept { p521_field_to_words(w, e); }
    static void from_words(mp_limb* e, const mp_limb* w) noexcept { p521_field_from_words(e, w); }
    static void from_base(mp_limb* out, const mp_limb* entry) noexcept { copy_limbs(out, entry, 36); }  // out may be entry
    static void leave(mp_limb*) noexcept {}
};

template <class F>
void negate(mp_limb* r, const mp_limb* a) noexcept
{
    static const mp_limb zero[L] = {};  // zero in every form
    F::sub(r, zero, a);
}

// Signed digit of a window of w bits: sign s (0 or 1) and magnitude m in
// [0, 2^(w-1)].
struct digit {
    uint32_t sign, magnitude;
};
inline digit window_digit(const mp_limb* k, uint32_t words, uint32_t j, uint32_t w) noexcept
{
    uint32_t neg;
    const uint32_t m = mp_window_digit(&neg, k, words, w, j);
    return {neg & 1, m};
}

template <class F>
void point_double(mp_limb* out, const mp_limb* in, const ecp_field_ctx* ctx,
                  mp_limb* scratch) noexcept
{
    mp_limb *t0 = scratch, *t1 = scratch + 18, *t2 = scratch + 36, *t3 = scratch + 54;
    const mp_limb *x = in, *y = in + 18, *z = in + 36;
    F::sqr(t0, z, ctx);           // delta
    F::sqr(t1, y, ctx);           // gamma
    F::add_for_product(t2, y, z);
    F::sqr(t2, t2, ctx);
    F::sub2(out + 36, t2, t1, t0);  // Z3 = 2YZ
    F::mul(t2, x, t1, ctx);       // beta
    F::sub_alpha(t3, x, t0);
    F::add_for_product(t0, t0, x);
    if constexpr (F::sub_alpha_triples) {
        F::mul(t0, t3, t0, ctx);  // alpha
    } else {
        F::mul(t3, t3, t0, ctx);
        F::mul3_for_product(t0, t3);  // alpha
    }
    F::sqr(t3, t0, ctx);
    F::sqr(t1, t1, ctx);          // gamma^2
    F::double_x3(out, t2, t3);  // X3, and 4 beta - X3
    F::mul(t2, t0, t2, ctx);
    F::sub_mul8(out + 18, t2, t1);  // Y3 = alpha (4 beta - X3) - 8 gamma^2
}

template <class F>
uint32_t point_add_mixed(mp_limb* out, const mp_limb* p, const mp_limb* q, const mp_limb* one,
                         const ecp_field_ctx* ctx, mp_limb* scratch,
                         uint32_t handle_special) noexcept
{
    mp_limb *t0 = scratch, *t1 = scratch + 18, *t2 = scratch + 36, *t3 = scratch + 54,
            *t4 = scratch + 72, *t5 = scratch + 90;
    const mp_limb *x1 = p, *y1 = p + 18, *z1 = p + 36, *x2 = q, *y2 = q + 18;
    const bool special = (handle_special & 0xff) != 0;
    if (special && F::is_zero(z1)) {
        copy_limbs(out, q, 36);
        copy_limbs(out + 36, one, L);
        return 0;
    }
    F::sqr(t0, z1, ctx);
    F::mul(t2, y2, z1, ctx);
    F::mul(t1, x2, t0, ctx);       // U2
    F::mul(t2, t2, t0, ctx);       // S2
    F::sub(t1, t1, x1);    // H
    F::sub(t2, t2, y1);    // R
    uint32_t equal = 0;
    if (special) {
        if (F::is_zero(t1)) {
            if (F::is_zero(t2))
                point_double<F>(out, p, ctx, scratch);
            else
                memset(out + 36, 0, L * sizeof(mp_limb));
            return 0;
        }
    } else {
        equal = F::is_zero(t1) & F::is_zero(t2);
    }
    F::sqr(t0, t1, ctx);           // H^2
    F::mul(out + 36, z1, t1, ctx); // Z3
    F::mul(t3, t1, t0, ctx);       // H^3
    F::mul(t4, x1, t0, ctx);       // V
    F::sqr(t5, t2, ctx);           // R^2
    F::mul(t0, y1, t3, ctx);       // Y1 H^3
    F::sub_twice(out, t5, t3, t4);  // X3
    F::sub(t4, t4, out);
    F::mul(t4, t2, t4, ctx);
    F::sub(out + 18, t4, t0);  // Y3
    return equal;
}

template <class F>
void point_add(mp_limb* out, const mp_limb* p, const mp_limb* q, const ecp_field_ctx* ctx,
               mp_limb* scratch) noexcept
{
    mp_limb *t0 = scratch, *t1 = scratch + 18, *t2 = scratch + 36, *t3 = scratch + 54,
            *t4 = scratch + 72, *t5 = scratch + 90;
    const mp_limb *x1 = p, *y1 = p + 18, *z1 = p + 36;
    const mp_limb *x2 = q, *y2 = q + 18, *z2 = q + 36;
    const uint32_t p_inf = F::is_zero(z1), q_inf = F::is_zero(z2);
    if (p_inf != q_inf) {
        if (!p_inf) {
            if (out != p)
                copy_limbs(out, p, 54);
        } else {
            copy_limbs(out, q, 54);
        }
        return;
    }
    F::sqr(t0, z1, ctx);
    F::sqr(t1, z2, ctx);
    F::mul(t4, y1, z2, ctx);
    F::mul(t5, y2, z1, ctx);
    F::mul(t4, t4, t1, ctx);       // S1
    F::mul(t5, t5, t0, ctx);       // S2
    F::mul(t2, x1, t1, ctx);       // U1
    F::mul(t3, x2, t0, ctx);       // U2
    F::sub(t3, t3, t2);    // H
    F::sub(t5, t5, t4);    // R
    if (p_inf) {
        copy_limbs(out, p, 54);
        return;
    }
    if (F::is_zero(t3)) {
        if (F::is_zero(t5))
            point_double<F>(out, p, ctx, scratch);
        else
            memset(out + 36, 0, L * sizeof(mp_limb));
        return;
    }
    F::sqr(t1, t3, ctx);           // H^2
    F::mul(t0, z1, z2, ctx);
    F::mul(out + 36, t0, t3, ctx); // Z3
    F::mul(t0, t3, t1, ctx);       // H^3
    F::mul(t2, t2, t1, ctx);       // V
    F::sqr(t1, t5, ctx);           // R^2
    F::mul(t4, t4, t0, ctx);       // S1 H^3
    F::sub_twice(out, t1, t0, t2);  // X3
    F::sub(t2, t2, out);
    F::mul(t2, t5, t2, ctx);
    F::sub(out + 18, t2, t4);  // Y3
}

// The start of a window chain: A = (x, y, 1) of the top window's entry,
// or (0, 0, 0) when its digit is 0 (the entry then reads as zeros).
template <class F>
void window_start(mp_limb* acc, const mp_limb* entry, uint32_t magnitude) noexcept
{
    const uint32_t nz = ct_mask_nonzero_u32(magnitude);
    copy_limbs(acc, entry, 36);
    for (uint32_t i = 0; i < L; i++)
        acc[36 + i] = F::one[i] & nz;
}

// One window of the constant-time chains: sum = acc + (+-entry) with the
// sign applied by mask, then sum = entry when acc is at infinity and
// sum = acc when the digit is 0. The masks of the last window feed the
// final doubling. ps: 108 words of point scratch.
struct window_masks {
    uint32_t equal, zero, inf;
};
template <class F>
window_masks window_add(mp_limb* sum, const mp_limb* acc, mp_limb* entry, const digit& d,
                        const ecp_field_ctx* ctx, mp_limb* ps) noexcept
{
    window_masks m;
    m.zero = ct_mask_zero_u32(d.magnitude);
    negate<F>(ps, entry + 18);
    select_words(entry + 18, ct_mask_u32(d.sign), ps, entry + 18, L);
    m.inf = F::is_zero(acc + 36);
    m.equal = point_add_mixed<F>(sum, acc, entry, F::one, ctx, ps, 0);
    select_words(sum, m.inf, entry, sum, 36);
    select_words(sum + 36, m.inf, F::one, sum + 36, L);
    select_words(sum, m.zero, acc, sum, 54);
    return m;
}

// The final step: where the last addition met equal points (and neither
// its digit was 0 nor the accumulator at infinity), the sum is replaced by
// the doubling of the accumulator that entered it, computed into dbl.
template <class F>
void window_finish(mp_limb* sum, const mp_limb* entered, const window_masks& m, mp_limb* dbl,
                   const ecp_field_ctx* ctx, mp_limb* ps) noexcept
{
    point_double<F>(dbl, entered, ctx, ps);
    select_words(sum, m.equal & ~m.zero & ~m.inf, dbl, sum, 54);
}

// F::lookup over the base-point table, whose entries are canonical 29-bit
// limbs, brought into F's form.
template <class F>
void lookup_base(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t index) noexcept
{
    F::lookup(out, table, count, index);
    F::from_base(out, out);
}

// [k]G: one signed 7-bit digit per table row, one constant-time row scan
// and one mixed addition per window; no doublings between windows.
template <class F>
void mul_fixed(mp_limb* result, const mp_limb* k, const mp_limb* table, const ecp_field_ctx* ctx,
               mp_limb* scratch) noexcept
{
    const prime_curve_descriptor* curve = ctx->curve;
    const uint32_t words = curve->order_words;
    const uint32_t windows = (curve->order_bits + 7) / 7;
    mp_limb* acc = scratch;          // A, then R: they swap every window
    mp_limb* sum = scratch + 54;
    mp_limb* cur = scratch + 108;    // table point of this window
    mp_limb* next = scratch + 162;
    mp_limb* ps = scratch + 216;  // its first 18 words take the negated y

    digit dg = window_digit(k, words, windows - 1, 7);
    lookup_base<F>(cur, table + (size_t)(windows - 1) * 64 * 36, 64, dg.magnitude - 1);
    window_start<F>(acc, cur, dg.magnitude);
    dg = window_digit(k, words, windows - 2, 7);
    lookup_base<F>(next, table + (size_t)(windows - 2) * 64 * 36, 64, dg.magnitude - 1);

    window_masks last{};
    mp_limb* entered = acc;
    for (int j = (int)windows - 2; j >= 0; j--) {
        mp_limb* t = cur;
        cur = next;
        next = t;
        const digit d = dg;
        if (j > 0) {
            dg = window_digit(k, words, (uint32_t)j - 1, 7);
            lookup_base<F>(next, table + (size_t)(j - 1) * 64 * 36, 64, dg.magnitude - 1);
        }
        last = window_add<F>(sum, acc, cur, d, ctx, ps);
        entered = acc;
        acc = sum;
        sum = entered;
    }
    // The last addition may meet equal points ([n - 18]G); it is redone as
    // a doubling. Earlier windows cannot for k < n when bit 6 of n is clear.
    if ((curve->order[0] & 64) == 0)
        window_finish<F>(acc, entered, last, cur, ctx, ps);
    copy_limbs(result, acc, 54);
    F::leave(result);
}

// Z_1 .. Z_count of the Jacobian points at pts + stride * i (i = 1..count)
// replaced by their inverses with one inversion; prod holds count elements,
// tmp 54 words. Public points only (the inversion is variable time).
template <class F>
void invert_z_batch(mp_limb* pts, uint32_t stride, uint32_t count, mp_limb* prod, mp_limb* tmp,
                    const ecp_field_ctx* ctx) noexcept
{
    auto z = [&](uint32_t i) { return pts + stride * i + 36; };
    copy_limbs(prod, z(1), L);
    for (uint32_t i = 2; i <= count; i++)
        F::mul(prod + L * (i - 1), prod + L * (i - 2), z(i), ctx);
    mp_limb *w = tmp, *words = tmp + 18, *t = tmp + 36;
    F::to_words(words, prod + L * (count - 1));
    (void)mp_mod_inverse_vartime(t, words, p521_p_words, P521_WORDS);
    F::from_words(w, t);
    for (uint32_t i = count; i >= 2; i--) {
        F::mul(t, w, z(i), ctx);
        F::mul(z(i), w, prod + L * (i - 2), ctx);
        copy_limbs(w, t, L);
    }
    copy_limbs(z(1), w, L);
}

// Affine (x, y) of the Jacobian point src whose Z already holds 1/Z,
// written to dst (36 words; may overlap src's X and Y); tmp 72 words.
template <class F>
void affine_from_inverse(mp_limb* dst, const mp_limb* src, mp_limb* tmp,
                         const ecp_field_ctx* ctx) noexcept
{
    mp_limb *zi2 = tmp, *zi3 = tmp + 18, *x = tmp + 36, *y = tmp + 54;
    F::sqr(zi2, src + 36, ctx);
    F::mul(zi3, zi2, src + 36, ctx);
    F::mul(x, src, zi2, ctx);
    F::mul(y, src + 18, zi3, ctx);
    copy_limbs(dst, x, L);
    copy_limbs(dst + 18, y, L);
}

// [k]P: signed 5-bit windows over the affine multiples 1P .. 16P, five
// doublings and one constant-time scan and mixed addition per window.
template <class F>
void mul_var(mp_limb* result, const mp_limb* k, const mp_limb* point, const mp_limb* blind,
             const ecp_field_ctx* ctx, mp_limb* scratch) noexcept
{
    const prime_curve_descriptor* curve = ctx->curve;
    const uint32_t words = curve->order_words;
    const uint32_t windows = (curve->order_bits + 5) / 5;
    mp_limb* pts = scratch;
    mp_limb* acc = scratch + 576;
    mp_limb* sum = scratch + 630;
    mp_limb* cur = scratch + 684;
    mp_limb* ps = scratch + 738;
    mp_limb* prod = scratch + 882;
    mp_limb* build = scratch + 1152;

    // Table of lP in Jacobian form (point l - 1), then affine in place.
    F::from_words(pts, point);
    F::from_words(pts + 18, point + 18);
    copy_limbs(pts + 36, F::one, L);
    for (uint32_t l = 1; l < 16; l++) {
        if (l & 1)
            point_double<F>(pts + 54 * l, pts + 54 * (l >> 1), ctx, build);
        else
            (void)point_add_mixed<F>(pts + 54 * l, pts + 54 * (l - 1), pts, F::one, ctx, build,
                                     0);
    }
    invert_z_batch<F>(pts, 54, 15, prod, build, ctx);
    for (uint32_t l = 1; l < 16; l++)
        affine_from_inverse<F>(pts + 36 * l, pts + 54 * l, build, ctx);

    digit d = window_digit(k, words, windows - 1, 5);
    F::lookup(cur, pts, 16, d.magnitude - 1);
    window_start<F>(acc, cur, d.magnitude);
    if (blind) {
        mp_limb *r = ps, *r2 = ps + 18, *r3 = ps + 36;
        F::from_words(r, blind);
        F::sqr(r2, r, ctx);
        F::mul(r3, r2, r, ctx);
        F::mul(acc + 36, acc + 36, r, ctx);
        F::mul(acc, acc, r2, ctx);
        F::mul(acc + 18, acc + 18, r3, ctx);
    }

    window_masks last{};
    mp_limb* entered = acc;
    for (int j = (int)windows - 2; j >= 0; j--) {
        d = window_digit(k, words, (uint32_t)j, 5);
        for (int i = 0; i < 5; i++)
            point_double<F>(acc, acc, ctx, ps);
        F::lookup(cur, pts, 16, d.magnitude - 1);
        last = window_add<F>(sum, acc, cur, d, ctx, ps);
        entered = acc;
        acc = sum;
        sum = entered;
    }
    if ((curve->order[0] & 16) == 0)
        window_finish<F>(acc, entered, last, cur, ctx, ps);
    copy_limbs(result, acc, 54);
    F::leave(result);
}

// [u1]G + [u2]Q for public values: the G half adds table entries chosen by
// the 7-bit digits of u1, the Q half runs a width-5 NAF of u2.
template <class F>
void muladd(mp_limb* result, const mp_limb* u1, const mp_limb* table, const mp_limb* u2,
            const mp_limb* q, const ecp_field_ctx* ctx) noexcept
{
    const prime_curve_descriptor* curve = ctx->curve;
    const uint32_t words = curve->order_words;
    mp_limb u1r[P521_WORDS] = {};
    if (mp_cmp(u1, P521_WORDS, curve->order, words) >= 0)
        mp_mod(u1r, u1, P521_WORDS, curve->order, (curve->order_bits + 31) / 32);
    else
        copy_limbs(u1r, u1, P521_WORDS);

    mp_limb ps[108], buf[54];
    mp_limb acc_g[54] = {};
    const uint32_t windows = (curve->order_bits + 7) / 7;
    for (int j = (int)windows - 1; j >= 0; j--) {
        const digit d = window_digit(u1r, words, (uint32_t)j, 7);
        if (d.magnitude == 0)
            continue;
        const mp_limb* e = table + ((size_t)j * 64 + d.magnitude - 1) * 36;
        F::from_base(buf, e);
        if (d.sign)
            negate<F>(buf + 18, buf + 18);
        (void)point_add_mixed<F>(acc_g, acc_g, buf, F::one, ctx, ps, 1);
    }

    int8_t digits[577];
    mp_wnaf_recode(digits, u2, P521_WORDS, 5, 577);
    int top = 576;
    while (top >= 0 && digits[top] == 0)
        top--;

    mp_limb acc_q[54] = {};
    if (top >= 0) {
        mp_limb tq[8 * 54], dbl[54], prod[7 * 18], tmp[72];
        F::from_words(tq, q);
        F::from_words(tq + 18, q + 18);
        copy_limbs(tq + 36, F::one, L);
        point_double<F>(dbl, tq, ctx, ps);
        for (uint32_t i = 1; i < 8; i++)
            point_add<F>(tq + 54 * i, tq + 54 * (i - 1), dbl, ctx, ps);
        bool affine = true;
        for (uint32_t i = 1; i < 8 && affine; i++)
            affine = F::is_zero(tq + 54 * i + 36) == 0;
        uint32_t stride = 54;
        if (affine) {
            invert_z_batch<F>(tq, 54, 7, prod, tmp, ctx);
            for (uint32_t i = 1; i < 8; i++)
                affine_from_inverse<F>(tq + 36 * i, tq + 54 * i, tmp, ctx);
            stride = 36;
        }
        for (int i = top; i >= 0; i--) {
            point_double<F>(acc_q, acc_q, ctx, ps);
            const int dv = digits[i];
            if (dv == 0)
                continue;
            const mp_limb* e = tq + stride * (uint32_t)((dv < 0 ? -dv : dv) >> 1);
            copy_limbs(buf, e, stride);
            if (dv < 0)
                negate<F>(buf + 18, e + 18);
            if (affine)
                (void)point_add_mixed<F>(acc_q, acc_q, buf, F::one, ctx, ps, 1);
            else
                point_add<F>(acc_q, acc_q, buf, ctx, ps);
        }
    }
    point_add<F>(result, acc_q, acc_g, ctx, ps);
    F::leave(result);
}

}  // namespace p521_detail

// The named functions of one variant over its field pair F.
#define TARN_P521_DEFINE_VARIANT(suffix, F)                                                      \
    void p521_point_double_##suffix(mp_limb* out, const mp_limb* in, const ecp_field_ctx* ctx,    \
                                    mp_limb* scratch) noexcept                                   \
    {                                                                                            \
        p521_detail::point_double<F>(out, in, ctx, scratch);                                     \
    }                                                                                            \
    uint32_t p521_point_add_mixed_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,      \
                                           const mp_limb* one, const ecp_field_ctx* ctx,         \
                                           mp_limb* scratch, uint32_t handle_special) noexcept  \
    {                                                                                            \
        return p521_detail::point_add_mixed<F>(out, p, q, one, ctx, scratch, handle_special);    \
    }                                                                                            \
    void p521_point_add_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,                \
                                 const ecp_field_ctx* ctx, mp_limb* scratch) noexcept           \
    {                                                                                            \
        p521_detail::point_add<F>(out, p, q, ctx, scratch);                                      \
    }                                                                                            \
    void p521_mul_fixed_##suffix(mp_limb* result, const mp_limb* k, const mp_limb* table,         \
                                 const ecp_field_ctx* ctx, mp_limb* scratch) noexcept           \
    {                                                                                            \
        p521_detail::mul_fixed<F>(result, k, table, ctx, scratch);                               \
    }                                                                                            \
    void p521_mul_var_##suffix(mp_limb* result, const mp_limb* k, const mp_limb* point,           \
                               const mp_limb* blind, const ecp_field_ctx* ctx,                   \
                               mp_limb* scratch) noexcept                                       \
    {                                                                                            \
        p521_detail::mul_var<F>(result, k, point, blind, ctx, scratch);                          \
    }                                                                                            \
    void p521_muladd_##suffix(mp_limb* result, const mp_limb* u1, const mp_limb* table,           \
                              const mp_limb* u2, const mp_limb* q,                               \
                              const ecp_field_ctx* ctx) noexcept                                 \
    {                                                                                            \
        p521_detail::muladd<F>(result, u1, table, u2, q, ctx);                                   \
    }
