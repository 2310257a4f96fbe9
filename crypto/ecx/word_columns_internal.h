// Product scanning on N 32-bit words, the core of the portable multiply and
// square of both fields: t (2N words) = x y or x^2, column by column with a
// three-word accumulator. No branch or index depends on the words.
#pragma once

#include <stdint.h>

namespace word_columns {

template <int N>
inline void mul(uint32_t* t, const uint32_t* x, const uint32_t* y) noexcept
{
    uint64_t c0 = 0;  // the accumulator's low two words
    uint32_t c2 = 0;
    for (int k = 0; k < 2 * N - 1; k++) {
        int lo = k < N ? 0 : k - (N - 1);
        int hi = k < N ? k : N - 1;
        for (int i = lo; i <= hi; i++) {
            uint64_t p = (uint64_t)x[i] * y[k - i];
            c0 += p;
            c2 += c0 < p;
        }
        t[k] = (uint32_t)c0;
        c0 = (c0 >> 32) | ((uint64_t)c2 << 32);
        c2 = 0;
    }
    t[2 * N - 1] = (uint32_t)c0;
}

// Per column: the distinct cross products doubled, the diagonal square, and
// the previous column's carry.
template <int N>
inline void sqr(uint32_t* t, const uint32_t* x) noexcept
{
    uint64_t carry = 0;
    for (int k = 0; k < 2 * N - 1; k++) {
        uint64_t s0 = 0;
        uint32_t s2 = 0;
        int lo = k < N ? 0 : k - (N - 1);
        for (int i = lo; 2 * i < k; i++) {
            uint64_t p = (uint64_t)x[i] * x[k - i];
            s0 += p;
            s2 += s0 < p;
        }
        s2 = (s2 << 1) | (uint32_t)(s0 >> 63);
        s0 <<= 1;
        if ((k & 1) == 0) {
            uint64_t p = (uint64_t)x[k / 2] * x[k / 2];
            s0 += p;
            s2 += s0 < p;
        }
        s0 += carry;
        s2 += s0 < carry;
        t[k] = (uint32_t)s0;
        carry = (s0 >> 32) | ((uint64_t)s2 << 32);
    }
    t[2 * N - 1] = (uint32_t)carry;
}

}  // namespace word_columns
