// The Ed25519 point operations of one back-end row, written once over the
// row's field operations F (mul, sqr, add, sub, neg, dbl, and the comb window
// scans select_niels and select_niels_pair).
// Include only from a row's source file, inside an anonymous namespace user:
// each row instantiates its own copies with its own F.
#pragma once

#include "crypto/ecx/internal.h"
#include "crypto/ecx/table_scan_internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

// The placement of a row's signing code (the comb scans and the formulas
// they call): a row file defines ED25519_ROW_SIGN_CODE before including this
// header where its row is the one signatures run on the processors tuned for,
// so that only that row's copies join the signature's pages.
#ifndef ED25519_ROW_SIGN_CODE
#define ED25519_ROW_SIGN_CODE
#endif

namespace ed25519_impl {

// Add, subtract, negate and double of the rows on 32-bit words.
struct field_words32 {
    static void add(fe25519* o, const fe25519* a, const fe25519* b) noexcept { fe25519_add(o, a, b); }
    static void sub(fe25519* o, const fe25519* a, const fe25519* b) noexcept { fe25519_sub(o, a, b); }
    static void neg(fe25519* o, const fe25519* a) noexcept { fe25519_neg(o, a); }
    static void dbl(fe25519* o, const fe25519* a) noexcept { fe25519_dbl(o, a); }
    static void mul121666_add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_mul121666_add(o, a, b);
    }
};

// F with its multiply and square out of line, for the few calls of a
// formula run a handful of times (the comb's doublings): inlined, their
// copies would be kilobytes of code a cold call waits to fetch.
template <class F>
struct field_calls : F {
    [[gnu::noinline]] ED25519_ROW_SIGN_CODE static void mul(fe25519* o, const fe25519* a,
                                                            const fe25519* b,
                                                            fe25519_scratch* s) noexcept
    {
        F::mul(o, a, b, s);
    }
    [[gnu::noinline]] ED25519_ROW_SIGN_CODE static void sqr(fe25519* o, const fe25519* a,
                                                            fe25519_scratch* s) noexcept
    {
        F::sqr(o, a, s);
    }
};

// accumulator = niels entry (work->entry[0..2]) as (4x : 4y : 4 : 4xy), from
// y + x and y - x; one multiply where adding it to the neutral point takes 7.
template <class F>
ED25519_ROW_SIGN_CODE void niels_to_point(ed25519_work* w) noexcept
{
    ed25519_point* p = &w->acc;
    fe25519* t = w->t;
    F::sub(&t[0], &w->entry[0], &w->entry[1]);  // 2x
    F::add(&t[1], &w->entry[0], &w->entry[1]);  // 2y
    F::mul(&p->T, &t[0], &t[1], &w->scratch);
    F::dbl(&p->X, &t[0]);
    F::dbl(&p->Y, &t[1]);
    F::dbl(&t[2], &fe25519_one);
    F::dbl(&p->Z, &t[2]);
}

// accumulator += niels entry (work->entry[0..2]); 7 multiplies, as two
// loops over one copy of the multiply each: the products of a group are
// independent, so the loop costs no time, and the code is half the size a
// cold signature fetches.
template <class F>
ED25519_ROW_SIGN_CODE void madd(ed25519_work* w) noexcept
{
    ed25519_point* p = &w->acc;
    fe25519* t = w->t;
    fe25519_scratch* s = &w->scratch;
    F::sub(&t[0], &p->Y, &p->X);
    F::add(&t[1], &p->Y, &p->X);
    F::dbl(&t[3], &p->Z);  // D
    {
        // A = (Y - X)(y - x), B = (Y + X)(y + x), C = T 2dxy
        fe25519* const out[3] = {&t[0], &t[1], &t[2]};
        const fe25519* const a[3] = {&t[0], &t[1], &p->T};
        const fe25519* const b[3] = {&w->entry[1], &w->entry[0], &w->entry[2]};
#pragma GCC unroll 1
        for (int i = 0; i < 3; i++)
            F::mul(out[i], a[i], b[i], s);
    }
    F::sub(&t[4], &t[1], &t[0]);  // E
    F::sub(&t[5], &t[3], &t[2]);  // F
    F::add(&t[6], &t[3], &t[2]);  // G
    F::add(&t[7], &t[1], &t[0]);  // H
    {
        // X = EF, Y = GH, T = EH, Z = FG
        fe25519* const out[4] = {&p->X, &p->Y, &p->T, &p->Z};
        const fe25519* const a[4] = {&t[4], &t[6], &t[4], &t[5]};
        const fe25519* const b[4] = {&t[5], &t[7], &t[7], &t[6]};
#pragma GCC unroll 1
        for (int i = 0; i < 4; i++)
            F::mul(out[i], a[i], b[i], s);
    }
}

// madd on two accumulators at once (w0 and w1), each group of products of
// both in one loop: the two chains are independent, and interleaved they
// keep the multiplier busy where one chain waits on its own results.
template <class F>
ED25519_ROW_SIGN_CODE void madd_pair(ed25519_work* w0, ed25519_work* w1) noexcept
{
    ed25519_work* const w[2] = {w0, w1};
    for (ed25519_work* x : w) {
        F::sub(&x->t[0], &x->acc.Y, &x->acc.X);
        F::add(&x->t[1], &x->acc.Y, &x->acc.X);
        F::dbl(&x->t[3], &x->acc.Z);
    }
    {
        fe25519* const out[6] = {&w0->t[0], &w1->t[0], &w0->t[1], &w1->t[1], &w0->t[2], &w1->t[2]};
        const fe25519* const a[6] = {&w0->t[0], &w1->t[0], &w0->t[1],
                                     &w1->t[1], &w0->acc.T, &w1->acc.T};
        const fe25519* const b[6] = {&w0->entry[1], &w1->entry[1], &w0->entry[0],
                                     &w1->entry[0], &w0->entry[2], &w1->entry[2]};
#pragma GCC unroll 1
        for (int i = 0; i < 6; i++)
            F::mul(out[i], a[i], b[i], &w0->scratch);
    }
    for (ed25519_work* x : w) {
        fe25519* t = x->t;
        F::sub(&t[4], &t[1], &t[0]);
        F::sub(&t[5], &t[3], &t[2]);
        F::add(&t[6], &t[3], &t[2]);
        F::add(&t[7], &t[1], &t[0]);
    }
    {
        fe25519* const out[8] = {&w0->acc.X, &w1->acc.X, &w0->acc.Y, &w1->acc.Y,
                                 &w0->acc.T, &w1->acc.T, &w0->acc.Z, &w1->acc.Z};
        const fe25519* const a[8] = {&w0->t[4], &w1->t[4], &w0->t[6], &w1->t[6],
                                     &w0->t[4], &w1->t[4], &w0->t[5], &w1->t[5]};
        const fe25519* const b[8] = {&w0->t[5], &w1->t[5], &w0->t[7], &w1->t[7],
                                     &w0->t[7], &w1->t[7], &w0->t[6], &w1->t[6]};
#pragma GCC unroll 1
        for (int i = 0; i < 8; i++)
            F::mul(out[i], a[i], b[i], &w0->scratch);
    }
}

// accumulator += cached entry (work->entry[0..3]); 8 multiplies.
template <class F>
void add_cached(ed25519_work* w) noexcept
{
    ed25519_point* p = &w->acc;
    fe25519* t = w->t;
    fe25519_scratch* s = &w->scratch;
    F::sub(&t[0], &p->Y, &p->X);
    F::mul(&t[0], &t[0], &w->entry[1], s);
    F::add(&t[1], &p->Y, &p->X);
    F::mul(&t[1], &t[1], &w->entry[0], s);
    F::mul(&t[2], &p->T, &w->entry[3], s);
    F::mul(&t[3], &p->Z, &w->entry[2], s);
    F::sub(&t[4], &t[1], &t[0]);
    F::sub(&t[5], &t[3], &t[2]);
    F::add(&t[6], &t[3], &t[2]);
    F::add(&t[7], &t[1], &t[0]);
    F::mul(&p->X, &t[4], &t[5], s);
    F::mul(&p->Y, &t[6], &t[7], s);
    F::mul(&p->T, &t[4], &t[7], s);
    F::mul(&p->Z, &t[5], &t[6], s);
}

// accumulator = 2 * accumulator; T is written only when with_t is set and
// never read.
template <class F>
void dbl(ed25519_work* w, bool with_t) noexcept
{
    ed25519_point* p = &w->acc;
    fe25519* t = w->t;
    fe25519_scratch* s = &w->scratch;
    F::sqr(&t[0], &p->X, s);       // XX
    F::sqr(&t[1], &p->Y, s);       // YY
    F::sqr(&t[2], &p->Z, s);
    F::dbl(&t[2], &t[2]);          // 2ZZ
    F::add(&t[3], &p->X, &p->Y);
    F::sqr(&t[3], &t[3], s);       // (X + Y)^2
    F::add(&t[4], &t[1], &t[0]);   // Y'
    F::sub(&t[5], &t[1], &t[0]);   // Z'
    F::sub(&t[6], &t[3], &t[4]);   // X'
    F::sub(&t[7], &t[2], &t[5]);   // T'
    F::mul(&p->X, &t[6], &t[7], s);
    F::mul(&p->Y, &t[4], &t[5], s);
    if (with_t)
        F::mul(&p->T, &t[6], &t[4], s);
    F::mul(&p->Z, &t[5], &t[7], s);
}

// The comb's doublings, over out-of-line products (a handful per scalar);
// one copy, with the signing code.
template <class F>
[[gnu::noinline, gnu::flatten]] ED25519_ROW_SIGN_CODE void comb_dbl(ed25519_work* w,
                                                                   bool with_t) noexcept
{
    dbl<field_calls<F>>(w, with_t);
}

template <class F>
void to_cached(ed25519_cached* out, const ed25519_point* p, bool negate, ed25519_work* w) noexcept
{
    fe25519 ypx, ymx;
    F::add(&ypx, &p->Y, &p->X);
    F::sub(&ymx, &p->Y, &p->X);
    out->ypx = negate ? ymx : ypx;
    out->ymx = negate ? ypx : ymx;
    F::dbl(&out->z2, &p->Z);
    F::mul(&out->t2d, &p->T, &fe25519_d2, &w->scratch);
    if (negate)
        F::neg(&out->t2d, &out->t2d);
}

template <class F>
void odd_multiples(ed25519_cached table[8], const ed25519_point* p, bool negate,
                   ed25519_work* w) noexcept
{
    ed25519_cached two;
    w->acc = *p;
    dbl<F>(w, true);
    to_cached<F>(&two, &w->acc, negate, w);
    to_cached<F>(&table[0], p, negate, w);
    w->acc = *p;
    if (negate) {
        F::neg(&w->acc.X, &w->acc.X);
        F::neg(&w->acc.T, &w->acc.T);
    }
    for (int k = 1; k < 8; k++) {
        memcpy(w->entry, &two, sizeof two);
        add_cached<F>(w);
        to_cached<F>(&table[k], &w->acc, false, w);
    }
}

// Constant-time comb over signed radix-32 digits d_j (weight 2^(5j)):
// [k]B = 2^5 * sum d_(2a+1) 2^(10a) B + sum d_(2a) 2^(10a) B, window a of
// the table holding 1..16 times 2^(10a) B. 51 mixed additions and five
// doublings. The first pass asks for the next window while it adds: a window
// is 1.5 KB and the hardware prefetcher stops at page ends, so a cold call
// would wait on memory (and a page walk) at each. The addresses depend on the
// window position only.
template <class F>
void base_mul(ed25519_work* w, const uint32_t k[8], int32_t index[ed25519_comb_digits],
              uint32_t sign[ed25519_comb_digits]) noexcept
{
    constexpr int n = ed25519_comb_entries;
    for (int j = 0; j < ed25519_comb_digits; j++)
        index[j] = (int32_t)mp_window_digit(&sign[j], k, 8, 5, (uint32_t)j) - 1;
    ed25519_niels* e = reinterpret_cast<ed25519_niels*>(w->entry);
    for (int pass = 1; pass >= 0; pass--) {
        for (int a = 0; a < ed25519_comb_windows; a++) {
            const ed25519_niels* window = &ed25519_base_comb_table[n * a];
            if (pass == 1 && a + 1 < ed25519_comb_windows)
                table_scan::prefetch(window + n, sizeof *window * n);
            F::select_niels(e, window, index[2 * a + pass]);
            ed25519_niels_apply_sign(e, index[2 * a + pass], sign[2 * a + pass]);
            if (pass == 1 && a == 0)
                niels_to_point<field_calls<F>>(w);
            else
                madd<F>(w);
        }
        if (pass == 1) {
            for (int i = 0; i < 4; i++)
                comb_dbl<F>(w, false);
            comb_dbl<F>(w, true);
        }
    }
}

// base_mul on two scalars at once, into w[0] and w[1] (a signature's key
// and nonce points): each window is scanned once for both digits, and the
// two additions of a window run interleaved. The same steps as base_mul on
// each, so the same words.
template <class F>
void base_mul_pair(ed25519_work w[2], const uint32_t k0[8], const uint32_t k1[8],
                   int32_t index[2 * ed25519_comb_digits],
                   uint32_t sign[2 * ed25519_comb_digits]) noexcept
{
    constexpr int n = ed25519_comb_entries, D = ed25519_comb_digits;
    for (int j = 0; j < D; j++) {
        index[j] = (int32_t)mp_window_digit(&sign[j], k0, 8, 5, (uint32_t)j) - 1;
        index[D + j] = (int32_t)mp_window_digit(&sign[D + j], k1, 8, 5, (uint32_t)j) - 1;
    }
    ed25519_niels* e0 = reinterpret_cast<ed25519_niels*>(w[0].entry);
    ed25519_niels* e1 = reinterpret_cast<ed25519_niels*>(w[1].entry);
    for (int pass = 1; pass >= 0; pass--) {
        for (int a = 0; a < ed25519_comb_windows; a++) {
            const ed25519_niels* window = &ed25519_base_comb_table[n * a];
            if (pass == 1 && a + 1 < ed25519_comb_windows)
                table_scan::prefetch(window + n, sizeof *window * n);
            const int j = 2 * a + pass;
            F::select_niels_pair(e0, e1, window, index[j], index[D + j]);
            ed25519_niels_apply_sign(e0, index[j], sign[j]);
            ed25519_niels_apply_sign(e1, index[D + j], sign[D + j]);
            if (pass == 1 && a == 0) {
                niels_to_point<field_calls<F>>(&w[0]);
                niels_to_point<field_calls<F>>(&w[1]);
            } else {
                madd_pair<F>(&w[0], &w[1]);
            }
        }
        for (int m = 0; pass == 1 && m < 2; m++) {
            for (int i = 0; i < 4; i++)
                comb_dbl<F>(&w[m], false);
            comb_dbl<F>(&w[m], true);
        }
    }
}

// Computes x^((p - 5) / 8) = x^(2^252 - 3) into out (251 squarings,
// 11 multiplies).
template <class F>
void pow22523(fe25519* out, const fe25519* z, fe25519* t, fe25519_scratch* s) noexcept
{
    auto sqr_n = [s](fe25519* o, const fe25519* a, int n) {
        F::sqr(o, a, s);
        for (int i = 1; i < n; i++)
            F::sqr(o, o, s);
    };
    fe25519* t0 = &t[0];
    fe25519* t1 = &t[1];
    fe25519* t2 = &t[2];
    sqr_n(t0, z, 1);          // z^2
    sqr_n(t1, t0, 2);         // z^8
    F::mul(t1, z, t1, s);     // z^9
    F::mul(t0, t0, t1, s);    // z^11
    sqr_n(t0, t0, 1);         // z^22
    F::mul(t0, t1, t0, s);    // z^(2^5 - 1)
    sqr_n(t1, t0, 5);
    F::mul(t0, t1, t0, s);    // z^(2^10 - 1)
    sqr_n(t1, t0, 10);
    F::mul(t1, t1, t0, s);    // z^(2^20 - 1)
    sqr_n(t2, t1, 20);
    F::mul(t1, t2, t1, s);    // z^(2^40 - 1)
    sqr_n(t1, t1, 10);
    F::mul(t0, t1, t0, s);    // z^(2^50 - 1)
    sqr_n(t1, t0, 50);
    F::mul(t1, t1, t0, s);    // z^(2^100 - 1)
    sqr_n(t2, t1, 100);
    F::mul(t1, t2, t1, s);    // z^(2^200 - 1)
    sqr_n(t1, t1, 50);
    F::mul(t0, t1, t0, s);    // z^(2^250 - 1)
    sqr_n(t0, t0, 2);
    F::mul(out, t0, z, s);    // z^(2^252 - 3)
}

template <class F>
bool point_decode(ed25519_point* out, const uint8_t in[32], bool strict, ed25519_work* w) noexcept
{
    fe25519* t = w->t;
    fe25519_scratch* s = &w->scratch;
    fe25519 y, u, v, x, c;
    uint32_t sign = in[31] >> 7;
    fe25519_from_bytes(&y, in, true);
    if (strict) {
        fe25519_to_canonical(&c, &y, &x);
        if (memcmp(&c, &y, sizeof c) != 0)
            return false;
    }
    F::sqr(&u, &y, s);
    F::mul(&v, &u, &fe25519_d, s);
    F::sub(&u, &u, &fe25519_one);    // u = y^2 - 1
    F::add(&v, &v, &fe25519_one);    // v = d y^2 + 1
    F::sqr(&t[3], &v, s);
    F::mul(&t[3], &t[3], &v, s);     // v^3
    F::sqr(&t[4], &t[3], s);
    F::mul(&t[4], &t[4], &v, s);
    F::mul(&t[4], &t[4], &u, s);     // u v^7
    pow22523<F>(&t[4], &t[4], t, s);
    F::mul(&x, &t[3], &t[4], s);
    F::mul(&x, &x, &u, s);           // u v^3 (u v^7)^((p - 5) / 8)
    F::sqr(&t[5], &x, s);
    F::mul(&t[5], &t[5], &v, s);     // v x^2
    F::sub(&c, &t[5], &u);
    if (!fe25519_is_zero(&c)) {
        F::add(&c, &t[5], &u);
        if (!fe25519_is_zero(&c))
            return false;
        F::mul(&x, &x, &fe25519_sqrtm1, s);
    }
    fe25519_to_canonical(&x, &x, &c);
    if (strict && sign && fe25519_is_zero(&x))
        return false;
    if ((x.v[0] & 1) != sign)
        F::neg(&x, &x);
    out->X = x;
    out->Y = y;
    out->Z = fe25519_one;
    F::mul(&out->T, &x, &y, s);
    return true;
}

// Variable-time signed-digit evaluation; all inputs are public.
template <class F>
void multi_scalar_mul(ed25519_work* w, int top, const int8_t* d_base, const int8_t* d_base130,
                      const int8_t* d1, const ed25519_cached* t1, const int8_t* d2,
                      const ed25519_cached* t2, const ed25519_cached* final_point) noexcept
{
    ed25519_point_neutral(&w->acc);
    ed25519_niels* niels = reinterpret_cast<ed25519_niels*>(w->entry);
    ed25519_cached* cached = reinterpret_cast<ed25519_cached*>(w->entry);
    int pending = 0;
    auto flush = [&]() {
        if (pending == 0)
            return;
        for (int j = 1; j < pending; j++)
            dbl<F>(w, false);
        dbl<F>(w, true);
        pending = 0;
    };
    for (int i = top; i >= 0; i--) {
        int a = d_base ? d_base[i] : 0;
        int b = d_base130 ? d_base130[i] : 0;
        int c = d1 ? d1[i] : 0;
        int d = d2 ? d2[i] : 0;
        if (a | b | c | d) {
            flush();
            if (a) {
                ed25519_niels_copy_signed(niels, &ed25519_base_odd_table[(a < 0 ? -a : a) >> 1], a < 0);
                madd<F>(w);
            }
            if (b) {
                ed25519_niels_copy_signed(niels, &ed25519_base130_odd_table[(b < 0 ? -b : b) >> 1],
                                          b < 0);
                madd<F>(w);
            }
            if (c) {
                ed25519_cached_copy_signed(cached, &t1[(c < 0 ? -c : c) >> 1], c < 0);
                add_cached<F>(w);
            }
            if (d) {
                ed25519_cached_copy_signed(cached, &t2[(d < 0 ? -d : d) >> 1], d < 0);
                add_cached<F>(w);
            }
        }
        if (i > 0)
            pending++;
    }
    flush();
    if (final_point) {
        *cached = *final_point;
        add_cached<F>(w);
    }
}

}  // namespace ed25519_impl

// Defines the point operations, the five point slots and the slot-0 wrapper of
// one row over F.
#define ED25519_DEFINE_ROW(suffix, F)                                                          \
    void ed25519_madd_##suffix(ed25519_work* w) noexcept { ed25519_impl::madd<F>(w); }         \
    void ed25519_add_cached_##suffix(ed25519_work* w) noexcept                                 \
    {                                                                                          \
        ed25519_impl::add_cached<F>(w);                                                        \
    }                                                                                          \
    void ed25519_dbl_##suffix(ed25519_work* w) noexcept { ed25519_impl::dbl<F>(w, true); }     \
    void ed25519_dbl_xyz_##suffix(ed25519_work* w) noexcept { ed25519_impl::dbl<F>(w, false); } \
    ED25519_ROW_SIGN_CODE void fe25519_mul_work_##suffix(fe25519* out, const fe25519* a,       \
                                                         const fe25519* b,                     \
                                                         ed25519_work* work) noexcept          \
    {                                                                                          \
        F::mul(out, a, b, &work->scratch);                                                     \
    }                                                                                          \
    ED25519_ROW_SIGN_CODE void ed25519_base_mul_##suffix(                                      \
        ed25519_work* w, const uint32_t k[8], int32_t index[ed25519_comb_digits],              \
        uint32_t sign[ed25519_comb_digits]) noexcept                                           \
    {                                                                                          \
        ed25519_impl::base_mul<F>(w, k, index, sign);                                          \
    }                                                                                          \
    ED25519_ROW_SIGN_CODE void ed25519_base_mul_pair_##suffix(                                 \
        ed25519_work w[2], const uint32_t k0[8], const uint32_t k1[8],                         \
        int32_t index[2 * ed25519_comb_digits],                                                \
        uint32_t sign[2 * ed25519_comb_digits]) noexcept                                       \
    {                                                                                          \
        ed25519_impl::base_mul_pair<F>(w, k0, k1, index, sign);                                \
    }                                                                                          \
    bool ed25519_point_decode_##suffix(ed25519_point* out, const uint8_t in[32], bool strict,  \
                                       ed25519_work* w) noexcept                               \
    {                                                                                          \
        return ed25519_impl::point_decode<F>(out, in, strict, w);                              \
    }                                                                                          \
    void ed25519_odd_multiples_##suffix(ed25519_cached table[8], const ed25519_point* p,       \
                                        bool negate, ed25519_work* w) noexcept                 \
    {                                                                                          \
        ed25519_impl::odd_multiples<F>(table, p, negate, w);                                   \
    }                                                                                          \
    void ed25519_to_cached_##suffix(ed25519_cached* out, const ed25519_point* p, bool negate,  \
                                    ed25519_work* w) noexcept                                  \
    {                                                                                          \
        ed25519_impl::to_cached<F>(out, p, negate, w);                                         \
    }                                                                                          \
    void ed25519_multi_scalar_##suffix(ed25519_work* w, int top, const int8_t* d_base,         \
                                       const int8_t* d_base130, const int8_t* d1,              \
                                       const ed25519_cached* t1, const int8_t* d2,             \
                                       const ed25519_cached* t2,                               \
                                       const ed25519_cached* final_point) noexcept             \
    {                                                                                          \
        ed25519_impl::multi_scalar_mul<F>(w, top, d_base, d_base130, d1, t1, d2, t2,           \
                                          final_point);                                        \
    }                                                                                          \
    const curve_backend_table curve25519_backend_##suffix = {                                  \
        fe25519_mul_work_##suffix,       x25519_ladder_##suffix,                               \
        ed25519_base_mul_##suffix,       ed25519_base_mul_pair_##suffix,                       \
        ed25519_point_decode_##suffix,                                                         \
        ed25519_odd_multiples_##suffix,  ed25519_to_cached_##suffix,                           \
        ed25519_multi_scalar_##suffix,                                                         \
    };
