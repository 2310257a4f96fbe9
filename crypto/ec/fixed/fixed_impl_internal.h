// Point arithmetic and scalar multiplication of the specialised prime curves
// (a = -3), as templates over the curve's constants C and its field pair F
// (static mul(r, x, y, ctx) and sqr(r, x, ctx)).
//
// Constant time: the doubling, the mixed addition with its flag clear, [k]G
// and [k]P in k and lambda. The full addition, the mixed addition with its
// flag set and [u1]G + [u2]Q branch on their (public) inputs.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/mp/mp.h"
#include "crypto/mp/recode_internal.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/ct.h"

#include <emmintrin.h>
#include <stdint.h>
#include <stdlib.h>
#include <x86intrin.h>
#include <string.h>

namespace {

// Modular addition and subtraction on 64-bit limbs for the even word
// counts, in assembly of the base instruction set: a compiler's vector
// select over limbs just stored 64 bits at a time stalls on store
// forwarding. r is written after x and y have been read; the choice is a
// conditional move, never a branch.
#define FX_EACH4(X) X(0) X(1) X(2) X(3)
#define FX_EACH6(X) FX_EACH4(X) X(4) X(5)
#define FX_LD_X(i) "movq " #i "*8(%[x]), %[a" #i "]\n\t"
#define FX_ADC_Y(i) "adcq " #i "*8(%[y]), %[a" #i "]\n\t"
#define FX_SBB_Y(i) "sbbq " #i "*8(%[y]), %[a" #i "]\n\t"
#define FX_ADC_P(i) "adcq " #i "*8(%[p]), %[a" #i "]\n\t"
#define FX_SBB_P(i) "sbbq " #i "*8(%[p]), %[a" #i "]\n\t"
#define FX_ST_R(i) "movq %[a" #i "], " #i "*8(%[r])\n\t"
#define FX_CMOVC_R(i) "cmovcq " #i "*8(%[r]), %[a" #i "]\n\t"
#define FX_CMOVZ_R(i) "cmovzq " #i "*8(%[r]), %[a" #i "]\n\t"
#define FX_OUT(i) [a##i] "=&r"(a[i]),

// r = x + y mod p: the sum is stored, p is subtracted, and the stored sum is
// taken back where that borrowed past the carry.
#define FX_ADD_ASM(EACH)                                                                         \
    __asm__ volatile("xorl %k[c], %k[c]\n\t" EACH(FX_LD_X) EACH(FX_ADC_Y) "adcq $0, %[c]\n\t"     \
                     EACH(FX_ST_R) "clc\n\t" EACH(FX_SBB_P) "sbbq $0, %[c]\n\t" EACH(FX_CMOVC_R)  \
                         EACH(FX_ST_R)                                                           \
                     : EACH(FX_OUT)[c] "=&r"(c)                                                  \
                     : [x] "r"(x), [y] "r"(y), [r] "r"(r), [p] "r"(p)                            \
                     : "cc", "memory")

// r = x - y mod p: the difference is stored, p is added, and the stored
// difference is taken back where the subtraction did not borrow.
#define FX_SUB_ASM(EACH)                                                                         \
    __asm__ volatile("xorl %k[c], %k[c]\n\t" EACH(FX_LD_X) EACH(FX_SBB_Y) "sbbq %[c], %[c]\n\t"   \
                     EACH(FX_ST_R) "clc\n\t" EACH(FX_ADC_P) "testq %[c], %[c]\n\t"                \
                         EACH(FX_CMOVZ_R) EACH(FX_ST_R)                                          \
                     : EACH(FX_OUT)[c] "=&r"(c)                                                  \
                     : [x] "r"(x), [y] "r"(y), [r] "r"(r), [p] "r"(p)                            \
                     : "cc", "memory")

// Four limbs leave registers for a copy of the sum or difference, so the
// choice reads no memory just stored (its forwarding delay sat on the
// point formulas' path).
#define FX_CP_B(i) "movq %[a" #i "], %[b" #i "]\n\t"
#define FX_CMOVC_B(i) "cmovcq %[b" #i "], %[a" #i "]\n\t"
#define FX_CMOVZ_B(i) "cmovzq %[b" #i "], %[a" #i "]\n\t"
#define FX_OUT_B(i) [b##i] "=&r"(b[i]),

// Steps on a value held in a0..a3 (b0..b3 and c are scratch), each leaving
// it reduced below p: doubling, adding y, subtracting y. Each carry chain
// starts with a plain add or sub, which any ALU port takes (adc and sbb
// share two ports with every other carry instruction).
#define FX_UP3(X) X(1) X(2) X(3)
#define FX_ADD_Y0 "addq 0(%[y]), %[a0]\n\t"
#define FX_SUB_Y0 "subq 0(%[y]), %[a0]\n\t"
#define FX_ADD_P0 "addq 0(%[p]), %[a0]\n\t"
#define FX_SUB_P0 "subq 0(%[p]), %[a0]\n\t"
#define FX_R_DBL                                                                                 \
    "xorl %k[c], %k[c]\n\t"                                                                      \
    "addq %[a0], %[a0]\n\t"                                                                      \
    "adcq %[a1], %[a1]\n\t"                                                                      \
    "adcq %[a2], %[a2]\n\t"                                                                      \
    "adcq %[a3], %[a3]\n\t"                                                                      \
    "adcq $0, %[c]\n\t" FX_EACH4(FX_CP_B) FX_SUB_P0 FX_UP3(FX_SBB_P) "sbbq $0, %[c]\n\t"         \
        FX_EACH4(FX_CMOVC_B)
#define FX_R_ADD_Y                                                                               \
    "xorl %k[c], %k[c]\n\t" FX_ADD_Y0 FX_UP3(FX_ADC_Y) "adcq $0, %[c]\n\t" FX_EACH4(FX_CP_B)      \
        FX_SUB_P0 FX_UP3(FX_SBB_P) "sbbq $0, %[c]\n\t" FX_EACH4(FX_CMOVC_B)
#define FX_R_SUB_Y                                                                               \
    "xorl %k[c], %k[c]\n\t" FX_SUB_Y0 FX_UP3(FX_SBB_Y) "sbbq %[c], %[c]\n\t" FX_EACH4(FX_CP_B)    \
        FX_ADD_P0 FX_UP3(FX_ADC_P) "testq %[c], %[c]\n\t" FX_EACH4(FX_CMOVZ_B)

// x loaded, the steps run in registers, r stored once: a chain of steps
// pays one load and one store (x and y are read before r is written).
#define FX_X4_CHAIN(STEPS)                                                                       \
    uint64_t a[4], b[4], c;                                                                      \
    __asm__ volatile(FX_EACH4(FX_LD_X) STEPS FX_EACH4(FX_ST_R)                                   \
                     : FX_EACH4(FX_OUT) FX_EACH4(FX_OUT_B)[c] "=&r"(c)                           \
                     : [x] "r"(x), [y] "r"(y), [r] "r"(r), [p] "r"(p)                            \
                     : "cc", "memory")

inline void fx_add_x4(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    FX_X4_CHAIN(FX_R_ADD_Y);
}
inline void fx_sub_x4(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    FX_X4_CHAIN(FX_R_SUB_Y);
}
// r = 3x, 4x, 8x and x - 2y: the doubling's small multiples in one pass.
inline void fx_mul3_x4(mp_limb* r, const mp_limb* x, const uint64_t* p) noexcept
{
    const mp_limb* y = x;
    FX_X4_CHAIN(FX_R_DBL FX_R_ADD_Y);
}
inline void fx_mul4_x4(mp_limb* r, const mp_limb* x, const uint64_t* p) noexcept
{
    const mp_limb* y = x;
    FX_X4_CHAIN(FX_R_DBL FX_R_DBL);
}
inline void fx_mul8_x4(mp_limb* r, const mp_limb* x, const uint64_t* p) noexcept
{
    const mp_limb* y = x;
    FX_X4_CHAIN(FX_R_DBL FX_R_DBL FX_R_DBL);
}
inline void fx_sub2_x4(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    FX_X4_CHAIN(FX_R_SUB_Y FX_R_SUB_Y);
}
inline void fx_add_x6(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    uint64_t a[6], c;
    FX_ADD_ASM(FX_EACH6);
}
inline void fx_sub_x6(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    uint64_t a[6], c;
    FX_SUB_ASM(FX_EACH6);
}

// The same for seven words, as four limbs whose top one has 32 bits: that
// word is read and written 32 bits wide and kept in a register, so nothing
// beyond the seven words is touched.
inline void fx_add_x224(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    uint64_t a[4], t, s3;
    __asm__ volatile("movl 24(%[y]), %k[t]\n\t"
                     "movl 24(%[x]), %k[a3]\n\t"
                     "movq 0(%[x]), %[a0]\n\t"
                     "movq 8(%[x]), %[a1]\n\t"
                     "movq 16(%[x]), %[a2]\n\t"
                     "addq 0(%[y]), %[a0]\n\t"
                     "adcq 8(%[y]), %[a1]\n\t"
                     "adcq 16(%[y]), %[a2]\n\t"
                     "adcq %[t], %[a3]\n\t"
                     "movq %[a0], 0(%[r])\n\t"
                     "movq %[a1], 8(%[r])\n\t"
                     "movq %[a2], 16(%[r])\n\t"
                     "movq %[a3], %[s3]\n\t"
                     "subq 0(%[p]), %[a0]\n\t"
                     "sbbq 8(%[p]), %[a1]\n\t"
                     "sbbq 16(%[p]), %[a2]\n\t"
                     "sbbq 24(%[p]), %[a3]\n\t"
                     "cmovcq 0(%[r]), %[a0]\n\t"
                     "cmovcq 8(%[r]), %[a1]\n\t"
                     "cmovcq 16(%[r]), %[a2]\n\t"
                     "cmovcq %[s3], %[a3]\n\t"
                     "movq %[a0], 0(%[r])\n\t"
                     "movq %[a1], 8(%[r])\n\t"
                     "movq %[a2], 16(%[r])\n\t"
                     "movl %k[a3], 24(%[r])\n\t"
                     : [a0] "=&r"(a[0]), [a1] "=&r"(a[1]), [a2] "=&r"(a[2]), [a3] "=&r"(a[3]),
                       [t] "=&r"(t), [s3] "=&r"(s3)
                     : [x] "r"(x), [y] "r"(y), [r] "r"(r), [p] "r"(p)
                     : "cc", "memory");
}
inline void fx_sub_x224(mp_limb* r, const mp_limb* x, const mp_limb* y, const uint64_t* p) noexcept
{
    uint64_t a[4], t, s3;
    __asm__ volatile("movl 24(%[y]), %k[t]\n\t"
                     "movl 24(%[x]), %k[a3]\n\t"
                     "movq 0(%[x]), %[a0]\n\t"
                     "movq 8(%[x]), %[a1]\n\t"
                     "movq 16(%[x]), %[a2]\n\t"
                     "subq 0(%[y]), %[a0]\n\t"
                     "sbbq 8(%[y]), %[a1]\n\t"
                     "sbbq 16(%[y]), %[a2]\n\t"
                     "sbbq %[t], %[a3]\n\t"
                     "sbbq %[t], %[t]\n\t"
                     "movq %[a0], 0(%[r])\n\t"
                     "movq %[a1], 8(%[r])\n\t"
                     "movq %[a2], 16(%[r])\n\t"
                     "movq %[a3], %[s3]\n\t"
                     "addq 0(%[p]), %[a0]\n\t"
                     "adcq 8(%[p]), %[a1]\n\t"
                     "adcq 16(%[p]), %[a2]\n\t"
                     "adcq 24(%[p]), %[a3]\n\t"
                     "testq %[t], %[t]\n\t"
                     "cmovzq 0(%[r]), %[a0]\n\t"
                     "cmovzq 8(%[r]), %[a1]\n\t"
                     "cmovzq 16(%[r]), %[a2]\n\t"
                     "cmovzq %[s3], %[a3]\n\t"
                     "movq %[a0], 0(%[r])\n\t"
                     "movq %[a1], 8(%[r])\n\t"
                     "movq %[a2], 16(%[r])\n\t"
                     "movl %k[a3], 24(%[r])\n\t"
                     : [a0] "=&r"(a[0]), [a1] "=&r"(a[1]), [a2] "=&r"(a[2]), [a3] "=&r"(a[3]),
                       [t] "=&r"(t), [s3] "=&r"(s3)
                     : [x] "r"(x), [y] "r"(y), [r] "r"(r), [p] "r"(p)
                     : "cc", "memory");
}

#undef FX_ADD_ASM
#undef FX_SUB_ASM
#undef FX_EACH4
#undef FX_EACH6
#undef FX_LD_X
#undef FX_ADC_Y
#undef FX_SBB_Y
#undef FX_ADC_P
#undef FX_SBB_P
#undef FX_ST_R
#undef FX_CMOVC_R
#undef FX_CMOVZ_R
#undef FX_OUT
#undef FX_CP_B
#undef FX_CMOVC_B
#undef FX_OUT_B
#undef FX_R_DBL
#undef FX_R_ADD_Y
#undef FX_R_SUB_Y
#undef FX_UP3
#undef FX_CMOVZ_B
#undef FX_ADD_P0
#undef FX_ADD_Y0
#undef FX_SUB_Y0
#undef FX_SUB_P0
#undef FX_X4_CHAIN

// Curve constants a curve's C adds to those of the field: R^2 mod p, the
// order and the integer 1, W words each.
template <class C>
struct fx {
    static constexpr uint32_t W = C::W;

    // p as 64-bit limbs, the top one half empty for an odd W.
    static constexpr uint32_t L = (W + 1) / 2;
    static constexpr uint64_t p64(uint32_t i) noexcept
    {
        return (uint64_t)C::P[2 * i] | (2 * i + 1 < W ? (uint64_t)C::P[2 * i + 1] << 32 : 0);
    }

    struct limbs64 {
        uint64_t v[L];
    };
    static constexpr limbs64 make_p64() noexcept
    {
        limbs64 r{};
        for (uint32_t i = 0; i < L; i++)
            r.v[i] = p64(i);
        return r;
    }
    static constexpr limbs64 P64 = make_p64();

    // Inline modular arithmetic with p built in; r may be x or y. P-256 and
    // P-384 run on 64-bit limbs (the same words).
    static void add(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        if constexpr (W == 7) {
            fx_add_x224(r, x, y, P64.v);
            return;
        } else if constexpr (W == 8) {
            fx_add_x4(r, x, y, P64.v);
            return;
        } else if constexpr (W == 12) {
            fx_add_x6(r, x, y, P64.v);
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
        if constexpr (W == 7) {
            fx_sub_x224(r, x, y, P64.v);
            return;
        } else if constexpr (W == 8) {
            fx_sub_x4(r, x, y, P64.v);
            return;
        } else if constexpr (W == 12) {
            fx_sub_x6(r, x, y, P64.v);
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
    // r = 3x and r = 2^K x (K = 2 or 3) mod p, r may be x; r = x - 2y mod p,
    // r not y.
    static void mul3(mp_limb* r, const mp_limb* x) noexcept
    {
        if constexpr (W == 8) {
            fx_mul3_x4(r, x, P64.v);
        } else {
            mp_limb t[W];
            dbl(t, x);
            add(r, t, x);
        }
    }
    template <int K>
    static void shl(mp_limb* r, const mp_limb* x) noexcept
    {
        static_assert(K == 2 || K == 3);
        if constexpr (W == 8) {
            (K == 2 ? fx_mul4_x4 : fx_mul8_x4)(r, x, P64.v);
        } else {
            dbl(r, x);
            for (int i = 1; i < K; i++)
                dbl(r, r);
        }
    }
    static void sub2(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        if constexpr (W == 8) {
            fx_sub2_x4(r, x, y, P64.v);
        } else {
            sub(r, x, y);
            sub(r, r, y);
        }
    }

    // r = x / 2 mod p for x below p: p is added where x is odd (a mask),
    // then the W words and the carry move right by one bit.
    static void half(mp_limb* r, const mp_limb* x) noexcept
    {
        const mp_limb m = ct_mask_u32(x[0] & 1);
        if constexpr (W % 2 == 0) {
            const uint64_t m2 = (uint64_t)m << 32 | m;
            uint64_t v[L];
            memcpy(v, x, sizeof v);
            unsigned char c = 0;
            for (uint32_t i = 0; i < L; i++)
                c = _addcarry_u64(c, v[i], P64.v[i] & m2, (unsigned long long*)&v[i]);
            for (uint32_t i = 0; i + 1 < L; i++)
                v[i] = v[i] >> 1 | v[i + 1] << 63;
            v[L - 1] = v[L - 1] >> 1 | (uint64_t)c << 63;
            memcpy(r, v, sizeof v);
        } else {
            mp_limb v[W];
            uint32_t c = 0;
            for (uint32_t i = 0; i < W; i++) {
                const uint64_t t = (uint64_t)x[i] + (C::P[i] & m) + c;
                v[i] = (mp_limb)t;
                c = (uint32_t)(t >> 32);
            }
            for (uint32_t i = 0; i + 1 < W; i++)
                r[i] = v[i] >> 1 | v[i + 1] << 31;
            r[W - 1] = v[W - 1] >> 1 | c << 31;
        }
    }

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
    // r = m ? x : r over `words` words, two at a time where it can (word by
    // word, the window steps' choices took a twentieth of [k]P's work).
    static void cmov(mp_limb* r, const mp_limb* x, mp_limb m, uint32_t words) noexcept
    {
        const uint64_t m2 = (uint64_t)m << 32 | m;
        uint32_t i = 0;
        for (; i + 2 <= words; i += 2) {
            uint64_t a, b;
            memcpy(&a, r + i, sizeof a);
            memcpy(&b, x + i, sizeof b);
            a ^= m2 & (a ^ b);
            memcpy(r + i, &a, sizeof a);
        }
        for (; i < words; i++)
            r[i] ^= m & (r[i] ^ x[i]);
    }
    // y = p - y where m is all ones (y below p, so no reduction).
    static void cneg(mp_limb* y, mp_limb m) noexcept
    {
        if constexpr (W % 2 == 0) {
            // 64 bits at a time: the 32-bit borrow chain took a tenth of a
            // [k]G window step.
            const uint64_t m2 = (uint64_t)m << 32 | m;
            uint64_t v[L], d[L];
            memcpy(v, y, sizeof v);
            unsigned char b = 0;
            for (uint32_t i = 0; i < L; i++)
                b = _subborrow_u64(b, P64.v[i], v[i], (unsigned long long*)&d[i]);
            for (uint32_t i = 0; i < L; i++)
                v[i] ^= m2 & (v[i] ^ d[i]);
            memcpy(y, v, sizeof v);
            return;
        }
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

// The multiple 3/2 as the K of mul_k (the doubling's alpha / 2).
#ifndef FX_THREE_HALVES
#define FX_THREE_HALVES (-3)
#endif

// A member's field pair F may come with products and squares that finish
// with a small multiple in registers (fx_fused<F>::on, mul<K> and sqr<K>
// for K = 2, 3, 4, 8 and 3/2); the others take the multiple as a separate step.
// It may also take the point formulas' steps around a square in one kernel
// (sqr_diff_sum, sqr_sub2_back, sqr_sub_sub2; used where present), which
// saves the square's store and the steps' loads and stores.
template <class F>
struct fx_fused {
    static constexpr bool on = false;
};

template <class C, class F>
struct fx_points {
    static constexpr uint32_t W = C::W;
    using A = fx<C>;

    // r = K v in place for K = 2, 3, 4, 8 or 3/2 (FX_THREE_HALVES).
    template <int K>
    static void times(mp_limb* r) noexcept
    {
        if constexpr (K == FX_THREE_HALVES) {
            A::mul3(r, r);
            A::half(r, r);
        } else if constexpr (K == 2)
            A::dbl(r, r);
        else if constexpr (K == 3)
            A::mul3(r, r);
        else
            A::template shl<K == 4 ? 2 : 3>(r, r);
    }
    // r = K x y and r = K x^2 (Montgomery form).
    template <int K>
    static void mul_k(mp_limb* r, const mp_limb* x, const mp_limb* y, const ecp_field_ctx* ctx) noexcept
    {
        if constexpr (fx_fused<F>::on) {
            fx_fused<F>::template mul<K>(r, x, y);
        } else {
            F::mul(r, x, y, ctx);
            times<K>(r);
        }
    }
    template <int K>
    static void sqr_k(mp_limb* r, const mp_limb* x, const ecp_field_ctx* ctx) noexcept
    {
        if constexpr (fx_fused<F>::on) {
            fx_fused<F>::template sqr<K>(r, x);
        } else {
            F::sqr(r, x, ctx);
            times<K>(r);
        }
    }
    // r = x y - z and r = x^2 - 2z; z is not r.
    static void mul_sub(mp_limb* r, const mp_limb* x, const mp_limb* y, const mp_limb* z,
                        const ecp_field_ctx* ctx) noexcept
    {
        if constexpr (fx_fused<F>::on) {
            fx_fused<F>::mul_sub(r, x, y, z);
        } else {
            F::mul(r, x, y, ctx);
            A::sub(r, r, z);
        }
    }
    static void sqr_sub2(mp_limb* r, const mp_limb* x, const mp_limb* z, const ecp_field_ctx* ctx) noexcept
    {
        if constexpr (fx_fused<F>::on) {
            fx_fused<F>::sqr_sub2(r, x, z);
        } else {
            F::sqr(r, x, ctx);
            A::sub2(r, r, z);
        }
    }

    // dbl-2001-b for a = -3, its result scaled by 1/2 (X/4, Y/8, Z/2: the
    // same point): with alpha/2 = 3/2 (X1 - Z1^2)(X1 + Z1^2), beta = X1 Y1^2,
    // X3 = (alpha/2)^2 - 2 beta, Y3 = alpha/2 (beta - X3) - Y1^4, Z3 = Y1 Z1.
    // One halving replaces the multiples 2, 4 and 8, whose carry chains
    // held the formula's ports. out may be P. Scratch 4W.
    static void dbl(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx, mp_limb* s) noexcept
    {
        const mp_limb *X1 = pt, *Y1 = pt + W, *Z1 = pt + 2 * W;
        mp_limb *X3 = out, *Y3 = out + W, *Z3 = out + 2 * W;
        mp_limb *s0 = s, *s1 = s + W, *s2 = s + 2 * W, *s3 = s + 3 * W;
        constexpr bool fused_head = requires { fx_fused<F>::sqr_diff_sum(s3, s0, Z1, X1); };
        if constexpr (fused_head)
            fx_fused<F>::sqr_diff_sum(s3, s0, Z1, X1);
        else
            F::sqr(s0, Z1, ctx);
        F::sqr(s1, Y1, ctx);
        // Y1 Z1 (for ((Y1 + Z1)^2 - Y1^2 - Z1^2) / 2): one product instead
        // of a square and three additions. Z1 is spent.
        F::mul(Z3, Y1, Z1, ctx);
        F::mul(s2, X1, s1, ctx);
        if constexpr (!fused_head) {
            A::sub(s3, X1, s0);
            A::add(s0, X1, s0);
        }
        mul_k<FX_THREE_HALVES>(s0, s3, s0, ctx);
        F::sqr(s1, s1, ctx);
        if constexpr (requires { fx_fused<F>::sqr_sub2_back(X3, s2, s0, s2); }) {
            fx_fused<F>::sqr_sub2_back(X3, s2, s0, s2);
        } else {
            sqr_sub2(X3, s0, s2, ctx);
            A::sub(s2, s2, X3);
        }
        mul_sub(Y3, s0, s2, s1, ctx);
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
        mul_sub(s1, X2, s0, X1, ctx);
        mul_sub(s2, s2, s0, Y1, ctx);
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
        if constexpr (requires { fx_fused<F>::sqr_sub_sub2(X3, s4, s2, s3, s4); }) {
            fx_fused<F>::sqr_sub_sub2(X3, s4, s2, s3, s4);
            F::mul(s0, Y1, s3, ctx);
        } else {
            F::sqr(s5, s2, ctx);
            F::mul(s0, Y1, s3, ctx);
            A::sub(s5, s5, s3);
            A::sub2(X3, s5, s4);
            A::sub(s4, s4, X3);
        }
        mul_sub(Y3, s2, s4, s0, ctx);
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
        // Unrolled so that the accumulators stay in registers.
        __m128i acc[V];
        mp_limb tail[T ? T : 1] = {};
#pragma GCC unroll 8
        for (uint32_t v = 0; v < V; v++)
            acc[v] = _mm_setzero_si128();
        const __m128i want = _mm_set1_epi32((int)(mag - 1));
        const __m128i step = _mm_set1_epi32(1);
        __m128i count = _mm_setzero_si128();
        for (uint32_t t = 0; t < n; t++) {
            const __m128i vm = _mm_cmpeq_epi32(count, want);
            count = _mm_add_epi32(count, step);
            const mp_limb* e = entries + 2 * W * t;
#pragma GCC unroll 8
            for (uint32_t v = 0; v < V; v++)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(vm, _mm_loadu_si128((const __m128i*)(e + 4 * v))));
            const mp_limb m = (mp_limb)_mm_cvtsi128_si32(vm);
#pragma GCC unroll 4
            for (uint32_t i = 0; i < T; i++)
                tail[i] |= e[4 * V + i] & m;
        }
#pragma GCC unroll 8
        for (uint32_t v = 0; v < V; v++)
            _mm_storeu_si128((__m128i*)(out + 4 * v), acc[v]);
        for (uint32_t i = 0; i < T; i++)
            out[4 * V + i] = tail[i];
    }

    // select, or the member's own form of it where its pair has one.
    static void pick(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
    {
        if constexpr (requires(mp_limb* o, const mp_limb* e) { fx_fused<F>::select(o, e, 1u, 1u); })
            fx_fused<F>::select(out, entries, n, mag);
        else
            select(out, entries, n, mag);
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

    // Asks for the n entries of a window while the previous one is added:
    // a window spans about a page (4 KiB on P-256) and the hardware
    // prefetcher stops at page ends, so a cold call would otherwise wait on
    // memory at every window. The addresses depend on the window index only.
    // Every other line, into the second-level cache: the pair prefetcher
    // brings the other line of each pair, and a warm call (the table in
    // that cache already) pays half the requests and no first-level fills.
    static void prefetch(const mp_limb* entries, uint32_t n) noexcept
    {
        const char* b = reinterpret_cast<const char*>(entries);
        for (size_t off = 0; off < (size_t)n * 2 * W * sizeof(mp_limb); off += 128)
            _mm_prefetch(b + off, _MM_HINT_T1);
    }

    // [k]G from a table of g windows of 2^(w-1) affine entries. Work area 18W.
    static void mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table, uint32_t w,
                          const ecp_field_ctx* ctx, mp_limb* work) noexcept
    {
        // The table scans are legacy-SSE code (SSE2 is the baseline).
        vector_state_clear();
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
        mag = mp_window_digit(&neg, k, words, w, g - 1);
        pick(acc, table + (size_t)(g - 1) * per * 2 * W, per, mag);
        for (uint32_t i = 0; i < W; i++)
            acc[2 * W + i] = one_m[i] & ct_mask_nonzero_u32(mag);
        mp_limb equal = 0;
        for (uint32_t j = g - 1; j-- > 0;) {
            mag = mp_window_digit(&neg, k, words, w, j);
            pick(sel, table + (size_t)j * per * 2 * W, per, mag);
            if (j > 0)
                prefetch(table + (size_t)(j - 1) * per * 2 * W, per);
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
        vector_state_clear();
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
        mag = mp_window_digit(&neg, k, words, 5, g - 1);
        pick(acc, tab, 16, mag);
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
            mag = mp_window_digit(&neg, k, words, 5, j);
            pick(sel, tab, 16, mag);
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
        vector_state_clear();
        const prime_curve_descriptor* curve = ctx->curve;
        const uint32_t words = curve->order_words;
        mp_limb one_m[W], u1r[W], ps[6 * W], a2[3 * W], e[3 * W];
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
        // G: the width-w NAF of u1 over window 0 of the table, which holds
        // (i + 1) G for i < 2^(w-1), so every odd digit has its entry. Its
        // additions share the doublings of the Q half and are a 1/(w + 1)
        // share of the bits, where the comb takes one per window of w. The
        // entries are asked for first, so a cold call waits on memory once.
        int8_t gdigits[len];
        mp_wnaf_recode(gdigits, s1, words, w, len);
        for (uint32_t i = 0; i < len; i++)
            if (gdigits[i])
                _mm_prefetch(reinterpret_cast<const char*>(table + (size_t)(abs(gdigits[i]) - 1) * 2 * W),
                             _MM_HINT_T0);
        // Q half: odd multiples and the signed digits of u2.
        memset(a2, 0, sizeof a2);
        mp_wnaf_recode(digits, u2, words, 5, len);
        int top = (int)len - 1;
        while (top >= 0 && digits[top] == 0)
            top--;
        int gtop = (int)len - 1;
        while (gtop >= 0 && gdigits[gtop] == 0)
            gtop--;
        uint32_t stride = 2 * W;
        bool finite = true;
        if (top >= 0) {
            F::mul(tab, q, C::R2, ctx);
            F::mul(tab + W, q + W, C::R2, ctx);
            A::copy(tab + 2 * W, one_m, W);
            mp_limb d2[3 * W];
            P::dbl(d2, tab, ctx, ps);
            for (uint32_t i = 1; i < 8; i++) {
                P::add(tab + 3 * W * i, tab + 3 * W * (i - 1), d2, ctx, ps);
                finite = finite && !A::is_zero(tab + 3 * W * i + 2 * W);
            }
            stride = finite ? 2 * W : 3 * W;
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
        }
        for (int i = top > gtop ? top : gtop; i >= 0; i--) {
            P::dbl(a2, a2, ctx, ps);
            const int d = digits[i], dg = gdigits[i];
            if (d) {
                A::copy(e, tab + stride * (uint32_t)(((d < 0 ? -d : d) - 1) / 2), stride);
                if (d < 0 && !A::is_zero(e + W))
                    A::cneg(e + W, ~(mp_limb)0);
                if (finite)
                    (void)P::add_mixed(a2, a2, e, one_m, ctx, ps, true);
                else
                    P::add(a2, a2, e, ctx, ps);
            }
            if (dg) {
                A::copy(e, table + (size_t)(abs(dg) - 1) * 2 * W, 2 * W);
                if (dg < 0 && !A::is_zero(e + W))
                    A::cneg(e + W, ~(mp_limb)0);
                (void)P::add_mixed(a2, a2, e, one_m, ctx, ps, true);
            }
        }
        A::copy(out, a2, 3 * W);
    }
};

}  // namespace
