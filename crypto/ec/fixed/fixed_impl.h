// Point arithmetic and scalar multiplication of the specialised prime curves
// (a = -3), as templates over the curve's constants C and its field pair F
// (static mul(r, x, y, ctx) and sqr(r, x, ctx)).
//
// Constant time: the doubling, the mixed addition with its flag clear, [k]G
// and [k]P in k and lambda. The full addition, the mixed addition with its
// flag set and [u1]G + [u2]Q branch on their (public) inputs.
#pragma once

#include "crypto/ec/prime_curve.h"
#include "crypto/mp/mp.h"
#include "crypto/runtime/ct.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

// Curve constants a curve's C adds to those of the field: R^2 mod p, the
// order and the integer 1, W words each.
template <class C>
struct fx {
    static constexpr uint32_t W = C::W;

    // p as 64-bit limbs, for an even W.
    static constexpr uint32_t L = W / 2;
    static constexpr uint64_t p64(uint32_t i) noexcept
    {
        return (uint64_t)C::P[2 * i] | (uint64_t)C::P[2 * i + 1] << 32;
    }

    // Inline modular arithmetic with p built in; r may be x or y. An even W
    // runs on 64-bit limbs (the same words).
    static void add(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        if constexpr (W == 8) {
            static constexpr uint64_t P64[4] = {p64(0), p64(1), p64(2), p64(3)};
            // In assembly: the compiler's form moves the limbs through the
            // stack between the chains. The borrow of sum - p (with the
            // carry as a fifth limb) tells whether p comes off; the masked
            // p goes through r, which x and y are no longer read from.
            __asm__ volatile("movq 0(%[x]), %%r8\n\t"
                             "movq 8(%[x]), %%r9\n\t"
                             "movq 16(%[x]), %%r10\n\t"
                             "movq 24(%[x]), %%r11\n\t"
                             "xorl %%ecx, %%ecx\n\t"
                             "addq 0(%[y]), %%r8\n\t"
                             "adcq 8(%[y]), %%r9\n\t"
                             "adcq 16(%[y]), %%r10\n\t"
                             "adcq 24(%[y]), %%r11\n\t"
                             "adcq $0, %%rcx\n\t"
                             "movq %%r8, %%rax\n\t"
                             "subq 0(%[p]), %%rax\n\t"
                             "movq %%r9, %%rax\n\t"
                             "sbbq 8(%[p]), %%rax\n\t"
                             "movq %%r10, %%rax\n\t"
                             "sbbq 16(%[p]), %%rax\n\t"
                             "movq %%r11, %%rax\n\t"
                             "sbbq 24(%[p]), %%rax\n\t"
                             "sbbq $0, %%rcx\n\t"
                             // rdx: all ones unless the sum is below p.
                             "sbbq %%rdx, %%rdx\n\t"
                             "notq %%rdx\n\t"
                             "movq 0(%[p]), %%rax\n\t"
                             "andq %%rdx, %%rax\n\t"
                             "movq %%rax, 0(%[r])\n\t"
                             "movq 8(%[p]), %%rax\n\t"
                             "andq %%rdx, %%rax\n\t"
                             "movq %%rax, 8(%[r])\n\t"
                             "movq 16(%[p]), %%rax\n\t"
                             "andq %%rdx, %%rax\n\t"
                             "movq %%rax, 16(%[r])\n\t"
                             "movq 24(%[p]), %%rax\n\t"
                             "andq %%rdx, %%rax\n\t"
                             "movq %%rax, 24(%[r])\n\t"
                             "subq 0(%[r]), %%r8\n\t"
                             "sbbq 8(%[r]), %%r9\n\t"
                             "sbbq 16(%[r]), %%r10\n\t"
                             "sbbq 24(%[r]), %%r11\n\t"
                             "movq %%r8, 0(%[r])\n\t"
                             "movq %%r9, 8(%[r])\n\t"
                             "movq %%r10, 16(%[r])\n\t"
                             "movq %%r11, 24(%[r])\n\t"
                             :
                             : [r] "r"(r), [x] "r"(x), [y] "r"(y), [p] "r"(P64)
                             : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
            return;
        }
        if constexpr (W % 2 == 0) {
            unsigned long long a[L], b[L], d[L];
            memcpy(a, x, sizeof a);
            memcpy(b, y, sizeof b);
            unsigned char c = 0, bw = 0;
            for (uint32_t i = 0; i < L; i++)
                c = _addcarry_u64(c, a[i], b[i], &a[i]);
            for (uint32_t i = 0; i < L; i++)
                bw = _subborrow_u64(bw, a[i], p64(i), &d[i]);
            // Keep the sum only when it is below p: no carry and a borrow.
            const uint64_t keep = ct_mask_u64(bw & (c ^ 1));
            for (uint32_t i = 0; i < L; i++)
                a[i] = d[i] ^ (keep & (a[i] ^ d[i]));
            memcpy(r, a, sizeof a);
            return;
        }
        uint32_t c = 0, b = 0;
        for (uint32_t i = 0; i < W; i++) {
            uint64_t s = (uint64_t)x[i] + y[i] + c;
            r[i] = (mp_limb)s;
            c = (uint32_t)(s >> 32);
        }
        for (uint32_t i = 0; i < W; i++)
            b = (uint32_t)(((uint64_t)r[i] - C::P[i] - b) >> 63);
        const mp_limb m = ct_mask_u32(c | (b ^ 1));
        b = 0;
        for (uint32_t i = 0; i < W; i++) {
            uint64_t d = (uint64_t)r[i] - (C::P[i] & m) - b;
            r[i] = (mp_limb)d;
            b = (uint32_t)(d >> 63);
        }
    }
    static void sub(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        if constexpr (W == 8) {
            static constexpr uint64_t P64[4] = {p64(0), p64(1), p64(2), p64(3)};
            // x - y, then p added under the borrow's mask (precomputed, as
            // AND would break the carry chain).
            __asm__ volatile("movq 0(%[x]), %%r8\n\t"
                             "movq 8(%[x]), %%r9\n\t"
                             "movq 16(%[x]), %%r10\n\t"
                             "movq 24(%[x]), %%r11\n\t"
                             "subq 0(%[y]), %%r8\n\t"
                             "sbbq 8(%[y]), %%r9\n\t"
                             "sbbq 16(%[y]), %%r10\n\t"
                             "sbbq 24(%[y]), %%r11\n\t"
                             "sbbq %%rdx, %%rdx\n\t"
                             "movq 0(%[p]), %%rax\n\t"
                             "andq %%rdx, %%rax\n\t"
                             "movq 8(%[p]), %%rcx\n\t"
                             "andq %%rdx, %%rcx\n\t"
                             "movq 16(%[p]), %%rsi\n\t"
                             "andq %%rdx, %%rsi\n\t"
                             "andq 24(%[p]), %%rdx\n\t"
                             "addq %%rax, %%r8\n\t"
                             "adcq %%rcx, %%r9\n\t"
                             "adcq %%rsi, %%r10\n\t"
                             "adcq %%rdx, %%r11\n\t"
                             "movq %%r8, 0(%[r])\n\t"
                             "movq %%r9, 8(%[r])\n\t"
                             "movq %%r10, 16(%[r])\n\t"
                             "movq %%r11, 24(%[r])\n\t"
                             :
                             : [r] "r"(r), [x] "r"(x), [y] "r"(y), [p] "r"(P64)
                             : "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "cc", "memory");
            return;
        }
        if constexpr (W % 2 == 0) {
            unsigned long long a[L], b[L];
            memcpy(a, x, sizeof a);
            memcpy(b, y, sizeof b);
            unsigned char bw = 0, c = 0;
            for (uint32_t i = 0; i < L; i++)
                bw = _subborrow_u64(bw, a[i], b[i], &a[i]);
            const uint64_t m = ct_mask_u64(bw);
            for (uint32_t i = 0; i < L; i++)
                c = _addcarry_u64(c, a[i], p64(i) & m, &a[i]);
            memcpy(r, a, sizeof a);
            return;
        }
        uint32_t b = 0;
        for (uint32_t i = 0; i < W; i++) {
            uint64_t d = (uint64_t)x[i] - y[i] - b;
            r[i] = (mp_limb)d;
            b = (uint32_t)(d >> 63);
        }
        const mp_limb m = ct_mask_u32(b);
        uint32_t c = 0;
        for (uint32_t i = 0; i < W; i++) {
            uint64_t s = (uint64_t)r[i] + (C::P[i] & m) + c;
            r[i] = (mp_limb)s;
            c = (uint32_t)(s >> 32);
        }
    }
    static void dbl(mp_limb* r, const mp_limb* x) noexcept { add(r, x, x); }

    // All ones when the W words are zero; public callers may branch on it.
    static mp_limb zero_mask(const mp_limb* x) noexcept
    {
        mp_limb acc = 0;
        for (uint32_t i = 0; i < W; i++)
            acc |= x[i];
        return ct_mask_zero_u32(acc);
    }
    static bool is_zero(const mp_limb* x) noexcept
    {
        mp_limb acc = 0;
        for (uint32_t i = 0; i < W; i++)
            acc |= x[i];
        return acc == 0;
    }
    static void copy(mp_limb* r, const mp_limb* x, uint32_t words) noexcept
    {
        memmove(r, x, words * sizeof(mp_limb));
    }
    // r = m ? x : r over `words` words.
    static void cmov(mp_limb* r, const mp_limb* x, mp_limb m, uint32_t words) noexcept
    {
        for (uint32_t i = 0; i < words; i++)
            r[i] ^= m & (r[i] ^ x[i]);
    }
    // y = p - y where m is all ones (y below p, so no reduction).
    static void cneg(mp_limb* y, mp_limb m) noexcept
    {
        mp_limb d[W];
        uint32_t b = 0;
        for (uint32_t i = 0; i < W; i++) {
            uint64_t v = (uint64_t)C::P[i] - y[i] - b;
            d[i] = (mp_limb)v;
            b = (uint32_t)(v >> 63);
        }
        cmov(y, d, m, W);
    }
};

template <class C, class F>
struct fx_points {
    static constexpr uint32_t W = C::W;
    using A = fx<C>;

    // dbl-2001-b for a = -3; out may be P. Scratch 4W.
    static void dbl(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx, mp_limb* s) noexcept
    {
        const mp_limb *X1 = pt, *Y1 = pt + W, *Z1 = pt + 2 * W;
        mp_limb *X3 = out, *Y3 = out + W, *Z3 = out + 2 * W;
        mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W;
        F::sqr(s0, Z1, ctx);
        F::sqr(s1, Y1, ctx);
        A::add(s2, Y1, Z1);
        F::sqr(s2, s2, ctx);
        A::sub(s2, s2, s1);
        A::sub(Z3, s2, s0);
        F::mul(s2, X1, s1, ctx);
        A::sub(s3, X1, s0);
        A::add(s0, X1, s0);
        F::mul(s3, s3, s0, ctx);
        A::dbl(s0, s3);
        A::add(s0, s0, s3);
        F::sqr(s3, s0, ctx);
        F::sqr(s1, s1, ctx);
        A::dbl(s2, s2);
        A::dbl(s2, s2);
        A::sub(s3, s3, s2);
        A::sub(X3, s3, s2);
        A::sub(s2, s2, X3);
        F::mul(s2, s0, s2, ctx);
        A::dbl(s1, s1);
        A::dbl(s1, s1);
        A::dbl(s1, s1);
        A::sub(Y3, s2, s1);
    }

    // out = P + Q for affine Q (Montgomery form); out may be P. Scratch 6W.
    // Flag clear: no data branch; all ones when H = R = 0. Flag set: every
    // case handled, result 0.
    static uint32_t add_mixed(mp_limb* out, const mp_limb* pt, const mp_limb* q, const mp_limb* one,
                              const ecp_field_ctx* ctx, mp_limb* s, bool flag) noexcept
    {
        const mp_limb *X1 = pt, *Y1 = pt + W, *Z1 = pt + 2 * W;
        const mp_limb *X2 = q, *Y2 = q + W;
        mp_limb *X3 = out, *Y3 = out + W, *Z3 = out + 2 * W;
        mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W, *s4 = s + 4 * W,
                *s5 = s + 5 * W;
        if (flag && A::is_zero(Z1)) {
            A::copy(X3, X2, 2 * W);
            A::copy(Z3, one, W);
            return 0;
        }
        F::sqr(s0, Z1, ctx);
        F::mul(s2, Y2, Z1, ctx);
        F::mul(s1, X2, s0, ctx);
        F::mul(s2, s2, s0, ctx);
        A::sub(s1, s1, X1);
        A::sub(s2, s2, Y1);
        uint32_t result = 0;
        if (flag) {
            if (A::is_zero(s1)) {
                if (A::is_zero(s2))
                    dbl(out, pt, ctx, s);
                else
                    memset(Z3, 0, W * sizeof(mp_limb));
                return 0;
            }
        } else {
            result = A::zero_mask(s1) & A::zero_mask(s2);
        }
        F::sqr(s0, s1, ctx);
        F::mul(Z3, Z1, s1, ctx);
        F::mul(s3, s1, s0, ctx);
        F::mul(s4, X1, s0, ctx);
        F::sqr(s5, s2, ctx);
        F::mul(s0, Y1, s3, ctx);
        A::sub(s5, s5, s3);
        A::sub(s5, s5, s4);
        A::sub(X3, s5, s4);
        A::sub(s4, s4, X3);
        F::mul(s4, s2, s4, ctx);
        A::sub(Y3, s4, s0);
        return result;
    }

    // add-1998-cmo-2 for public points, every case handled; out may be P or
    // Q. Scratch 6W.
    static void add(mp_limb* out, const mp_limb* pt, const mp_limb* q, const ecp_field_ctx* ctx,
                    mp_limb* s) noexcept
    {
        const mp_limb *X1 = pt, *Y1 = pt + W, *Z1 = pt + 2 * W;
        const mp_limb *X2 = q, *Y2 = q + W, *Z2 = q + 2 * W;
        mp_limb *X3 = out, *Y3 = out + W, *Z3 = out + 2 * W;
        mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W, *s4 = s + 4 * W,
                *s5 = s + 5 * W;
        const bool z1 = A::is_zero(Z1), z2 = A::is_zero(Z2);
        if (z1 != z2) {
            if (z2) {
                if (out != pt)
                    A::copy(out, pt, 3 * W);
            } else {
                A::copy(out, q, 3 * W);
            }
            return;
        }
        if (z1) {
            A::copy(out, pt, 3 * W);
            return;
        }
        F::sqr(s0, Z1, ctx);
        F::sqr(s1, Z2, ctx);
        F::mul(s4, Y1, Z2, ctx);
        F::mul(s5, Y2, Z1, ctx);
        F::mul(s4, s4, s1, ctx);
        F::mul(s5, s5, s0, ctx);
        F::mul(s2, X1, s1, ctx);
        F::mul(s3, X2, s0, ctx);
        A::sub(s3, s3, s2);
        A::sub(s5, s5, s4);
        if (A::is_zero(s3)) {
            if (A::is_zero(s5))
                dbl(out, pt, ctx, s);
            else
                memset(Z3, 0, W * sizeof(mp_limb));
            return;
        }
        F::sqr(s1, s3, ctx);
        F::mul(s0, Z1, Z2, ctx);
        F::mul(Z3, s0, s3, ctx);
        F::mul(s0, s3, s1, ctx);
        F::mul(s2, s2, s1, ctx);
        F::sqr(s1, s5, ctx);
        F::mul(s4, s4, s0, ctx);
        A::sub(s1, s1, s0);
        A::sub(s1, s1, s2);
        A::sub(X3, s1, s2);
        A::sub(s2, s2, X3);
        F::mul(s2, s5, s2, ctx);
        A::sub(Y3, s2, s4);
    }
};

// Bits pos .. pos + count - 1 of a scalar of `words` words (count <= 32);
// bits beyond the words read as zero. The words read depend on pos only.
inline uint32_t fx_scalar_bits(const mp_limb* k, uint32_t words, uint32_t pos, uint32_t count) noexcept
{
    const uint32_t i = pos / 32, sh = pos % 32;
    uint64_t v = i < words ? k[i] : 0;
    if (i + 1 < words)
        v |= (uint64_t)k[i + 1] << 32;
    return (uint32_t)(v >> sh) & (uint32_t)((1ull << count) - 1);
}

// Signed window digit j of width w: magnitude m (0 .. 2^(w-1)) and a mask
// that is all ones for a negative digit. Masks only.
inline void fx_window_digit(const mp_limb* k, uint32_t words, uint32_t w, uint32_t j, uint32_t* mag,
                            mp_limb* neg) noexcept
{
    const uint32_t c = j == 0 ? fx_scalar_bits(k, words, 0, w) << 1
                              : fx_scalar_bits(k, words, w * j - 1, w + 1);
    const mp_limb s = ct_mask_u32(c >> w);
    const uint32_t v = ct_select_u32(s, ((1u << (w + 1)) - 1) - c, c);
    *mag = (v >> 1) + (v & 1);
    *neg = s;
}

// Width-5 non-adjacent recoding of a public scalar into len signed digits.
inline uint32_t fx_scalar_recode(int8_t* digits, const mp_limb* k, uint32_t words, uint32_t len) noexcept
{
    memset(digits, 0, len);
    uint32_t pos = 0, carry = 0;
    while (pos < len) {
        const uint32_t b32 = fx_scalar_bits(k, words, pos, 32);
        if ((b32 & 1) == carry) {
            pos++;
            continue;
        }
        const uint32_t width = len - pos < 5 ? len - pos : 5;
        const uint32_t b = (b32 & ((1u << width) - 1)) + carry;
        if (b & 16) {
            digits[pos] = (int8_t)((int)b - 32);
            carry = 1;
        } else {
            digits[pos] = (int8_t)b;
            carry = 0;
        }
        pos += width;
    }
    return pos;
}

template <class C, class F>
struct fx_scalar {
    static constexpr uint32_t W = C::W;
    using A = fx<C>;
    using P = fx_points<C, F>;

    static void one(mp_limb* r, const ecp_field_ctx* ctx) noexcept { F::mul(r, C::R2, C::ONE, ctx); }

    // Montgomery form of the inverse of a Montgomery-form public value.
    static void inv(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept
    {
        (void)mp_mod_inverse_vartime(r, x, C::P, W);
        F::mul(r, r, C::R2, ctx);
        F::mul(r, r, C::R2, ctx);
    }

    // Entry mag - 1 of n consecutive affine entries (2W words each) into
    // out, zeros for mag 0; every entry is read.
    static void select(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
    {
        constexpr uint32_t V = 2 * W / 4, T = 2 * W % 4;
        __m128i acc[V];
        mp_limb tail[T ? T : 1] = {};
        for (uint32_t v = 0; v < V; v++)
            acc[v] = _mm_setzero_si128();
        const uint32_t want = mag - 1;
        for (uint32_t t = 0; t < n; t++) {
            const mp_limb m = ct_mask_eq_u32(t, want);
            const __m128i vm = _mm_set1_epi32((int)m);
            const mp_limb* e = entries + 2 * W * t;
            for (uint32_t v = 0; v < V; v++)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(vm, _mm_loadu_si128((const __m128i*)(e + 4 * v))));
            for (uint32_t i = 0; i < T; i++)
                tail[i] |= e[4 * V + i] & m;
        }
        for (uint32_t v = 0; v < V; v++)
            _mm_storeu_si128((__m128i*)(out + 4 * v), acc[v]);
        for (uint32_t i = 0; i < T; i++)
            out[4 * V + i] = tail[i];
    }

    // One window step: acc' = acc + sel, with the two masked fix-ups. After
    // it, other holds the accumulator that entered the addition. Returns
    // all ones when the addition met equal points (a nonzero digit, a
    // finite accumulator), which only the repair of the last window uses.
    static mp_limb step(mp_limb*& acc, mp_limb*& other, mp_limb* sel, uint32_t mag,
                        const mp_limb* one, const ecp_field_ctx* ctx, mp_limb* ps) noexcept
    {
        const mp_limb inf = A::zero_mask(acc + 2 * W);
        const mp_limb zero = ct_mask_zero_u32(mag);
        const mp_limb equal = P::add_mixed(other, acc, sel, one, ctx, ps, false);
        A::cmov(other, sel, inf, 2 * W);
        A::cmov(other + 2 * W, one, inf, W);
        A::cmov(other, acc, zero, 3 * W);
        mp_limb* t = acc;
        acc = other;
        other = t;
        return equal & ~zero & ~inf;
    }

    // The last window of a scalar below n meets equal points only when bit
    // w - 1 of n is clear (n - 6 with w = 5 on SM2, where n = 3 mod 32): the
    // sum is then twice the accumulator that entered the addition. The
    // condition is public (n), the choice a mask.
    static void repair(mp_limb* acc, const mp_limb* before, mp_limb equal, mp_limb* buf,
                       const ecp_field_ctx* ctx, mp_limb* ps) noexcept
    {
        P::dbl(buf, before, ctx, ps);
        A::cmov(acc, buf, equal, 3 * W);
    }

    // [k]G from a table of g windows of 2^(w-1) affine entries. Work area 18W.
    static void mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, uint32_t w,
                          const ecp_field_ctx* ctx, mp_limb* work) noexcept
    {
        const uint32_t words = ctx->curve->order_words;
        const uint32_t g = (ctx->curve->order_bits + w) / w;
        const uint32_t per = 1u << (w - 1);
        mp_limb* acc = work;
        mp_limb* other = work + 3 * W;
        mp_limb* sel = work + 6 * W;
        mp_limb* one_m = work + 9 * W;
        mp_limb* ps = work + 12 * W;
        one(one_m, ctx);
        uint32_t mag;
        mp_limb neg;
        fx_window_digit(k, words, w, g - 1, &mag, &neg);
        select(acc, table + (size_t)(g - 1) * per * 2 * W, per, mag);
        for (uint32_t i = 0; i < W; i++)
            acc[2 * W + i] = one_m[i] & ct_mask_nonzero_u32(mag);
        mp_limb equal = 0;
        for (uint32_t j = g - 1; j-- > 0;) {
            fx_window_digit(k, words, w, j, &mag, &neg);
            select(sel, table + (size_t)j * per * 2 * W, per, mag);
            A::cneg(sel + W, neg & ~A::zero_mask(sel + W));
            equal = step(acc, other, sel, mag, one_m, ctx, ps);
        }
        if (!((C::N[0] >> (w - 1)) & 1))
            repair(acc, other, equal, sel, ctx, ps);
        A::copy(out, acc, 3 * W);
    }

    // [k]P with optional projective blinding by lambda. Work area 70W.
    static void mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point, const mp_limb* lambda,
                        const ecp_field_ctx* ctx, mp_limb* work) noexcept
    {
        const uint32_t words = ctx->curve->order_words;
        mp_limb* tab = work;                // 16 Jacobian entries, later 16 affine ones
        mp_limb* prod = work + 48 * W;      // running products c_1 .. c_15
        mp_limb* tail = work + 64 * W;      // point scratch, then the inversion
        // Table: T_0 = P in Montgomery form, T_i = (i + 1) P.
        F::mul(tab, point, C::R2, ctx);
        F::mul(tab + W, point + W, C::R2, ctx);
        one(tab + 2 * W, ctx);
        for (uint32_t i = 1; i < 16; i++) {
            if (i & 1)
                P::dbl(tab + 3 * W * i, tab + 3 * W * ((i - 1) / 2), ctx, tail);
            else
                (void)P::add_mixed(tab + 3 * W * i, tab + 3 * W * (i - 1), tab, nullptr, ctx, tail,
                                   false);
        }
        // One inversion for the fifteen Z values.
        auto c = [&](uint32_t i) { return prod + (i - 1) * W; };
        A::copy(c(1), tab + 3 * W + 2 * W, W);
        for (uint32_t i = 2; i < 16; i++)
            F::mul(c(i), c(i - 1), tab + 3 * W * i + 2 * W, ctx);
        mp_limb* iv = tail;
        mp_limb* t0 = tail + W;
        mp_limb* t1 = tail + 2 * W;
        mp_limb* t2 = tail + 3 * W;
        inv(iv, c(15), ctx);
        for (uint32_t i = 15; i >= 2; i--) {
            F::mul(t0, iv, c(i - 1), ctx);
            F::mul(iv, iv, tab + 3 * W * i + 2 * W, ctx);
            A::copy(c(i), t0, W);
        }
        A::copy(c(1), iv, W);
        for (uint32_t i = 1; i < 16; i++) {
            const mp_limb* e = tab + 3 * W * i;
            F::sqr(t0, c(i), ctx);
            F::mul(t1, e, t0, ctx);
            F::mul(t0, t0, c(i), ctx);
            F::mul(t2, e + W, t0, ctx);
            A::copy(tab + 2 * W * i, t1, W);
            A::copy(tab + 2 * W * i + W, t2, W);
        }
        mp_limb* acc = work + 32 * W;
        mp_limb* other = work + 35 * W;
        mp_limb* sel = work + 38 * W;
        mp_limb* ps = work + 41 * W;
        mp_limb* one_m = sel + 2 * W;
        one(one_m, ctx);
        const uint32_t g = (ctx->curve->order_bits + 5) / 5;
        uint32_t mag;
        mp_limb neg;
        fx_window_digit(k, words, 5, g - 1, &mag, &neg);
        select(acc, tab, 16, mag);
        for (uint32_t i = 0; i < W; i++)
            acc[2 * W + i] = one_m[i] & ct_mask_nonzero_u32(mag);
        if (lambda) {
            mp_limb* L = work + 47 * W;
            mp_limb* L2 = work + 48 * W;
            F::mul(L, lambda, C::R2, ctx);
            F::sqr(L2, L, ctx);
            F::mul(acc + 2 * W, acc + 2 * W, L, ctx);
            F::mul(acc, acc, L2, ctx);
            F::mul(L2, L2, L, ctx);
            F::mul(acc + W, acc + W, L2, ctx);
        }
        mp_limb equal = 0;
        for (uint32_t j = g - 1; j-- > 0;) {
            for (int d = 0; d < 5; d++)
                P::dbl(acc, acc, ctx, ps);
            fx_window_digit(k, words, 5, j, &mag, &neg);
            select(sel, tab, 16, mag);
            A::cneg(sel + W, neg & ~A::zero_mask(sel + W));
            equal = step(acc, other, sel, mag, one_m, ctx, ps);
        }
        if constexpr (!((C::N[0] >> 4) & 1))
            repair(acc, other, equal, sel, ctx, ps);
        A::copy(out, acc, 3 * W);
    }

    // [u1]G + [u2]Q for public inputs; the table has windows of width w.
    static void muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table, uint32_t w,
                       const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx) noexcept
    {
        const prime_curve_descriptor* curve = ctx->curve;
        const uint32_t words = curve->order_words;
        mp_limb one_m[W], u1r[W], ps[6 * W], a1[3 * W], a2[3 * W], e[3 * W];
        mp_limb tab[8 * 3 * W], prod[8 * W];
        constexpr uint32_t len = 32 * W + 1;
        int8_t digits[len];
        one(one_m, ctx);
        const mp_limb* s1 = u1;
        if (mp_cmp(u1, words, curve->order, words) >= 0) {
            memset(u1r, 0, sizeof u1r);
            mp_mod(u1r, u1, words, curve->order, (curve->order_bits + 31) / 32);
            s1 = u1r;
        }
        // G half: one mixed addition per nonzero window.
        const uint32_t g = (curve->order_bits + w) / w;
        const uint32_t per = 1u << (w - 1);
        memset(a1, 0, sizeof a1);
        for (uint32_t j = g; j-- > 0;) {
            uint32_t mag;
            mp_limb neg;
            fx_window_digit(s1, words, w, j, &mag, &neg);
            if (!mag)
                continue;
            A::copy(e, table + ((size_t)j * per + mag - 1) * 2 * W, 2 * W);
            if (neg && !A::is_zero(e + W))
                A::cneg(e + W, ~(mp_limb)0);
            (void)P::add_mixed(a1, a1, e, one_m, ctx, ps, true);
        }
        // Q half: odd multiples and the signed digits of u2.
        memset(a2, 0, sizeof a2);
        (void)fx_scalar_recode(digits, u2, words, len);
        int top = (int)len - 1;
        while (top >= 0 && digits[top] == 0)
            top--;
        if (top >= 0) {
            F::mul(tab, q, C::R2, ctx);
            F::mul(tab + W, q + W, C::R2, ctx);
            A::copy(tab + 2 * W, one_m, W);
            mp_limb d2[3 * W];
            P::dbl(d2, tab, ctx, ps);
            bool finite = true;
            for (uint32_t i = 1; i < 8; i++) {
                P::add(tab + 3 * W * i, tab + 3 * W * (i - 1), d2, ctx, ps);
                finite = finite && !A::is_zero(tab + 3 * W * i + 2 * W);
            }
            const uint32_t stride = finite ? 2 * W : 3 * W;
            if (finite) {
                mp_limb* c = prod;  // c_i at (i - 1) W for i = 1 .. 7
                A::copy(c, tab + 3 * W + 2 * W, W);
                for (uint32_t i = 2; i < 8; i++)
                    F::mul(c + (i - 1) * W, c + (i - 2) * W, tab + 3 * W * i + 2 * W, ctx);
                mp_limb iv[W], zi[W], t0[W];
                inv(iv, c + 6 * W, ctx);
                for (uint32_t i = 7; i >= 2; i--) {
                    F::mul(zi, iv, c + (i - 2) * W, ctx);
                    F::mul(iv, iv, tab + 3 * W * i + 2 * W, ctx);
                    A::copy(c + (i - 1) * W, zi, W);
                }
                A::copy(c, iv, W);
                for (uint32_t i = 1; i < 8; i++) {
                    const mp_limb* zinv = c + (i - 1) * W;
                    mp_limb* en = tab + 3 * W * i;
                    F::sqr(t0, zinv, ctx);
                    F::mul(en, en, t0, ctx);
                    F::mul(t0, t0, zinv, ctx);
                    F::mul(en + W, en + W, t0, ctx);
                    A::copy(tab + 2 * W * i, en, 2 * W);
                }
            }
            for (int i = top; i >= 0; i--) {
                P::dbl(a2, a2, ctx, ps);
                const int d = digits[i];
                if (!d)
                    continue;
                A::copy(e, tab + stride * (uint32_t)(((d < 0 ? -d : d) - 1) / 2), stride);
                if (d < 0 && !A::is_zero(e + W))
                    A::cneg(e + W, ~(mp_limb)0);
                if (finite)
                    (void)P::add_mixed(a2, a2, e, one_m, ctx, ps, true);
                else
                    P::add(a2, a2, e, ctx, ps);
            }
        }
        P::add(out, a2, a1, ctx, ps);
    }
};

}  // namespace
