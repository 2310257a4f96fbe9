// Word helpers of the half-size verifications on W-word integers (public
// data, variable time): bit length, comparison, wrapping add and subtract,
// shifts, the sign of a two's complement value and the size of a lattice
// vector (first >= 0, second signed).
#pragma once

#include <stdint.h>
#include <string.h>

namespace lattice_words {

template <int W>
uint32_t bit_length(const uint32_t (&a)[W]) noexcept
{
    for (int i = W - 1; i >= 0; i--)
        if (a[i])
            return 32 * i + 32 - __builtin_clz(a[i]);
    return 0;
}

template <int W>
bool is_zero(const uint32_t (&a)[W]) noexcept
{
    return bit_length(a) == 0;
}

// a >= b (unsigned)
template <int W>
bool geq(const uint32_t (&a)[W], const uint32_t (&b)[W]) noexcept
{
    for (int i = W - 1; i >= 0; i--)
        if (a[i] != b[i])
            return a[i] > b[i];
    return true;
}

template <int W>
void add(uint32_t (&r)[W], const uint32_t (&a)[W], const uint32_t (&b)[W]) noexcept
{
    uint64_t c = 0;
    for (int i = 0; i < W; i++) {
        c += (uint64_t)a[i] + b[i];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
}

template <int W>
void sub(uint32_t (&r)[W], const uint32_t (&a)[W], const uint32_t (&b)[W]) noexcept
{
    uint64_t borrow = 0;
    for (int i = 0; i < W; i++) {
        uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        r[i] = (uint32_t)d;
        borrow = d >> 63;
    }
}

template <int W>
void shl(uint32_t (&r)[W], const uint32_t (&a)[W], uint32_t s) noexcept
{
    uint32_t words = s / 32, bits = s % 32;
    for (int i = W - 1; i >= 0; i--) {
        int src = i - (int)words;
        uint32_t v = src >= 0 ? a[src] << bits : 0;
        if (bits && src > 0)
            v |= a[src - 1] >> (32 - bits);
        r[i] = v;
    }
}

template <int W>
void shr1(uint32_t (&a)[W]) noexcept
{
    for (int i = 0; i < W; i++)
        a[i] = (a[i] >> 1) | (i + 1 < W ? a[i + 1] << 31 : 0);
}

template <int W>
bool negative(const uint32_t (&a)[W]) noexcept
{
    return a[W - 1] >> 31;
}

// Larger bit length of the first component and of the second without its sign.
template <int W>
uint32_t vec_size(const uint32_t (&first)[W], const uint32_t (&second)[W]) noexcept
{
    uint32_t m[W];
    if (negative(second))
        for (int i = 0; i < W; i++)
            m[i] = ~second[i];  // -c - 1
    else
        memcpy(m, second, sizeof m);
    uint32_t a = bit_length(first), b = bit_length(m);
    return a > b ? a : b;
}

}  // namespace lattice_words
