// The carry-less K-233 code, included once by each tier's file, which first
// defines K233_ISA (the target string), K233_SUFFIX (the name suffix) and
// the field flags GF233_SQR_CLMUL, GF233_TERNLOG and GF233_PAIRED (see
// crypto/ec/gf233/field_tier_internal.h). Everything here is static to the including
// file, so no wide instruction leaks into another tier through a shared
// inline function.
//
// Elements are normalised only where a value is stored, compared or mapped
// by a table. No branch, index or address depends on an element's value
// except where a routine says its input is public.
#include "crypto/ec/binary/internal.h"
#include "crypto/ec/k233/internal.h"
#include "crypto/mp/mp.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/cpu.h"

#define K233_CAT2(a, b) a##_##b
#define K233_CAT(a, b) K233_CAT2(a, b)
#define K233_NAME(base) K233_CAT(base, K233_SUFFIX)
#define K233_FN static inline TARN_TARGET(K233_ISA)
#define K233_API TARN_TARGET(K233_ISA)
#define GF233_FN K233_FN
// Short inner loops over accumulators unrolled, so the accumulators stay in
// registers instead of going through memory on every step.
#define K233_UNROLL _Pragma("GCC unroll 8")

#include "crypto/ec/gf233/field_tier_internal.h"

namespace {

// All-ones lanes when v == w (32-bit lanes).
K233_FN __m128i mask_eq(uint32_t v, uint32_t w)
{
    return _mm_cmpeq_epi32(_mm_set1_epi32((int)v), _mm_set1_epi32((int)w));
}

// ---------------------------------------------------------------------------
// Points in (Z, W, X, T): x = X/Z, y = W/Z^2 + x^2 + x, T = X*Z. Negation
// adds T to W; Z = 0 is the point at infinity.
// ---------------------------------------------------------------------------

struct wpoint {
    fe z, w, x, t;
};

// Unified addition of two points of odd order (no exceptional case there).
// Returns Z3, W3, X3; T3 is left to the caller. P is wpoint or, in the
// paired form, two points at once.
template <class P>
K233_FN P wpoint_add(const P& p, const P& q)
{
    const auto a = fe_mul(p.w, q.w);
    const auto b = fe_mul(fe_add(p.w, p.t), fe_add(q.w, q.t));
    const auto u2 = fe_sqr(fe_mul(p.x, q.x));
    const auto v2 = fe_sqr(fe_mul(p.z, q.z));
    P r{};
    r.z = fe_add(a, b);
    r.x = fe_add(u2, v2);
    r.w = fe_add(fe_mul(a, u2), fe_mul(b, v2));
    return r;
}

K233_FN wpoint wpoint_neg(wpoint p)
{
    p.w = fe_add(p.w, p.t);
    return p;
}

// Frobenius map of a table entry (all four coordinates).
K233_FN wpoint wpoint_frob(const wpoint& p)
{
    return {fe_sqr(p.z), fe_sqr(p.w), fe_sqr(p.x), fe_sqr(p.t)};
}

template <class P>
K233_FN P with_t(P p)
{
    p.t = fe_mul(p.x, p.z);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field probes for the tests
// ---------------------------------------------------------------------------

namespace {
K233_FN void probe_mul(uint32_t* r, const uint32_t* a, const uint32_t* b) noexcept
{
    fe_store(r, fe_normalize(fe_mul(fe_load(a), fe_load(b))));
}
K233_FN void probe_sqr(uint32_t* r, const uint32_t* a) noexcept
{
    fe_store(r, fe_normalize(fe_sqr(fe_load(a))));
}
K233_FN void probe_sqr_clmul(uint32_t* r, const uint32_t* a) noexcept
{
    fe_store(r, fe_normalize(fe_sqr_clmul(fe_load(a))));
}
K233_FN void probe_normalize(uint32_t* r, const uint32_t* a) noexcept
{
    fe_store(r, fe_normalize(fe_load(a)));
}
K233_FN void probe_halftrace(uint32_t* r, const uint32_t* a) noexcept
{
    fe_store(r, fe_halftrace(fe_load(a)));
}
}  // namespace

const k233_field_probe K233_NAME(k233_field_probe) = {probe_mul, probe_sqr, probe_sqr_clmul,
                                                      probe_normalize, probe_halftrace};

// ---------------------------------------------------------------------------
// Point tests, decompression, conversion, inversion
// ---------------------------------------------------------------------------

K233_API void K233_NAME(k233_inv)(uint32_t* out, const uint32_t* a) noexcept
{
    fe_store(out, fe_inv(fe_load(a)));
}

K233_API bool K233_NAME(k233_curve_equation)(const uint32_t* p) noexcept
{
    const fe x = fe_load(p), y = fe_load(p + 8);
    const fe t = fe_mul(fe_sqr(x), x);
    const fe u = fe_mul(y, fe_add(x, y));
    return fe_is_zero(fe_add(fe_normalize(fe_add(t, u)), fe_one()));
}

K233_API bool K233_NAME(k233_point_on_curve)(const uint32_t* p) noexcept
{
    if (mp_bit_length(p, 8) > 233 || mp_bit_length(p + 8, 8) > 233)
        return 0;
    return K233_NAME(k233_curve_equation)(p);
}

// x is public: the branches follow x and whether it has a point.
K233_API bool K233_NAME(k233_point_decompress)(uint32_t* out, const uint32_t* xw,
                                                  uint8_t bit) noexcept
{
    const uint32_t bits = mp_bit_length(xw, 8);
    if (bits > 233)
        return 0;
    if (bits == 0) {
        // y = sqrt(b) = b^(2^232), which is 1.
        memset(out, 0, 32);
        fe_store(out + 8, fe_normalize(fe_sqr_n(fe_one(), 232)));
        return bit == 0;
    }
    const fe x = fe_load(xw);
    const fe w = fe_inv(x);
    const fe c = fe_normalize(fe_add(x, fe_sqr(w)));
    fe z = fe_halftrace(c);
    if (!fe_is_zero_lazy(fe_add3(fe_sqr(z), z, c)))
        return 0;
    const uint32_t flip = (uint32_t)(_mm_cvtsi128_si32(z.lo) ^ bit) & 1;
    z.lo = x2(z.lo, _mm_set_epi64x(0, flip));
    const fe y = fe_normalize(fe_mul(x, z));
    memmove(out, xw, 32);
    fe_store(out + 8, y);
    return 1;
}

// Tr(x) = 0 puts P in 2E; the half h gives the halves' x trace Tr(y + xh),
// which is 0 exactly when P is in 4E.
K233_API bool K233_NAME(k233_point_check_subgroup)(const uint32_t* p) noexcept
{
    const fe x = fe_load(p), y = fe_load(p + 8);
    const fe c = fe_normalize(x);
    if (fe_trace(c))
        return 0;
    const fe h = fe_halftrace(c);
    return (bool)(fe_trace(fe_normalize(fe_add(fe_mul(x, h), y))) ^ 1);
}

K233_API bool K233_NAME(k233_point_to_affine)(uint32_t* out, const uint32_t* p,
                                                 uint32_t*) noexcept
{
    const fe z = fe_load(p + 16);
    const fe i = fe_inv(z);
    fe_store(out, fe_normalize(fe_mul(fe_load(p), i)));
    fe_store(out + 8, fe_normalize(fe_mul(fe_load(p + 8), fe_sqr(i))));
    return (bool)(fe_is_zero_lazy(z) ^ 1);
}

K233_API bool K233_NAME(k233_point_check_x)(const uint32_t* p, const uint32_t* r) noexcept
{
    const fe z = fe_load(p + 16);
    if (fe_is_zero_lazy(z))
        return 0;
    return fe_is_zero_lazy(fe_add(fe_mul(fe_load(r), z), fe_load(p)));
}

// ---------------------------------------------------------------------------
// Montgomery ladder: x-only over the given number of scalar bits, then the
// projective point recovered without inversion. Constant time for a given
// bit count.
// ---------------------------------------------------------------------------

K233_API uint32_t K233_NAME(k233_mul_ladder)(uint32_t* out, const uint32_t* k, uint32_t bits,
                                             const uint32_t* p, const uint32_t* blind) noexcept
{
    const fe x = fe_load(p), y = fe_load(p + 8);
    fe x1 = fe_one(), z1 = fe_zero(), x2v = x, z2 = fe_one();
    if (blind) {
        z2 = fe_load(blind);
        x2v = fe_mul(x, z2);
    }
    uint32_t pending = 0;
    for (uint32_t i = bits; i-- > 0;) {
        const uint32_t d = i < 256 ? (k[i / 32] >> (i % 32)) & 1 : 0;
        const uint32_t swap = 0u - d;
        fe_cswap(x1, x2v, swap ^ pending);
        fe_cswap(z1, z2, swap ^ pending);
        pending = swap;
        const fe a = fe_mul(x1, z2), b = fe_mul(x2v, z1);
        const fe ab2 = fe_sqr_clmul(fe_add(a, b));
        x2v = fe_add(fe_mul(x, ab2), fe_mul(a, b));
        z2 = ab2;
        const fe xz = fe_mul(x1, z1);
        x1 = fe_sqr(fe_sqr(fe_add(x1, z1)));
        z1 = fe_sqr(xz);
    }
    fe_cswap(x1, x2v, pending);
    fe_cswap(z1, z2, pending);

    // Recovery of y (Lopez-Dahab), scaled by Z^2.
    const fe t1 = fe_mul(x, z2), t2 = fe_mul(z1, z2);
    const fe z = fe_mul(x, t2), xo = fe_mul(x1, t1);
    const fe a = fe_add(x1, fe_mul(x, z1)), b = fe_add(x2v, t1);
    const fe t5 = fe_add(fe_mul(a, b), fe_mul(fe_add(fe_sqr(x), y), t2));
    const fe yo = fe_add(fe_mul(fe_mul(a, t1), t5), fe_mul(y, fe_sqr(z)));

    const uint32_t zx = zero_mask(x), zz2 = zero_mask(z2), zz1 = zero_mask(z1);
    // x = 0: (0, y, 1), or Z = 0 at infinity; [k + 1]P infinite: -P.
    const fe x_out = fe_select(zx, fe_zero(), fe_select(zz2, x, xo));
    const fe y_out = fe_select(zx, y, fe_select(zz2, fe_add(x, y), yo));
    const fe z_out = fe_select(zx, fe_select(zz1, fe_zero(), fe_one()), fe_select(zz2, fe_one(), z));
    fe_store(out, fe_normalize(x_out));
    fe_store(out + 8, fe_normalize(y_out));
    fe_store(out + 16, fe_normalize(z_out));
    mem_wipe(&x1, sizeof x1);
    mem_wipe(&z1, sizeof z1);
    mem_wipe(&x2v, sizeof x2v);
    mem_wipe(&z2, sizeof z2);
    return zz1;
}

// ---------------------------------------------------------------------------
// Lambda-projective addition (X, L, Z): x = X/Z, lambda = L/Z = x + y/x.
// Branches on the points: callers pass public points or points distinct by
// construction.
// ---------------------------------------------------------------------------

namespace {

// Doubling for a = 0: four products, four squares.
K233_FN void lpoint_dbl(fe& x, fe& l, fe& z)
{
    const fe u = fe_mul(l, z);
    const fe t = fe_add(fe_sqr(l), u);
    const fe x3 = fe_sqr(t);
    const fe z3 = fe_mul(t, fe_sqr(z));
    l = fe_add(fe_add3(fe_sqr(fe_mul(x, z)), x3, fe_mul(t, u)), z3);
    x = x3;
    z = z3;
}

}  // namespace

K233_API void K233_NAME(k233_point_add)(uint32_t* x1, uint32_t* l1, uint32_t* z1,
                                        const uint32_t* x2, const uint32_t* l2,
                                        const uint32_t* z2) noexcept
{
    fe px = fe_load(x1), pl = fe_load(l1), pz = fe_load(z1);
    const fe qx = fe_load(x2), ql = fe_load(l2), qz = fe_load(z2);
    const fe a = fe_mul(px, qz), b = fe_mul(qx, pz);
    const fe e = fe_mul(pl, qz), f = fe_mul(ql, pz);
    if (fe_is_zero_lazy(fe_add(a, b))) {
        if (fe_is_zero_lazy(fe_add(e, f))) {
            lpoint_dbl(px, pl, pz);
        } else {
            px = pl = pz = fe_zero();
        }
    } else {
        const fe sum = fe_add(e, f);
        const fe r = fe_sqr(fe_add(a, b));
        const fe k = fe_mul(fe_mul(sum, r), qz);
        const fe x3 = fe_mul(fe_sqr(sum), fe_mul(a, b));
        pl = fe_add(fe_sqr(fe_add(fe_mul(sum, b), r)), fe_mul(k, fe_add(pl, pz)));
        px = x3;
        pz = fe_mul(k, pz);
    }
    fe_store(x1, px);
    fe_store(l1, pl);
    fe_store(z1, pz);
}

// ---------------------------------------------------------------------------
// Subgroup-point multiplication: 48 packed tau-adic digits over a table of
// alpha(u) P, u = 0..21; five Frobenius maps and one addition per digit.
// ---------------------------------------------------------------------------

namespace {

constexpr int K233_SUBGROUP_ENTRIES = 22;

K233_FN void subgroup_table(wpoint* tab, const uint32_t* p)
{
    const fe x = fe_load(p), y = fe_load(p + 8);
    tab[0] = {fe_zero(), fe_one(), fe_one(), fe_zero()};
    tab[1] = {fe_one(), fe_add3(fe_sqr(x), x, y), x, x};
    for (int u = 2; u <= 16; u *= 2)
        tab[u] = wpoint_frob(tab[u / 2]);
    for (int c = 4; c <= 16; c *= 2) {
        tab[c + 1] = with_t(wpoint_add(tab[c], tab[1]));
        tab[c - 1] = with_t(wpoint_add(tab[c], wpoint_neg(tab[1])));
    }
    for (int j = 3; j <= 5; j += 2) {
        tab[16 + j] = with_t(wpoint_add(tab[16], tab[j]));
        tab[16 - j] = with_t(wpoint_add(tab[16], wpoint_neg(tab[j])));
    }
    for (int u : {6, 10, 12, 14, 18, 20})
        tab[u] = wpoint_frob(tab[u / 2]);
}

// sign(d) alpha(|d|) P, reading every entry.
K233_FN wpoint subgroup_select(const wpoint* tab, int8_t d)
{
    const uint32_t s = (uint32_t)((int32_t)d >> 31);
    const uint32_t m = ((uint32_t)(int32_t)d ^ s) - s;
    const __m128i* src = reinterpret_cast<const __m128i*>(tab);
    __m128i acc[8];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    for (uint32_t e = 0; e < K233_SUBGROUP_ENTRIES; e++) {
        const __m128i mask = mask_eq(e, m);
        K233_UNROLL
        for (int i = 0; i < 8; i++)
            acc[i] = or_masked(acc[i], mask, _mm_load_si128(src + 8 * e + i));
    }
    wpoint r = {{acc[0], acc[1]}, {acc[2], acc[3]}, {acc[4], acc[5]}, {acc[6], acc[7]}};
    r.w = fe_add(r.w, fe_and(r.t, _mm_set1_epi32((int)s)));
    return r;
}

K233_FN void frob5(wpoint& r)
{
    for (int i = 0; i < 5; i++) {
        r.z = fe_sqr(r.z);
        r.w = fe_sqr_clmul(r.w);
        r.x = fe_sqr(r.x);
    }
}

K233_FN void store_pair(uint8_t* block, fe a, fe b)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), a.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16), b.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 32), a.hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 48), b.hi);
}

#if GF233_PAIRED
struct wpoint2 {
    fe2 z, w, x, t;
};

// Lane 0 selects sign(dl) alpha(|dl|) P, lane 1 sign(dh) alpha(|dh|) P, in
// one pass that reads every entry.
K233_FN wpoint2 subgroup_select2(const wpoint* tab, int8_t dl, int8_t dh)
{
    const int32_t sl = (int32_t)dl >> 31, sh = (int32_t)dh >> 31;
    const int32_t ml = ((int32_t)dl ^ sl) - sl, mh = ((int32_t)dh ^ sh) - sh;
    const __m256i m = _mm256_setr_epi32(ml, ml, ml, ml, mh, mh, mh, mh);
    const __m256i sign = _mm256_setr_epi32(sl, sl, sl, sl, sh, sh, sh, sh);
    const __m128i* src = reinterpret_cast<const __m128i*>(tab);
    __m256i acc[8];
    for (__m256i& a : acc)
        a = _mm256_setzero_si256();
    for (int32_t e = 0; e < K233_SUBGROUP_ENTRIES; e++) {
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_set1_epi32(e), m);
        K233_UNROLL
        for (int i = 0; i < 8; i++)
            acc[i] = or_masked(acc[i], mask,
                               _mm256_broadcastsi128_si256(_mm_load_si128(src + 8 * e + i)));
    }
    wpoint2 r = {{acc[0], acc[1]}, {acc[2], acc[3]}, {acc[4], acc[5]}, {acc[6], acc[7]}};
    r.w = fe_add(r.w, fe2{_mm256_and_si256(r.t.lo, sign), _mm256_and_si256(r.t.hi, sign)});
    return r;
}

// c^(2^120): 116 squarings by table, then four more.
K233_FN fe frob120(fe c)
{
    return fe_sqr_n(fe_map(fe_normalize(c), gf233_sqr116_table), 4);
}
#endif

K233_FN fe load_half(const uint8_t* block, int which)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * which)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32 + 16 * which))};
}

}  // namespace

K233_API void K233_NAME(k233_mul_subgroup)(uint8_t zw[64], uint8_t xt[64], const uint32_t* k,
                                           const uint32_t* p, const uint32_t* blind,
                                           uint32_t* scratch) noexcept
{
    int8_t* digits = reinterpret_cast<int8_t*>(scratch);
    k233_scalar_partial_reduce(scratch + 15, scratch + 19, k);
    k233_tau_recode_subgroup(digits, scratch + 15, scratch + 19);

    alignas(16) wpoint tab[K233_SUBGROUP_ENTRIES];
    subgroup_table(tab, p);
#if GF233_PAIRED
    // Two accumulators side by side: digits 0-23 in lane 0, 24-47 in lane 1;
    // the high one is moved up by tau^120 at the end.
    wpoint2 acc = subgroup_select2(tab, digits[23], digits[47]);
    if (blind) {
        const fe b = fe_load(blind);
        const fe2 bb = pair(b, b);
        acc.z = fe_mul(acc.z, bb);
        acc.x = fe_mul(acc.x, bb);
        acc.w = fe_mul(acc.w, fe_sqr(bb));
    }
    for (int i = 22; i >= 0; i--) {
        for (int j = 0; j < 5; j++) {
            acc.z = fe_sqr(acc.z);
            acc.w = fe_sqr(acc.w);
            acc.x = fe_sqr(acc.x);
        }
        acc = wpoint_add(with_t(acc), subgroup_select2(tab, digits[i], digits[i + 24]));
    }
    wpoint high = {frob120(lane(acc.z, 1)), frob120(lane(acc.w, 1)), frob120(lane(acc.x, 1)), {}};
    const wpoint low = with_t(wpoint{lane(acc.z, 0), lane(acc.w, 0), lane(acc.x, 0), {}});
    wpoint r = with_t(wpoint_add(with_t(high), low));
    mem_wipe(&acc, sizeof acc);
    mem_wipe(&high, sizeof high);
#else
    wpoint r = subgroup_select(tab, digits[47]);
    if (blind) {
        const fe b = fe_load(blind);
        r.z = fe_mul(r.z, b);
        r.x = fe_mul(r.x, b);
        r.w = fe_mul(r.w, fe_sqr(b));
    }
    for (int i = 46; i >= 0; i--) {
        frob5(r);
        const wpoint q = subgroup_select(tab, digits[i]);
        r = wpoint_add(with_t(r), q);
    }
    r = with_t(r);
#endif
    store_pair(zw, r.z, r.w);
    store_pair(xt, r.x, r.t);
    mem_wipe(scratch, 23 * sizeof(uint32_t));
    mem_wipe(&r, sizeof r);
}

// ---------------------------------------------------------------------------
// Fixed-base multiplication: 39 signed 6-bit windows over the stored table,
// one mixed addition per window, no doubling.
// ---------------------------------------------------------------------------

namespace {

// The seven bits p - 1 .. p + 5 of k (p = 6i; bit -1 is 0) as a signed
// digit: magnitude m in 0..32 and sign s (1 for negative).
K233_FN void fixed_digit(const uint32_t* k, int i, uint32_t& m, uint32_t& s)
{
    const int p = 6 * i;
    uint32_t b;
    if (p == 0) {
        b = (k[0] << 1) & 0x7E;
    } else {
        const int q = (p - 1) / 32, sh = (p - 1) % 32;
        b = k[q] >> sh;
        if (q < 7)
            b |= k[q + 1] << (32 - sh);
        b &= 0x7F;
    }
    s = b >> 6;
    const uint32_t t = b ^ ((0u - s) & 127);
    m = (t >> 1) + (t & 1);
}

// (X, W, Z, T) += (1, We, Ze, Ze): the unified addition with the entry's X
// equal to 1; six products and two squares.
K233_FN void fixed_madd(fe& x, fe& w, fe& z, fe& t, fe ze, fe we)
{
#if GF233_PAIRED
    // The same products two at a time: (A, V), (X^2, V^2), (A X^2, B V^2).
    const fe2 av = fe_mul(pair(w, z), pair(we, ze));
    const fe b = fe_mul(fe_add(w, t), fe_add(we, ze));
    const fe a = lane(av, 0);
    const fe2 sq = fe_sqr(pair(x, lane(av, 1)));
    const fe2 prod = fe_mul(pair(a, b), sq);
    x = fe_add(lane(sq, 0), lane(sq, 1));
    z = fe_add(a, b);
    w = fe_add(lane(prod, 0), lane(prod, 1));
    t = fe_mul(x, z);
#else
    const fe a = fe_mul(w, we);
    const fe b = fe_mul(fe_add(w, t), fe_add(we, ze));
    const fe v2 = fe_sqr(fe_mul(z, ze));
    const fe xx = fe_sqr(x);
    x = fe_add(xx, v2);
    z = fe_add(a, b);
    w = fe_add(fe_mul(a, xx), fe_mul(b, v2));
    t = fe_mul(x, z);
#endif
}

// Entry m - 1 of block i as (Z_E, W_E), every entry of the block read and
// selected by masks; (0, 0) for m = 0.
K233_FN void fixed_lookup(fe& ze, fe& we, int i, uint32_t m)
{
#if GF233_PAIRED
    // One 32-byte load per coordinate.
    const __m256i* blk = reinterpret_cast<const __m256i*>(k233_fixed_base_table + 512 * i);
    const __m256i want = _mm256_set1_epi32((int)(m - 1));
    __m256i ez = _mm256_setzero_si256(), ew = _mm256_setzero_si256();
    for (int32_t c = 0; c < 32; c++) {
        const __m256i mask = _mm256_cmpeq_epi32(_mm256_set1_epi32(c), want);
        ez = or_masked(ez, mask, _mm256_load_si256(blk + 2 * c));
        ew = or_masked(ew, mask, _mm256_load_si256(blk + 2 * c + 1));
    }
    ze = {_mm256_castsi256_si128(ez), _mm256_extracti128_si256(ez, 1)};
    we = {_mm256_castsi256_si128(ew), _mm256_extracti128_si256(ew, 1)};
#else
    const __m128i* blk = reinterpret_cast<const __m128i*>(k233_fixed_base_table + 512 * i);
    __m128i e[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
    for (uint32_t c = 0; c < 32; c++) {
        const __m128i mask = mask_eq(c, m - 1);
        K233_UNROLL
        for (int j = 0; j < 4; j++)
            e[j] = or_masked(e[j], mask, _mm_load_si128(blk + 4 * c + j));
    }
    ze = {e[0], e[1]};
    we = {e[2], e[3]};
#endif
}

}  // namespace

K233_API void K233_NAME(k233_mul_fixed)(uint32_t* out, const uint32_t* k, uint32_t*) noexcept
{
    fe x = fe_one(), w = fe_one(), z = fe_zero(), t = fe_zero();
    for (int i = 38; i >= 0; i--) {
        uint32_t m, s;
        fixed_digit(k, i, m, s);
        // Every entry of the block is read; the digit selects by masks.
        fe ze, we;
        fixed_lookup(ze, we, i, m);
        we = fe_add(we, fe_and(ze, _mm_set1_epi32(-(int)s)));
        const __m128i zero_digit = mask_eq(m, 0);
        we.lo = or_masked(_mm_andnot_si128(zero_digit, we.lo), zero_digit, _mm_set_epi64x(0, 1));
        we.hi = _mm_andnot_si128(zero_digit, we.hi);
        fixed_madd(x, w, z, t, ze, we);
    }
    fe_store(out, fe_normalize(x));
    fe_store(out + 8, fe_normalize(fe_add3(w, fe_sqr(x), t)));
    fe_store(out + 16, fe_normalize(z));
    mem_wipe(&x, sizeof x);
    mem_wipe(&w, sizeof w);
    mem_wipe(&z, sizeof z);
    mem_wipe(&t, sizeof t);
}

// ---------------------------------------------------------------------------
// Any-point multiplication, for the points outside the prime-order subgroup
// whose x is neither 0 nor 1: a regular tau-adic window of 60 odd digits
// (width 4) over alpha(u) P, u = 1, 3, ..., 15, in lambda-affine form. Every
// digit costs tau^4 and one addition, whatever the scalar.
// ---------------------------------------------------------------------------

namespace {

// (X, L, Z): x = X/Z, lambda = L/Z = x + y/x; Z = 0 at infinity.
struct lpoint {
    fe x, l, z;
};

// A table entry (x, lambda), canonical.
struct laffine {
    fe x, l;
};

K233_FN lpoint lpoint_neg(lpoint p)
{
    p.l = fe_add(p.l, p.z);
    return p;
}

K233_FN lpoint lpoint_frob(const lpoint& p) { return {fe_sqr(p.x), fe_sqr(p.l), fe_sqr(p.z)}; }

// p += q by the tier's addition; the table build adds only distinct,
// non-opposite points.
K233_FN void lpoint_add_to(lpoint& p, const lpoint& q)
{
    alignas(16) uint32_t w[6][8];
    fe_store(w[0], p.x);
    fe_store(w[1], p.l);
    fe_store(w[2], p.z);
    fe_store(w[3], q.x);
    fe_store(w[4], q.l);
    fe_store(w[5], q.z);
    K233_NAME(k233_point_add)(w[0], w[1], w[2], w[3], w[4], w[5]);
    p = {fe_load(w[0]), fe_load(w[1]), fe_load(w[2])};
}

// Entry i = alpha(2i + 1) P, through one inversion of the product of the Zs.
K233_FN void any_table(laffine* tab, const uint32_t* p)
{
    const fe x = fe_load(p), y = fe_load(p + 8);
    const fe xx = fe_sqr(x);
    lpoint t[4];
    t[1] = {xx, fe_add(y, xx), x};  // Z = x: needs x != 0
    t[2] = t[1];
    lpoint_dbl(t[2].x, t[2].l, t[2].z);
    t[3] = t[2];
    lpoint_add_to(t[3], t[1]);
    lpoint e[8];
    e[0] = t[1];
    for (int i = 1; i < 8; i++) {
        // alpha(u) = a + b tau for u = 2i + 1, the recoding's representatives.
        const int32_t* alpha = ec2m_tau_residues[ec2m_tau_block(-1)][i];
        const int a = alpha[0], b = alpha[1];
        e[i] = a < 0 ? lpoint_neg(t[-a]) : t[a];
        if (b != 0) {
            const lpoint q = lpoint_frob(t[b < 0 ? -b : b]);
            lpoint_add_to(e[i], b < 0 ? lpoint_neg(q) : q);
        }
    }
    fe c[8];
    c[0] = e[0].z;
    for (int i = 1; i < 8; i++)
        c[i] = fe_mul(c[i - 1], e[i].z);
    fe v = fe_inv(c[7]);
    for (int i = 7; i > 0; i--) {
        const fe zi = fe_mul(v, c[i - 1]);
        v = fe_mul(v, e[i].z);
        tab[i] = {fe_normalize(fe_mul(e[i].x, zi)), fe_normalize(fe_mul(e[i].l, zi))};
    }
    tab[0] = {fe_normalize(fe_mul(e[0].x, v)), fe_normalize(fe_mul(e[0].l, v))};
}

// sign(d) alpha(|d|) P for an odd digit, reading every entry; the sign flips
// bit 0 of lambda.
K233_FN laffine any_select(const laffine* tab, int8_t d)
{
    const uint32_t s = (uint32_t)((int32_t)d >> 31);
    const uint32_t j = (((uint32_t)(int32_t)d ^ s) - s) >> 1;
    const __m128i* src = reinterpret_cast<const __m128i*>(tab);
    __m128i acc[4];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    for (uint32_t e = 0; e < 8; e++) {
        const __m128i mask = mask_eq(e, j);
        for (int i = 0; i < 4; i++)
            acc[i] = or_masked(acc[i], mask, _mm_load_si128(src + 4 * e + i));
    }
    laffine r = {{acc[0], acc[1]}, {acc[2], acc[3]}};
    r.l.lo = x2(r.l.lo, _mm_cvtsi32_si128((int)(s & 1)));
    return r;
}

// p + e for e lambda-affine: nine products, two squares. Exact for a finite
// p other than e and -e (p = -e gives Z = 0); a and s are left for the
// complete form's tests (both zero when p = e).
K233_FN lpoint lpoint_madd(const lpoint& p, const laffine& e, fe& a, fe& s)
{
#if GF233_PAIRED
    // Independent products two at a time; (G + B)^2 as a product, the same
    // words as the square.
    const fe2 le_xe = fe_mul(pair(e.l, e.x), pair(p.z, p.z));
    a = fe_add(p.l, lane(le_xe, 0));
    s = fe_add(p.x, lane(le_xe, 1));
    const fe b = fe_sqr(s);
    const fe2 az_ax = fe_mul(pair(a, a), pair(p.z, p.x));
    const fe2 g_ab = fe_mul(pair(e.x, a), pair(lane(az_ax, 0), b));
    const fe g = lane(g_ab, 0), ab = lane(g_ab, 1), gb = fe_add(g, b);
    const fe2 z_x = fe_mul(pair(ab, lane(az_ax, 1)), pair(p.z, g));
    const fe2 l_parts = fe_mul(pair(ab, gb), pair(fe_add(p.l, p.z), gb));
    return {lane(z_x, 1), fe_add(lane(l_parts, 0), lane(l_parts, 1)), lane(z_x, 0)};
#else
    a = fe_add(p.l, fe_mul(e.l, p.z));
    s = fe_add(p.x, fe_mul(e.x, p.z));
    const fe b = fe_sqr(s);
    const fe ax = fe_mul(a, p.x), az = fe_mul(a, p.z), ab = fe_mul(a, b);
    const fe g = fe_mul(e.x, az);
    return {fe_mul(ax, g), fe_add(fe_sqr(fe_add(g, b)), fe_mul(ab, fe_add(p.l, p.z))),
            fe_mul(ab, p.z)};
#endif
}

// p + e for every p: the doubling when p = e and e itself when p is at
// infinity, chosen by masks from values always computed. A sum equal to
// (0, 1), which has no lambda form, comes out of the formula as (0, L, 0);
// it is kept as infinity and t (all ones or zero) toggled, t counting the
// (0, 1) that the caller adds back at the end (tau fixes (0, 1)).
K233_FN lpoint lpoint_madd_complete(const lpoint& p, const laffine& e, uint32_t& t)
{
    fe a, s;
    const lpoint r = lpoint_madd(p, e, a, s);
    lpoint d = p;
    lpoint_dbl(d.x, d.l, d.z);
    const uint32_t m_dbl = zero_mask(a) & zero_mask(s), m_inf = zero_mask(p.z);
    t ^= zero_mask(r.x) & zero_mask(r.z) & ~m_dbl & ~m_inf;
    return {fe_select(m_inf, e.x, fe_select(m_dbl, d.x, r.x)),
            fe_select(m_inf, e.l, fe_select(m_dbl, d.l, r.l)),
            fe_select(m_inf, fe_one(), fe_select(m_dbl, d.z, r.z))};
}

}  // namespace

K233_API void K233_NAME(k233_mul_any_point)(uint32_t* out, const uint32_t* k, const uint32_t* p,
                                            const uint32_t* blind, uint32_t* scratch) noexcept
{
    // Digits in bytes 0-59, r0 and r1 (nine words each) from byte 60, the
    // reduction's own scratch from byte 132.
    int8_t* digits = reinterpret_cast<int8_t*>(scratch);
    uint32_t* r0 = scratch + 15;
    uint32_t* r1 = scratch + 24;
    k233_scalar_reduce(r0, r1, k, scratch + 33);
    // An even r is made odd; -P is added back at the end.
    const uint32_t even = (r0[0] & 1) ^ 1;
    r0[0] |= 1;
    (void)k233_tau_recode(digits, r0, r1, 59);

    alignas(16) laffine tab[8];
    any_table(tab, p);
    laffine e = any_select(tab, digits[59]);
    lpoint acc = {e.x, e.l, fe_one()};
    if (blind) {
        const fe z = fe_load(blind);
        acc = {fe_mul(e.x, z), fe_mul(e.l, z), z};
    }
    // Only the last sums can be (0, 1): every earlier one is a multiple of
    // norm below 2n, too short.
    uint32_t t2 = 0;
    for (int j = 58; j >= 0; j--) {
        e = any_select(tab, digits[j]);
#if GF233_PAIRED
        fe2 xl = pair(acc.x, acc.l);
        for (int i = 0; i < 4; i++) {
            xl = fe_sqr(xl);
            acc.z = fe_sqr(acc.z);
        }
        acc.x = lane(xl, 0);
        acc.l = lane(xl, 1);
#else
        for (int i = 0; i < 4; i++) {
            acc.x = fe_sqr(acc.x);
            acc.l = fe_sqr_clmul(acc.l);
            acc.z = fe_sqr(acc.z);
        }
#endif
        if (j >= 2) {
            fe a, s;
            acc = lpoint_madd(acc, e, a, s);
        } else {
            acc = lpoint_madd_complete(acc, e, t2);
        }
    }
    laffine neg_p = tab[0];
    neg_p.l.lo = x2(neg_p.l.lo, _mm_cvtsi32_si128(1));
    uint32_t t2f = t2;
    lpoint f = lpoint_madd_complete(acc, neg_p, t2f);
    const uint32_t m = 0u - even;
    acc = {fe_select(m, f.x, acc.x), fe_select(m, f.l, acc.l), fe_select(m, f.z, acc.z)};
    t2 = (t2f & m) | (t2 & ~m);
    // y = x (lambda + x); with (0, 1) added: (1/x, (y + x^2 + x + 1)/x^2),
    // that is (Z^2, Z^2 (X (L + Z) + Z^2), X Z), or (0, 1, 1) at infinity.
    const fe zz = fe_sqr(acc.z);
    const fe y = fe_mul(acc.x, fe_add(acc.l, acc.x));
    const fe y_t2 = fe_mul(zz, fe_add(fe_mul(acc.x, fe_add(acc.l, acc.z)), zz));
    const uint32_t lone = t2 & zero_mask(acc.z);
    fe_store(out, fe_normalize(fe_select(t2, fe_select(lone, fe_zero(), zz), acc.x)));
    fe_store(out + 8, fe_normalize(fe_select(t2, fe_select(lone, fe_one(), y_t2), y)));
    fe_store(out + 16, fe_normalize(
                           fe_select(t2, fe_select(lone, fe_one(), fe_mul(acc.x, acc.z)), acc.z)));
    mem_wipe(scratch, 99 * sizeof(uint32_t));
    mem_wipe(&acc, sizeof acc);
    mem_wipe(&e, sizeof e);
    mem_wipe(&f, sizeof f);
}

// ---------------------------------------------------------------------------
// Variable-base and double-scalar slots: the subgroup path for points of the
// prime-order subgroup, the ladder for the points of order 2 and 4, the
// any-point path for the others.
// ---------------------------------------------------------------------------

K233_API void K233_NAME(k233_mul_var)(uint32_t* out, const uint32_t* k, const uint32_t* p,
                                      const uint32_t* blind, uint32_t* scratch) noexcept
{
    if (K233_NAME(k233_point_check_subgroup)(p)) {
        alignas(16) uint8_t zw[64], xt[64];
        K233_NAME(k233_mul_subgroup)(zw, xt, k, p, blind, scratch);
        const fe x = load_half(xt, 0), t = load_half(xt, 1);
        const fe z = load_half(zw, 0), w = load_half(zw, 1);
        fe_store(out, fe_normalize(x));
        fe_store(out + 8, fe_normalize(fe_add3(w, fe_sqr(x), t)));
        fe_store(out + 16, fe_normalize(z));
        mem_wipe(zw, sizeof zw);
        mem_wipe(xt, sizeof xt);
        return;
    }
    // The points of order 2 and 4 (x is 0 or 1), whose x the Frobenius
    // methods cannot use.
    if (p[0] < 2 && mp_bit_length(p + 1, 7) == 0) {
        (void)K233_NAME(k233_mul_ladder)(out, k, 232, p, blind);
        return;
    }
    K233_NAME(k233_mul_any_point)(out, k, p, blind, scratch);
}

namespace {

// v mod n into r when v is n or more, else a copy.
K233_FN void reduce_order(uint32_t* r, const uint32_t* v)
{
    if (mp_cmp(v, 8, k233_order, 8) >= 0)
        mp_mod(r, v, 8, k233_order, 8);
    else
        memcpy(r, v, 32);
}

// [u2]Q for Q outside the prime-order subgroup, added to R = (Z, W, X, T),
// a multiple of G. u2 of n or more and Q of order 2 or 4 take the ladder over
// all bits of u2. The sum (0, 1) has no lambda form and comes out as 24 zero
// words, like the point at infinity.
K233_FN void muladd_outside(uint32_t* out, const wpoint& r, const uint32_t* u2, const uint32_t* q,
                            uint32_t* scratch)
{
    const fe xx = fe_sqr(r.x);
    const fe x1 = fe_normalize(xx), z1 = fe_normalize(r.t);
    const fe y1 = fe_normalize(fe_mul(xx, fe_add3(r.t, r.w, xx)));
    alignas(16) uint32_t s[24];
    if (mp_cmp(u2, 8, k233_order, 8) >= 0 || (q[0] < 2 && mp_bit_length(q + 1, 7) == 0))
        (void)K233_NAME(k233_mul_ladder)(s, u2, mp_bit_length(u2, 8), q, nullptr);
    else
        K233_NAME(k233_mul_any_point)(s, u2, q, nullptr, scratch);
    const fe x2v = fe_load(s), y2 = fe_load(s + 8), z2 = fe_load(s + 16);
    if (fe_is_zero(z2)) {
        if (fe_is_zero(z1)) {
            memset(out, 0, 24 * sizeof(uint32_t));
        } else {
            fe_store(out, x1);
            fe_store(out + 8, y1);
            fe_store(out + 16, z1);
        }
        return;
    }
    if (fe_is_zero(z1)) {
        memcpy(out, s, sizeof s);
        return;
    }
    if (fe_is_zero(x2v)) {
        // S = (0, 1): affine sum; x1 is not 0, R having odd order.
        const fe i1 = fe_inv(z1), i2 = fe_inv(z2);
        const fe ax = fe_mul(x1, i1), ay = fe_mul(y1, fe_sqr(i1));
        const fe lam = fe_mul(fe_add(ay, fe_mul(y2, fe_sqr(i2))), fe_inv(ax));
        const fe x3 = fe_add3(fe_sqr(lam), lam, ax);
        fe_store(out, fe_normalize(x3));
        fe_store(out + 8, fe_normalize(fe_add3(fe_mul(lam, fe_add(ax, x3)), x3, ay)));
        fe_store(out + 16, fe_one());
        return;
    }
    // Both in lambda form: R = (X^2, W + T, T), S = (X2^2, X2^2 + Y2, X2 Z2).
    alignas(16) uint32_t w[6][8];
    const fe x2sq = fe_sqr(x2v);
    fe_store(w[0], xx);
    fe_store(w[1], fe_add(r.w, r.t));
    fe_store(w[2], r.t);
    fe_store(w[3], x2sq);
    fe_store(w[4], fe_add(x2sq, y2));
    fe_store(w[5], fe_mul(x2v, z2));
    K233_NAME(k233_point_add)(w[0], w[1], w[2], w[3], w[4], w[5]);
    const fe sx = fe_load(w[0]);
    fe_store(out, fe_normalize(sx));
    fe_store(out + 8, fe_normalize(fe_mul(sx, fe_add(fe_load(w[1]), sx))));
    fe_store(out + 16, fe_normalize(fe_load(w[2])));
}

}  // namespace

// Public inputs: the fixed-base part reads entries by index and skips zero
// digits.
K233_API void K233_NAME(k233_muladd)(uint32_t* out, const uint32_t* u1, const uint32_t* u2,
                                     const uint32_t* q) noexcept
{
    uint32_t a[8], b[8], scratch[99];
    reduce_order(a, u1);
    fe x1 = fe_one(), w1 = fe_one(), z1 = fe_zero(), t1 = fe_zero();
    bool started = false;
    for (int i = 38; i >= 0; i--) {
        uint32_t m, s;
        fixed_digit(a, i, m, s);
        if (m == 0)
            continue;
        const uint32_t* e = k233_fixed_base_table + 512 * i + 16 * (m - 1);
        const fe ze = fe_load(e);
        const fe we = s ? fe_add(fe_load(e + 8), ze) : fe_load(e + 8);
        if (!started) {
            z1 = ze;
            w1 = we;
            x1 = fe_one();
            t1 = ze;
            started = true;
        } else {
            fixed_madd(x1, w1, z1, t1, ze, we);
        }
    }
    if (!K233_NAME(k233_point_check_subgroup)(q)) {
        muladd_outside(out, wpoint{z1, w1, x1, t1}, u2, q, scratch);
        return;
    }
    reduce_order(b, u2);
    alignas(16) uint8_t zw[64], xt[64];
    K233_NAME(k233_mul_subgroup)(zw, xt, b, q, nullptr, scratch);
    const fe z2 = load_half(zw, 0), w2 = load_half(zw, 1);
    const fe x2v = load_half(xt, 0), t2 = load_half(xt, 1);
    // The unified addition of both parts and the conversion Y = X^2 + W + T,
    // complete for points of odd order.
    const fe u = fe_mul(x1, x2v);
    const fe xo = fe_sqr(fe_add(u, fe_mul(z1, z2)));
    const fe zo = fe_add3(fe_mul(t1, w2), fe_mul(w1, t2), fe_mul(t1, t2));
    const fe yo = fe_add(fe_mul(xo, fe_add(fe_mul(w1, w2), xo)), fe_mul(fe_sqr(u), zo));
    fe_store(out, fe_normalize(xo));
    fe_store(out + 8, fe_normalize(yo));
    fe_store(out + 16, fe_normalize(zo));
}

