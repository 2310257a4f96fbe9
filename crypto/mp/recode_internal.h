// Signed-digit recodings of a scalar on 32-bit limbs, for the point
// multiplications of every curve: the digit of one signed window (constant
// time), the carry recoding of a comb into radix-64 digits (constant time),
// and the width-w non-adjacent form of a public scalar (variable time).
//
// A scalar is `words` limbs, least significant first; bits at or beyond
// 32 * words read as 0. Positions, widths and counts are public: the limbs
// read depend on them alone.
#pragma once

#include "crypto/mp/mp.h"
#include "crypto/runtime/ct.h"

#include <stdint.h>
#include <string.h>

// mp_scalar_bits: bits pos .. pos + count - 1 of k (count 1 to 32).
static inline uint32_t mp_scalar_bits(const mp_limb* k, uint32_t words, uint32_t pos,
                                      uint32_t count) noexcept
{
    const uint32_t i = pos / 32, sh = pos % 32;
    uint64_t v = i < words ? k[i] : 0;
    if (i + 1 < words)
        v |= (uint64_t)k[i + 1] << 32;
    return (uint32_t)(v >> sh) & (uint32_t)((1ull << count) - 1);
}

// mp_window_digit: signed digit j of width w (1 to 30) of k: the w bits from
// bit w*j plus the bit below (0 for j = 0), less 2^w when the window's top
// bit is set. Returns the magnitude (0 to 2^(w-1)) and sets *neg to all ones
// for a negative digit, else 0. Then k = sum of digit j * 2^(w*j) when the
// top window's top bit is clear. Constant time in k (masks only).
static inline uint32_t mp_window_digit(uint32_t* neg, const mp_limb* k, uint32_t words, uint32_t w,
                                       uint32_t j) noexcept
{
    const uint32_t c = j == 0 ? mp_scalar_bits(k, words, 0, w) << 1
                              : mp_scalar_bits(k, words, w * j - 1, w + 1);
    const uint32_t s = ct_mask_u32(c >> w);
    const uint32_t v = ct_select_u32(s, ((1u << (w + 1)) - 1) - c, c);
    *neg = s;
    return (v >> 1) + (v & 1);
}

// mp_comb_recode: `windows` radix-64 digits of k in -32 .. 31, each window's
// six bits plus the carry of the one below, written as index[i] = |digit| - 1
// (-1 for a zero digit) and sign[i] all ones for a negative digit. Digit i
// weighs 2^(6i); the sum is k when k < 2^(6 * windows - 1). Needs
// 6 * (windows - 1) < 32 * words. Constant time in k.
static inline void mp_comb_recode(int32_t* index, uint32_t* sign, const mp_limb* k, uint32_t words,
                                  uint32_t windows) noexcept
{
    uint32_t carry = 0;
    for (uint32_t i = 0; i < windows; i++) {
        const uint32_t v = mp_scalar_bits(k, words, 6 * i, 6) + carry;
        // v in 0 .. 64; v >= 32 becomes v - 64 with a carry into the next window.
        carry = (v + 32) >> 6;
        const int32_t a = (int32_t)v - (int32_t)(carry << 6);
        const uint32_t neg = ct_mask_u32((uint32_t)a >> 31);
        const uint32_t abs = ((uint32_t)a ^ neg) - neg;
        index[i] = (int32_t)abs - 1;
        sign[i] = neg;
    }
}

// mp_wnaf_recode: the width-w non-adjacent form of k (w 2 to 8) in n digits:
// digit i weighs 2^i, nonzero digits are odd, below 2^(w-1) in magnitude and
// at least w apart. The sum is k when k < 2^(n-1). Variable time: public
// scalars only.
static inline void mp_wnaf_recode(int8_t* digits, const mp_limb* k, uint32_t words, uint32_t w,
                                  uint32_t n) noexcept
{
    memset(digits, 0, n);
    uint32_t pos = 0, carry = 0;
    while (pos < n) {
        const uint32_t b32 = mp_scalar_bits(k, words, pos, 32);
        if ((b32 & 1) == carry) {
            pos++;
            continue;
        }
        // The last window may be cut short by n; the digit keeps width w's sign rule.
        const uint32_t width = n - pos < w ? n - pos : w;
        const uint32_t b = (b32 & ((1u << width) - 1)) + carry;
        carry = b >> (w - 1);
        digits[pos] = (int8_t)((int32_t)b - (int32_t)(carry << w));
        pos += width;
    }
}
