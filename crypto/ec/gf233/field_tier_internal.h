// The vector GF(2^233) arithmetic of B-233 and K-233 (f = z^233 + z^74 + 1),
// included by each carry-less tier file of both curves, which first defines
//   GF233_FN        the attributes of a helper: internal linkage, inline,
//                   and the tier's TARN_TARGET,
//   GF233_SQR_CLMUL 1: every square by carry-less self-products,
//   GF233_TERNLOG   1: three-input logic in one instruction,
//   GF233_PAIRED    1: 256-bit forms acting on two elements at once.
// No include guard: each tier file includes it once. Everything is in an
// anonymous namespace, so no wide instruction leaks into another tier
// through a shared inline function.
//
// Elements are two 128-bit halves (bits 0-127, 128-255). Products and
// squares are exact polynomial products folded to four words below 2^256
// (lazy form), so every tier yields the same bits; fe_normalize gives the
// canonical element. No branch, index or address depends on an element.
#include "crypto/ec/gf233/gf233.h"

#include <immintrin.h>
#include <string.h>

// The vector types used as template arguments below lose their may_alias
// attribute, which none of them needs: they are only passed by value. This
// holds for the rest of the including tier file.
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace {

// An element as two halves (bits 0-127, 128-255). With V = __m256i it is the
// paired form: lane 0 holds the halves of one element, lane 1 of another,
// and every step below acts on each lane alone.
template <class V>
struct fe_t {
    V lo, hi;
};
using fe = fe_t<__m128i>;

// An unreduced product: words 0-1, 2-3, 4-5, 6-7.
template <class V>
struct wide_t {
    V w01, w23, w45, w67;
};

// The lane-wise primitives, for one and for two elements.
GF233_FN __m128i x2(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }

GF233_FN __m128i x3(__m128i a, __m128i b, __m128i c)
{
#if GF233_TERNLOG
    return _mm_ternarylogic_epi64(a, b, c, 0x96);
#else
    return _mm_xor_si128(_mm_xor_si128(a, b), c);
#endif
}

// acc ^ (mask & v)
GF233_FN __m128i xor_masked(__m128i acc, __m128i mask, __m128i v)
{
#if GF233_TERNLOG
    return _mm_ternarylogic_epi64(acc, mask, v, 0x78);
#else
    return _mm_xor_si128(acc, _mm_and_si128(mask, v));
#endif
}

// acc | (mask & v)
GF233_FN __m128i or_masked(__m128i acc, __m128i mask, __m128i v)
{
#if GF233_TERNLOG
    return _mm_ternarylogic_epi64(acc, mask, v, 0xF8);
#else
    return _mm_or_si128(acc, _mm_and_si128(mask, v));
#endif
}

template <int n>
GF233_FN __m128i sll64(__m128i v) { return _mm_slli_epi64(v, n); }
template <int n>
GF233_FN __m128i srl64(__m128i v) { return _mm_srli_epi64(v, n); }
GF233_FN __m128i up8(__m128i v) { return _mm_slli_si128(v, 8); }
GF233_FN __m128i down8(__m128i v) { return _mm_srli_si128(v, 8); }
template <int imm>
GF233_FN __m128i clmul(__m128i a, __m128i b) { return _mm_clmulepi64_si128(a, b, imm); }

// Square of one half (per lane) by spreading nibbles through a byte shuffle.
GF233_FN void sqr_half_table(__m128i v, __m128i& lo, __m128i& hi)
{
    const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(gf233_sqr_spread));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i l = _mm_shuffle_epi8(spread, _mm_and_si128(v, nibble));
    const __m128i h = _mm_shuffle_epi8(spread, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    lo = _mm_unpacklo_epi8(l, h);
    hi = _mm_unpackhi_epi8(l, h);
}

#if GF233_PAIRED
GF233_FN __m256i x2(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }

GF233_FN __m256i x3(__m256i a, __m256i b, __m256i c)
{
#if GF233_TERNLOG
    return _mm256_ternarylogic_epi64(a, b, c, 0x96);
#else
    return _mm256_xor_si256(_mm256_xor_si256(a, b), c);
#endif
}

GF233_FN __m256i or_masked(__m256i acc, __m256i mask, __m256i v)
{
#if GF233_TERNLOG
    return _mm256_ternarylogic_epi64(acc, mask, v, 0xF8);
#else
    return _mm256_or_si256(acc, _mm256_and_si256(mask, v));
#endif
}

template <int n>
GF233_FN __m256i sll64(__m256i v) { return _mm256_slli_epi64(v, n); }
template <int n>
GF233_FN __m256i srl64(__m256i v) { return _mm256_srli_epi64(v, n); }
GF233_FN __m256i up8(__m256i v) { return _mm256_bslli_epi128(v, 8); }
GF233_FN __m256i down8(__m256i v) { return _mm256_bsrli_epi128(v, 8); }
template <int imm>
GF233_FN __m256i clmul(__m256i a, __m256i b) { return _mm256_clmulepi64_epi128(a, b, imm); }

GF233_FN void sqr_half_table(__m256i v, __m256i& lo, __m256i& hi)
{
    const __m256i spread = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(gf233_sqr_spread)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i l = _mm256_shuffle_epi8(spread, _mm256_and_si256(v, nibble));
    const __m256i h = _mm256_shuffle_epi8(spread, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    lo = _mm256_unpacklo_epi8(l, h);
    hi = _mm256_unpackhi_epi8(l, h);
}

using fe2 = fe_t<__m256i>;

GF233_FN __m256i join(__m128i a, __m128i b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The pair (a, b): a in lane 0, b in lane 1.
GF233_FN fe2 pair(fe a, fe b) { return {join(a.lo, b.lo), join(a.hi, b.hi)}; }

GF233_FN fe lane(fe2 a, int which)
{
    return which ? fe{_mm256_extracti128_si256(a.lo, 1), _mm256_extracti128_si256(a.hi, 1)}
                 : fe{_mm256_castsi256_si128(a.lo), _mm256_castsi256_si128(a.hi)};
}
#endif

GF233_FN fe fe_load(const uint32_t* p)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))};
}

GF233_FN void fe_store(uint32_t* p, fe a)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), a.hi);
}

GF233_FN fe fe_zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
GF233_FN fe fe_one() { return {_mm_set_epi64x(0, 1), _mm_setzero_si128()}; }
template <class V>
GF233_FN fe_t<V> fe_add(fe_t<V> a, fe_t<V> b) { return {x2(a.lo, b.lo), x2(a.hi, b.hi)}; }
template <class V>
GF233_FN fe_t<V> fe_add3(fe_t<V> a, fe_t<V> b, fe_t<V> c)
{
    return {x3(a.lo, b.lo, c.lo), x3(a.hi, b.hi, c.hi)};
}
GF233_FN fe fe_and(fe a, __m128i m) { return {_mm_and_si128(a.lo, m), _mm_and_si128(a.hi, m)}; }

// a and b exchanged where mask is all ones; no branch.
GF233_FN void fe_cswap(fe& a, fe& b, uint32_t mask)
{
    const __m128i m = _mm_set1_epi32((int)mask);
    const __m128i tl = _mm_and_si128(x2(a.lo, b.lo), m), th = _mm_and_si128(x2(a.hi, b.hi), m);
    a = {x2(a.lo, tl), x2(a.hi, th)};
    b = {x2(b.lo, tl), x2(b.hi, th)};
}

// a where mask is all ones, else b.
GF233_FN fe fe_select(uint32_t mask, fe a, fe b)
{
    const __m128i m = _mm_set1_epi32((int)mask);
    return {x2(b.lo, _mm_and_si128(m, x2(a.lo, b.lo))), x2(b.hi, _mm_and_si128(m, x2(a.hi, b.hi)))};
}

// Fold by x^233 = x^74 + 1, high words first: word k feeds word k-4 (<< 23),
// k-3 (<< 33 and >> 41) and k-2 (>> 31). Words 4-5, which fold again, come
// first, and the byte-shifted term, ready last, is xored last: that keeps
// the dependency chain of a product short.
template <class V>
GF233_FN fe_t<V> fe_fold(wide_t<V> w)
{
    V v = w.w67;
    V t = x2(srl64<41>(v), sll64<33>(v));
    w.w45 = x3(w.w45, srl64<31>(v), down8(t));
    w.w23 = x3(w.w23, sll64<23>(v), up8(t));
    v = w.w45;
    t = x2(srl64<41>(v), sll64<33>(v));
    w.w23 = x3(w.w23, srl64<31>(v), down8(t));
    w.w01 = x3(w.w01, sll64<23>(v), up8(t));
    return {w.w01, w.w23};
}

// Bits 233-255 folded into x^0 and x^74; one pass suffices below 2^256.
GF233_FN fe fe_normalize(fe a)
{
    const __m128i top = _mm_srli_si128(_mm_srli_epi64(a.hi, 41), 8);
    a.lo = x3(a.lo, top, _mm_slli_si128(_mm_slli_epi64(top, 10), 8));
    a.hi = _mm_and_si128(a.hi, _mm_load_si128(reinterpret_cast<const __m128i*>(gf233_high_mask)));
    return a;
}

// 1 when every bit of a is zero (a canonical: when a is the zero element).
GF233_FN uint8_t fe_is_zero(fe a)
{
    const __m128i v = _mm_or_si128(a.lo, a.hi);
    return (uint8_t)_mm_testz_si128(v, v);
}

// 1 when a (lazy form) is congruent to zero, else 0.
GF233_FN uint8_t fe_is_zero_lazy(fe a) { return fe_is_zero(fe_normalize(a)); }

// All ones when a (lazy form) is congruent to zero, else 0.
GF233_FN uint32_t zero_mask(fe a) { return 0u - (uint32_t)fe_is_zero_lazy(a); }

// 256-bit product of two 128-bit halves, schoolbook.
template <class V>
GF233_FN void half_product(V s, V t, V& lo, V& hi)
{
    const V p00 = clmul<0x00>(s, t);
    const V p11 = clmul<0x11>(s, t);
    const V x = x2(clmul<0x01>(s, t), clmul<0x10>(s, t));
    lo = x2(p00, up8(x));
    hi = x2(p11, down8(x));
}

// One Karatsuba level on the halves: 12 carry-less products.
template <class V>
GF233_FN wide_t<V> mul_wide(fe_t<V> a, fe_t<V> b)
{
    const V bm = x2(b.lo, b.hi);
    V l0, l1, h0, h1, m0, m1;
    half_product(a.lo, b.lo, l0, l1);
    half_product(a.hi, b.hi, h0, h1);
    half_product(x2(a.lo, a.hi), bm, m0, m1);
    m0 = x3(m0, l0, h0);
    m1 = x3(m1, l1, h1);
    return {l0, x2(l1, m0), x2(h0, m1), h1};
}

template <class V>
GF233_FN fe_t<V> fe_mul(fe_t<V> a, fe_t<V> b) { return fe_fold(mul_wide(a, b)); }

template <class V>
GF233_FN fe_t<V> fe_sqr_clmul(fe_t<V> a)
{
    wide_t<V> w;
    w.w01 = clmul<0x00>(a.lo, a.lo);
    w.w23 = clmul<0x11>(a.lo, a.lo);
    w.w45 = clmul<0x00>(a.hi, a.hi);
    w.w67 = clmul<0x11>(a.hi, a.hi);
    return fe_fold(w);
}

// The tier's usual square (the two methods give the same words).
template <class V>
GF233_FN fe_t<V> fe_sqr(fe_t<V> a)
{
#if GF233_SQR_CLMUL
    return fe_sqr_clmul(a);
#else
    wide_t<V> w;
    sqr_half_table(a.lo, w.w01, w.w23);
    sqr_half_table(a.hi, w.w45, w.w67);
    return fe_fold(w);
#endif
}

GF233_FN fe fe_sqr_n(fe a, int n)
{
    for (int i = 0; i < n; i++)
        a = fe_sqr(a);
    return a;
}

// A GF(2)-linear map by its table of 233 images (entry i = image of x^i):
// every entry is read and selected by a mask made from its bit. c canonical.
GF233_FN fe fe_map(fe c, const uint32_t* table)
{
    alignas(16) uint32_t w[8];
    fe_store(w, c);
    fe acc = fe_zero();
    for (int word = 0; word < 8; word++) {
        const int top = word == 7 ? 8 : 31;
        __m128i v = _mm_set1_epi32((int)w[word]);
        v = _mm_slli_epi32(v, 31 - top);
        for (int bit = top; bit >= 0; bit--) {
            const __m128i mask = _mm_srai_epi32(v, 31);
            v = _mm_slli_epi32(v, 1);
            const uint32_t* e = table + 8 * (32 * word + bit);
            acc.lo = xor_masked(acc.lo, mask, _mm_load_si128(reinterpret_cast<const __m128i*>(e)));
            acc.hi =
                xor_masked(acc.hi, mask, _mm_load_si128(reinterpret_cast<const __m128i*>(e + 4)));
        }
    }
    return acc;
}

// The half-trace of a canonical element.
GF233_FN fe fe_halftrace(fe c) { return fe_map(c, gf233_halftrace_table); }

// Trace of a canonical element: bit 0 xor bit 159.
GF233_FN uint32_t fe_trace(fe c)
{
    return ((uint32_t)_mm_cvtsi128_si32(c.lo) ^ ((uint32_t)_mm_cvtsi128_si32(c.hi) >> 31)) & 1;
}

// a^(2^233 - 2) by a fixed Itoh-Tsujii chain, b_k = a^(2^k - 1); the runs of
// 58 and 116 squarings are linear maps by table. 0 gives 0; lazy result.
GF233_FN fe fe_inv(fe a)
{
    const fe b2 = fe_mul(fe_sqr(a), a);
    const fe b3 = fe_mul(fe_sqr(b2), a);
    const fe b6 = fe_mul(fe_sqr_n(b3, 3), b3);
    const fe b7 = fe_mul(fe_sqr(b6), a);
    const fe b14 = fe_mul(fe_sqr_n(b7, 7), b7);
    const fe b28 = fe_mul(fe_sqr_n(b14, 14), b14);
    const fe b29 = fe_mul(fe_sqr(b28), a);
    const fe b58 = fe_mul(fe_sqr_n(b29, 29), b29);
    const fe b116 = fe_mul(fe_map(fe_normalize(b58), gf233_sqr58_table), b58);
    const fe b232 = fe_mul(fe_map(fe_normalize(b116), gf233_sqr116_table), b116);
    return fe_sqr(b232);
}

}  // namespace
