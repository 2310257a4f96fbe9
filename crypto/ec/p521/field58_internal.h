// The P-521 field in nine limbs of 58 bits (9 x 58 = 522 bits) with
// 64 x 64 -> 128-bit products, inline for the point routines of the limb58
// variant, which keep their elements in this form from entry to exit. An
// element takes the room of a 29-bit one (18 words): nine little-endian
// 64-bit limbs, read and written through memcpy.
//
// Working form: every limb at most 2^58 + 2^12 (any representative of the
// residue). Every routine takes and gives the working form; mul and sqr
// also take the product inputs (limbs below 2^60) that add_for_product and
// mul3_for_product leave uncarried. Constant time: no branch or index
// depends on the values.
#pragma once

#include "crypto/ec/p521/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <bit>
#include <string.h>

namespace p521_f58 {

using u128 = unsigned __int128;
constexpr uint64_t MASK58 = (1ull << 58) - 1;

// The 18 words of an element hold its limbs in memory order; 1 is then
// the word form of 1 as well.
static_assert(std::endian::native == std::endian::little);

// One 64-bit move per limb: a block copy would go through vector
// registers and back through the stack.
inline void load(uint64_t* x, const mp_limb* a) noexcept
{
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++)
        memcpy(&x[i], a + 2 * i, sizeof(uint64_t));
}
inline void store(mp_limb* r, const uint64_t* x) noexcept
{
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++)
        memcpy(r + 2 * i, &x[i], sizeof(uint64_t));
}

// Any limbs back to the working form in one parallel pass: limb k keeps
// its low 58 bits and takes at most 2^6 from limb k - 1; limb 0 takes the
// carry out of limb 8 doubled (2^522 = 2 mod p).
inline void carry(uint64_t* v) noexcept
{
    uint64_t c[9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++)
        c[k] = v[k] >> 58;
    v[0] = (v[0] & MASK58) + 2 * c[8];
#pragma GCC unroll 9
    for (int k = 1; k < 9; k++)
        v[k] = (v[k] & MASK58) + c[k - 1];
}

// The carry out of column 8 has weight 2^522 and re-enters doubled.
inline void fold(uint64_t* w, u128 carry) noexcept
{
    const u128 t = 2 * carry + w[0];
    w[0] = (uint64_t)t & MASK58;
    w[1] += (uint64_t)(t >> 58);
}

// Limbs below 2^60: a column sums nine products below 2^121 and the carry,
// below 2^124.2. The carry out of column 8 is below 2^66.2, so limb 1 ends
// at most 2^58 + 2^10.
inline void mul_limbs(uint64_t* w, const uint64_t* x, const uint64_t* y) noexcept
{
    uint64_t y2[9];
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++)
        y2[i] = 2 * y[i];
    // Column k: products of weight 2^(58k), and those of weight 2^(58(k + 9))
    // doubled.
    u128 acc = 0;
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
#pragma GCC unroll 9
        for (int i = 0; i < 9; i++)
            acc += i <= k ? (u128)x[i] * y[k - i] : (u128)x[i] * y2[9 + k - i];
        w[k] = (uint64_t)acc & MASK58;
        acc >>= 58;
    }
    fold(w, acc);
}

// Limbs below 2^60: a column holds at most five terms below 2^122.
inline void sqr_limbs(uint64_t* w, const uint64_t* x) noexcept
{
    uint64_t x2[9], x4[9];
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++) {
        x2[i] = 2 * x[i];
        x4[i] = 4 * x[i];
    }
    // Unordered index pairs: cross terms of column k once at twice their
    // weight, those of column k + 9 at four times.
    u128 acc = 0;
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
#pragma GCC unroll 9
        for (int i = 0; i < 9; i++) {
            if (i <= k) {
                const int j = k - i;
                if (i < j)
                    acc += (u128)x[i] * x2[j];
                else if (i == j)
                    acc += (u128)x[i] * x[i];
            } else {
                const int j = k + 9 - i;
                if (i < j)
                    acc += (u128)x[i] * x4[j];
                else if (i == j)
                    acc += (u128)x[i] * x2[i];
            }
        }
        w[k] = (uint64_t)acc & MASK58;
        acc >>= 58;
    }
    fold(w, acc);
}

// Pairs of 29-bit limbs (limbs below 2^29 + 2^7) as 58-bit ones, at most
// 2^58 + 2^37 before a carry pass.
inline void pack(uint64_t* w, const mp_limb* a) noexcept
{
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++)
        w[i] = a[2 * i] + ((uint64_t)a[2 * i + 1] << 29);
}

// Each 58-bit limb of the working form as two of the 29-bit working form
// (the upper one at most 2^29).
inline void unpack(mp_limb* r, const uint64_t* w) noexcept
{
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
        r[2 * k] = (mp_limb)w[k] & P521_MASK29;
        r[2 * k + 1] = (mp_limb)(w[k] >> 29);
    }
}

// r = a * b, r = a^2; r may be a or b.
inline void mul(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    uint64_t x[9], y[9], w[9];
    load(x, a);
    load(y, b);
    mul_limbs(w, x, y);
    store(r, w);
}

// Inline in every caller: left to the compiler's size limits, which of the
// doubling's five squares are inlined shifts with any change to the formulas.
[[gnu::always_inline]] inline void sqr(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9], w[9];
    load(x, a);
    sqr_limbs(w, x);
    store(r, w);
}

// r = a + b, and r = m a; with Carry false the product inputs, for mul and
// sqr only: a + b and 3a of working-form limbs stay below 2^60.
template <bool Carry>
inline void add_limbs(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    uint64_t x[9], y[9];
    load(x, a);
    load(y, b);
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++)
        x[k] += y[k];
    if constexpr (Carry)
        carry(x);
    store(r, x);
}
template <uint64_t M, bool Carry>
inline void scale_limbs(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9];
    load(x, a);
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++)
        x[k] *= M;
    if constexpr (Carry)
        carry(x);
    store(r, x);
}

inline void add(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept { add_limbs<true>(r, a, b); }
inline void add_for_product(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    add_limbs<false>(r, a, b);
}
// r = m a for m = 2, 3, 4, 8: limbs below 2^62 before the carry pass.
template <uint64_t M>
inline void mul_small(mp_limb* r, const mp_limb* a) noexcept
{
    scale_limbs<M, true>(r, a);
}
inline void mul3_for_product(mp_limb* r, const mp_limb* a) noexcept { scale_limbs<3, false>(r, a); }

// r = MA a - MB b - MC c as MA a + K p - MB b - MC c with K = 4 (MB + MC):
// K p's limbs (K (2^58 - 1), and K (2^57 - 1) at the top) exceed MB b + MC c
// of working-form limbs, and with MA + K below 64 no limb passes 2^64.
template <uint64_t MA, uint64_t MB, uint64_t MC>
inline void combine(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
{
    constexpr uint64_t K = 4 * (MB + MC);
    static_assert(MA + K < 64);
    uint64_t x[9], y[9], z[9] = {};
    load(x, a);
    load(y, b);
    if constexpr (MC != 0)
        load(z, c);
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++)
        x[k] = MA * x[k] + (k < 8 ? (K << 58) - K : (K << 57) - K) - MB * y[k] - MC * z[k];
    carry(x);
    store(r, x);
}

// r = a - b.
inline void sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    combine<1, 1, 0>(r, a, b, nullptr);
}

// r = a - b - c.
inline void sub2(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
{
    combine<1, 1, 1>(r, a, b, c);
}

// r = a - b - 2c, a - 8b, 4a - b and 3a - 3b: steps of the point formulas,
// each in one carry pass instead of two or three.
inline void sub_twice(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* c) noexcept
{
    combine<1, 1, 2>(r, a, b, c);
}
inline void sub_mul8(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    combine<1, 8, 0>(r, a, b, nullptr);
}
inline void mul4_sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    combine<4, 1, 0>(r, a, b, nullptr);
}
inline void mul3_sub3(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    combine<3, 3, 0>(r, a, b, nullptr);
}

// All ones when a is 0 mod p, else 0. A working-form value is below 3p, so
// it is 0 mod p when its limbs, carried in sequence, spell 0, p or 2p.
inline uint32_t is_zero(const mp_limb* a) noexcept
{
    uint64_t c[9];
    load(c, a);
#pragma GCC unroll 9
    for (int k = 1; k < 9; k++)
        c[k] += c[k - 1] >> 58;
    uint64_t d0 = c[8], dp = c[8] ^ (MASK58 >> 1), d2p = c[8] ^ MASK58;
    d0 |= c[0] & MASK58;
    dp |= (c[0] & MASK58) ^ MASK58;
    d2p |= (c[0] & MASK58) ^ (MASK58 - 1);
#pragma GCC unroll 9
    for (int k = 1; k < 8; k++) {
        const uint64_t low = c[k] & MASK58;
        d0 |= low;
        dp |= low ^ MASK58;
        d2p |= low ^ MASK58;
    }
    return (uint32_t)(ct_mask_zero_u64(d0) | ct_mask_zero_u64(dp) | ct_mask_zero_u64(d2p));
}

// e = bits 0 to 521 of the 18 words w; e must not overlap w.
inline void from_words(mp_limb* e, const mp_limb* w) noexcept
{
    mp_limb t[P521_LIMBS];
    uint64_t x[9];
    p521_field_from_words(t, w);
    pack(x, t);
    store(e, x);
    // w may be secret (the blinding factor): no copy stays in this frame.
    mem_wipe(t, sizeof t);
    mem_wipe(x, sizeof x);
}

// w (18 words) = e fully reduced; w may be e.
inline void to_words(mp_limb* w, const mp_limb* e) noexcept
{
    uint64_t x[9];
    mp_limb t[P521_LIMBS];
    load(x, e);
    unpack(t, x);
    p521_field_to_words(w, t);
    mem_wipe(t, sizeof t);
    mem_wipe(x, sizeof x);
}

// An element of the 29-bit working form in this form, in place or not.
inline void from29(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9];
    pack(x, a);
    carry(x);
    store(r, x);
}

// An element of this form in the 29-bit working form, in place or not.
inline void to29(mp_limb* r, const mp_limb* a) noexcept
{
    uint64_t x[9];
    load(x, a);
    unpack(r, x);
}

}  // namespace p521_f58
