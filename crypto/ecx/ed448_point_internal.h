// The Ed448 point operations of one back-end row, written once over the row's
// field operations F (mul, sqr, add, sub, neg, dbl, select_niels). Include
// only from a row's source file: each row instantiates its own copies.
#pragma once

#include "crypto/ecx/curve448_internal.h"
#include "crypto/ecx/internal.h"
#include "crypto/ecx/table_scan_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace ed448_impl {

// Add, subtract, negate and double on 32-bit words.
struct field_words32 {
    // Static forwarders: a row's field struct can inherit them and add only mul, sqr and
    // select_niels, as field_generic does. The templates below then call them directly through F.
    static void add(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_add(o, a, b); }
    static void sub(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_sub(o, a, b); }
    static void neg(fe448* o, const fe448* a) noexcept { fe448_neg(o, a); }
    static void dbl(fe448* o, const fe448* a) noexcept { fe448_dbl(o, a); }
    static void mul39082_add(fe448* o, const fe448* a, const fe448* b) noexcept
    {
        fe448_mul39082_add(o, a, b);
    }
};

// W0..W3 += niels entry W4..W6; 7 multiplies, temporaries in W7..W14.
template <class F>
void madd(ed448_work* work) noexcept
{
    // The accumulator is (X : Y : Z : T) in W0..W3 with XY = ZT. The entry is y + x, y - x and
    // 2dxy in W4..W6. It has no Z because it is affine, so D is a doubling where add_cached needs
    // a multiply.
    fe448* W = work->w;
    fe448_scratch* s = &work->scratch;
    F::sub(&W[7], &W[1], &W[0]);
    F::mul(&W[7], &W[7], &W[5], s);     // A
    F::add(&W[8], &W[1], &W[0]);
    F::mul(&W[8], &W[8], &W[4], s);     // B
    F::mul(&W[9], &W[3], &W[6], s);     // C
    F::dbl(&W[10], &W[2]);              // D
    F::sub(&W[11], &W[8], &W[7]);       // E
    F::sub(&W[12], &W[10], &W[9]);      // F
    F::add(&W[13], &W[10], &W[9]);      // G
    F::add(&W[14], &W[8], &W[7]);       // H
    // W0..W3 are overwritten only now, after their last reads above. For the neutral entry (1, 1,
    // 0) the values are E = 2X, F = G = 2Z and H = 2Y, giving (4XZ : 4YZ : 4Z^2 : 4XY), the same
    // point.
    F::mul(&W[0], &W[11], &W[12], s);
    F::mul(&W[1], &W[13], &W[14], s);
    F::mul(&W[3], &W[11], &W[14], s);
    F::mul(&W[2], &W[12], &W[13], s);
}

// W0..W3 += cached entry W4..W7; 8 multiplies, temporaries in W8..W15.
template <class F>
void add_cached(ed448_work* work) noexcept
{
    // The cached entry is Y + X, Y - X, 2Z and 2dT in W4..W7. T of the accumulator is read too, so
    // a doubling that comes just before must have been run with with_t set.
    fe448* W = work->w;
    fe448_scratch* s = &work->scratch;
    F::sub(&W[8], &W[1], &W[0]);
    F::mul(&W[8], &W[8], &W[5], s);
    F::add(&W[9], &W[1], &W[0]);
    F::mul(&W[9], &W[9], &W[4], s);
    F::mul(&W[10], &W[3], &W[7], s);
    F::mul(&W[11], &W[2], &W[6], s);
    F::sub(&W[12], &W[9], &W[8]);
    F::sub(&W[13], &W[11], &W[10]);
    F::add(&W[14], &W[11], &W[10]);
    F::add(&W[15], &W[9], &W[8]);
    F::mul(&W[0], &W[12], &W[13], s);
    F::mul(&W[1], &W[14], &W[15], s);
    F::mul(&W[3], &W[12], &W[15], s);
    F::mul(&W[2], &W[13], &W[14], s);
}

// W0..W3 = 2 (W0..W2); T is not read, and written only when with_t is set.
// The signs of E, G, F and S are flipped against the usual a = -1 formulas,
// which leaves every product unchanged.
template <class F>
void dbl(ed448_work* work, bool with_t) noexcept
{
    // With with_t clear, W3 keeps a stale T, which only another doubling may follow. The neutral
    // point (0 : 1 : 1) gives E = 0, G = -1, F = 1 and S = 1, hence (0 : -1 : -1), which is
    // neutral again.
    fe448* W = work->w;
    fe448_scratch* s = &work->scratch;
    F::sqr(&W[7], &W[0], s);            // A = X^2
    F::sqr(&W[8], &W[1], s);            // B = Y^2
    F::sqr(&W[9], &W[2], s);
    F::dbl(&W[9], &W[9]);               // C = 2 Z^2
    F::add(&W[10], &W[0], &W[1]);
    F::sqr(&W[10], &W[10], s);          // D = (X + Y)^2
    F::add(&W[11], &W[7], &W[8]);       // S = A + B
    F::sub(&W[12], &W[11], &W[10]);     // E = A + B - D
    F::sub(&W[13], &W[7], &W[8]);       // G = A - B
    F::add(&W[14], &W[13], &W[9]);      // F = A - B + C
    F::mul(&W[0], &W[12], &W[14], s);
    F::mul(&W[1], &W[13], &W[11], s);
    if (with_t)
        F::mul(&W[3], &W[12], &W[11], s);
    F::mul(&W[2], &W[14], &W[13], s);
}

// Builds the entry for p or -p. Negation maps x to -x, so Y + X and Y - X change places and 2dT
// changes sign, while 2Z stays. Of w only the scratch area is used; the points in W are left
// alone.
template <class F>
void to_cached(ed448_cached* out, const ed448_point* p, bool negate, ed448_work* w) noexcept
{
    fe448 ypx, ymx;
    F::add(&ypx, &p->Y, &p->X);
    F::sub(&ymx, &p->Y, &p->X);
    out->ypx = negate ? ymx : ypx;
    out->ymx = negate ? ypx : ymx;
    F::dbl(&out->z2, &p->Z);
    F::mul(&out->t2d, &p->T, &ed448_twisted_2d, &w->scratch);
    if (negate)
        F::neg(&out->t2d, &out->t2d);
}

// Fills table[k] with (2k + 1)P, or with its negative when negate is set. An odd digit d therefore
// finds its entry at |d| >> 1: 5 gives table[2], which is 5P.
template <class F>
void odd_multiples(ed448_cached table[8], const ed448_point* p, bool negate, ed448_work* w) noexcept
{
    ed448_cached two;
    ed448_work_load(w, p);
    // T is needed here because to_cached reads it from the doubled point.
    dbl<F>(w, true);
    ed448_point acc;
    ed448_work_store(&acc, w);
    to_cached<F>(&two, &acc, negate, w);
    to_cached<F>(&table[0], p, negate, w);
    acc = *p;
    // The step entry is already -2P, so the running point must start at -P to reach -3P, -5P and
    // so on. That is also why to_cached gets false inside the loop.
    if (negate) {
        F::neg(&acc.X, &acc.X);
        F::neg(&acc.T, &acc.T);
    }
    ed448_work_load(w, &acc);
    for (int k = 1; k < 8; k++) {
        // The copy relies on the fields of the entry lying in the order add_cached expects in
        // W4..W7.
        memcpy(&w->w[4], &two, sizeof two);
        add_cached<F>(w);
        ed448_work_store(&acc, w);
        // W0..W3 still hold the running point after this call, so the next round adds to it
        // without a reload.
        to_cached<F>(&table[k], &acc, false, w);
    }
}

// Constant-time comb: 75 windows, one mixed addition each, no doublings.
template <class F>
void base_mul(ed448_work* w, const uint32_t k[14], int32_t index[75], uint32_t sign[75]) noexcept
{
    // Each window has its own 32 table entries, already scaled to its position, so summing one
    // entry per window gives the result. Window 2, for example, starts at entry 64.
    mp_comb_recode(index, sign, k, 14, 75);
    ed448_point neutral;
    ed448_point_neutral(&neutral);
    ed448_work_load(w, &neutral);
    ed448_niels e;
    for (int i = 0; i < 75; i++) {
        // The digit is secret, so it is handed to the scan instead of being used as an array
        // index. For a zero digit nothing is selected, and ed448_niels_apply_sign must then turn
        // the blank entry into the neutral one before madd sees it.
        F::select_niels(&e, &ed448_base_comb_table[32 * i], index[i]);
        ed448_niels_apply_sign(&e, index[i], sign[i]);
        memcpy(&w->w[4], &e, sizeof e);
        madd<F>(w);
    }
    // The last entry would reveal a digit of the scalar. index, sign and w depend on the scalar
    // too, but they belong to the caller, which has to wipe them.
    mem_wipe(&e, sizeof e);
}

// out = z^(2^446 - 2^222 - 1) = z^((p - 3) / 4): chains of 2^n - 1 ones,
// then 223 ones, a zero and 222 ones.
template <class F>
void pow_p34(fe448* out, const fe448* z, fe448* t, fe448_scratch* s) noexcept
{
    // Sets o = a^(2^n) for n of at least 1. Only the first squaring reads a, so o and a may be the
    // same element.
    auto sqr_n = [s](fe448* o, const fe448* a, int n) {
        F::sqr(o, a, s);
        for (int i = 1; i < n; i++)
            F::sqr(o, o, s);
    };
    // Uses t[0] to t[4] only; point_decode keeps its own live values in t[5] to t[9].
    fe448* a3 = &t[0];
    fe448* a6 = &t[1];
    fe448* a24 = &t[2];
    fe448* x = &t[3];
    fe448* y = &t[4];
    sqr_n(x, z, 1);
    F::mul(x, x, z, s);          // 2^2 - 1
    sqr_n(x, x, 1);
    F::mul(a3, x, z, s);         // 2^3 - 1
    // Each step shifts a run of ones and fills the gap with another run: the exponent 7 squared
    // three times is 56, and multiplying by a3 adds 7, giving 63 = 2^6 - 1.
    sqr_n(x, a3, 3);
    F::mul(a6, x, a3, s);        // 2^6 - 1
    sqr_n(x, a6, 6);
    F::mul(x, x, a6, s);         // 2^12 - 1
    sqr_n(y, x, 12);
    F::mul(a24, y, x, s);        // 2^24 - 1
    sqr_n(x, a24, 24);
    F::mul(x, x, a24, s);        // 2^48 - 1
    sqr_n(y, x, 48);
    F::mul(x, y, x, s);          // 2^96 - 1
    sqr_n(y, x, 96);
    F::mul(x, y, x, s);          // 2^192 - 1
    sqr_n(x, x, 24);
    F::mul(x, x, a24, s);        // 2^216 - 1
    sqr_n(x, x, 6);
    // The old a6 is read for the last time here, so its slot can take the run of 222 ones needed
    // at the end.
    F::mul(a6, x, a6, s);        // a6 = 2^222 - 1
    sqr_n(x, a6, 1);
    F::mul(x, x, z, s);          // 2^223 - 1
    sqr_n(x, x, 223);            // (2^223 - 1) 2^223
    // The exponents add up to 2^446 - 2^223 + 2^222 - 1 = 2^446 - 2^222 - 1. out is written only
    // here, after the last use of z, so point_decode may pass the same element for both.
    F::mul(out, x, a6, s);
}

// Decodes an edwards448 point and stores its image on the twisted curve in out. On success dw->x
// and dw->y keep the affine original, which ed448_point_order_check goes on to use. On failure out
// is not written.
template <class F>
bool point_decode(ed448_point* out, const uint8_t in[57], ed448_decode_work* dw) noexcept
{
    fe448* t = dw->t;
    fe448_scratch* s = &dw->scratch;
    // Octet 56 carries only the sign of x, in its top bit; the other seven bits must be zero.
    if (in[56] & 0x7f)
        return false;
    uint32_t sign = in[56] >> 7;
    fe448* x = &dw->x;
    fe448* y = &dw->y;
    fe448_from_bytes(y, in);
    // A y of p or more is refused, so a point cannot be given by a second, unreduced encoding.
    if (!fe448_is_canonical(y))
        return false;
    fe448* u = &t[5];
    fe448* v = &t[6];
    fe448* c = &t[7];
    F::sqr(c, y, s);                        // y^2
    F::sub(u, &fe448_one, c);               // u = 1 - y^2
    F::mul(v, c, &ed448_edwards_d, s);
    F::sub(v, &fe448_one, v);               // v = 1 - d y^2
    // u = 0 means y = 1 or y = -1, where x = 0. These two points are refused, so x is nonzero from
    // here on and its sign bit has a meaning.
    if (fe448_is_zero(u))
        return false;
    // x = u^3 v (u^5 v^3)^((p - 3) / 4)
    fe448* u3v = &t[8];
    fe448* w = &t[9];
    F::sqr(u3v, u, s);
    F::mul(u3v, u3v, u, s);
    F::mul(u3v, u3v, v, s);                 // u^3 v
    F::sqr(w, u, s);
    F::mul(w, w, u3v, s);
    F::sqr(c, v, s);
    F::mul(w, w, c, s);                     // u^5 v^3
    pow_p34<F>(w, w, t, s);
    F::mul(x, u3v, w, s);
    F::sqr(c, x, s);
    F::mul(c, c, v, s);
    // The power yields a root of u / v only if one exists. Checking v x^2 = u is what rejects a y
    // that belongs to no curve point.
    if (!fe448_equal(c, u))
        return false;
    // Parity is defined on the reduced value, so x is made canonical before its low bit is read.
    // As p is odd, x and p - x differ in parity, and one negation always gives the requested sign.
    // The result is then reduced again.
    fe448_to_canonical(x, x, c);
    if ((x->v[0] & 1) != sign)
        F::neg(x, x);
    fe448_to_canonical(x, x, c);
    // phi(x, y) = (2xy (2 - x^2 - y^2), (y^2 + x^2)(y^2 - x^2),
    //              (y^2 - x^2)(2 - x^2 - y^2), 2xy (y^2 + x^2)).
    fe448* xx = &t[0];
    // The slots t[0] to t[4] are free again now that pow_p34 has returned.
    fe448* yy = &t[1];
    fe448* xy2 = &t[2];
    fe448* spx = &t[3];
    fe448* smx = &t[4];
    F::sqr(xx, x, s);
    F::sqr(yy, y, s);
    F::mul(xy2, x, y, s);
    F::dbl(xy2, xy2);
    F::add(spx, yy, xx);                    // y^2 + x^2
    F::sub(smx, yy, xx);                    // y^2 - x^2
    F::add(c, &fe448_one, &fe448_one);
    F::sub(c, c, spx);                      // 2 - x^2 - y^2
    // The four products share their factors so that XY = ZT holds, as the extended coordinates
    // require, and no inversion is needed.
    F::mul(&out->X, xy2, c, s);
    F::mul(&out->Y, spx, smx, s);
    F::mul(&out->Z, smx, c, s);
    F::mul(&out->T, xy2, spx, s);
    return true;
}

// Variable-time signed-digit evaluation; all inputs are public.
template <class F>
void multi_scalar_mul(ed448_work* w, int top, const int8_t* d_base, const int8_t* d_base225,
                      const int8_t* d1, const ed448_cached* t1, const int8_t* d2,
                      const ed448_cached* t2, const ed448_cached* final_point) noexcept
{
    // Works from digit top down to 0, doubling between positions and adding table entries for the
    // nonzero digits. The digits 1, 0, -1 give P, then 4P after two doublings, then 3P.
    ed448_point neutral;
    ed448_point_neutral(&neutral);
    ed448_work_load(w, &neutral);
    ed448_niels niels;
    ed448_cached cached;
    // Doublings are only counted here and run together before the next addition. Additions alone
    // read T, so just the last doubling of a run computes it, saving one multiply in each of the
    // others.
    int pending = 0;
    auto flush = [&]() {
        if (pending == 0)
            return;
        for (int j = 1; j < pending; j++)
            dbl<F>(w, false);
        dbl<F>(w, true);
        pending = 0;
    };
    // Digits must be odd when nonzero, as the tables hold odd multiples only. For -7 the entry is
    // 7 >> 1 = 3, the multiple 7, taken with its sign reversed.
    auto add_niels = [&](const ed448_niels* table, int digit) {
        ed448_niels_copy_signed(&niels, &table[(digit < 0 ? -digit : digit) >> 1], digit < 0);
        memcpy(&w->w[4], &niels, sizeof niels);
        madd<F>(w);
    };
    // With the eight entries made by odd_multiples, digits must stay within -15..15, since 15 >> 1
    // = 7 is the last index.
    auto add_point = [&](const ed448_cached* table, int digit) {
        ed448_cached_copy_signed(&cached, &table[(digit < 0 ? -digit : digit) >> 1], digit < 0);
        memcpy(&w->w[4], &cached, sizeof cached);
        add_cached<F>(w);
    };
    for (int i = top; i >= 0; i--) {
        // A null digit array counts as all zeros, so a caller can leave out a term.
        int a = d_base ? d_base[i] : 0;
        int b = d_base225 ? d_base225[i] : 0;
        int c = d1 ? d1[i] : 0;
        int d = d2 ? d2[i] : 0;
        if (a | b | c | d) {
            flush();
            if (a)
                add_niels(ed448_base_odd_table, a);
            if (b)
                add_niels(ed448_base225_odd_table, b);
            if (c)
                add_point(t1, c);
            if (d)
                add_point(t2, d);
        }
        // Digit 0 has weight 1, so no doubling follows it.
        if (i > 0)
            pending++;
    }
    // Runs the doublings still owed when the lowest digits were all zero. T is valid afterwards,
    // as the optional last addition requires.
    flush();
    if (final_point) {
        memcpy(&w->w[4], final_point, sizeof *final_point);
        add_cached<F>(w);
    }
}

}  // namespace ed448_impl

// Defines the point kernels, the five point slots and the slot-0 wrapper of
// one row over F.
#define ED448_DEFINE_ROW(suffix, F)                                                            \
    void ed448_madd_##suffix(ed448_work* w) noexcept { ed448_impl::madd<F>(w); }               \
    void ed448_add_cached_##suffix(ed448_work* w) noexcept { ed448_impl::add_cached<F>(w); }   \
    void ed448_dbl_##suffix(ed448_work* w) noexcept { ed448_impl::dbl<F>(w, true); }           \
    void ed448_dbl_xyz_##suffix(ed448_work* w) noexcept { ed448_impl::dbl<F>(w, false); }      \
    void fe448_mul_work_##suffix(fe448* out, const fe448* a, const fe448* b,                   \
                                 ed448_work* work) noexcept                                    \
    {                                                                                          \
        F::mul(out, a, b, &work->scratch);                                                     \
    }                                                                                          \
    void ed448_base_mul_##suffix(ed448_work* w, const uint32_t k[14], int32_t index[75],       \
                                 uint32_t sign[75]) noexcept                                   \
    {                                                                                          \
        ed448_impl::base_mul<F>(w, k, index, sign);                                            \
    }                                                                                          \
    bool ed448_point_decode_##suffix(ed448_point* out, const uint8_t in[57],                   \
                                     ed448_decode_work* dw) noexcept                           \
    {                                                                                          \
        return ed448_impl::point_decode<F>(out, in, dw);                                       \
    }                                                                                          \
    void ed448_odd_multiples_##suffix(ed448_cached table[8], const ed448_point* p,             \
                                      bool negate, ed448_work* w) noexcept                     \
    {                                                                                          \
        ed448_impl::odd_multiples<F>(table, p, negate, w);                                     \
    }                                                                                          \
    void ed448_to_cached_##suffix(ed448_cached* out, const ed448_point* p, bool negate,        \
                                  ed448_work* w) noexcept                                      \
    {                                                                                          \
        ed448_impl::to_cached<F>(out, p, negate, w);                                           \
    }                                                                                          \
    void ed448_multi_scalar_##suffix(ed448_work* w, int top, const int8_t* d_base,             \
                                     const int8_t* d_base225, const int8_t* d1,                \
                                     const ed448_cached* t1, const int8_t* d2,                 \
                                     const ed448_cached* t2,                                   \
                                     const ed448_cached* final_point) noexcept                 \
    {                                                                                          \
        ed448_impl::multi_scalar_mul<F>(w, top, d_base, d_base225, d1, t1, d2, t2,             \
                                        final_point);                                          \
    }                                                                                          \
    const curve448_backend_table curve448_backend_##suffix = {                                 \
        fe448_mul_work_##suffix,      x448_ladder_##suffix,                                    \
        ed448_base_mul_##suffix,      ed448_point_decode_##suffix,                             \
        ed448_odd_multiples_##suffix, ed448_to_cached_##suffix,                                \
        ed448_multi_scalar_##suffix,                                                           \
    };
