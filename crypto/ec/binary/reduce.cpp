// Reduction of double-length products modulo the field polynomial: the
// generic fold over the record's exponents and one straight-line form per
// standard polynomial. Both fold the words above the field from the top down
// (each lower exponent lies at least a word below x^m, so a folded word never
// lands on itself), then the bits of the top word at and above m.
#include "crypto/ec/binary/internal.h"

void gf2m_reduce_generic(uint32_t* dst, uint32_t* src, const ec2m_curve* curve) noexcept
{
    const uint32_t m = curve->m;
    const uint32_t n = (m + 31) / 32;
    const uint32_t t = m / 32;
    const uint32_t s = m % 32;
    const uint32_t count = curve->exp_count;
    const uint32_t* exps = curve->exps;
    for (uint32_t i = 2 * n - 1; i > t; i--) {
        const uint32_t f = src[i];
        for (uint32_t j = 0; j < count; j++) {
            const uint32_t d = m - exps[j];
            const uint32_t q = i - d / 32;
            const uint32_t r = d % 32;
            src[q] ^= f >> r;
            if (r != 0)
                src[q - 1] ^= f << (32 - r);
        }
    }
    const uint32_t b = src[t] >> s;
    src[t] &= s ? (1u << s) - 1 : 0;
    for (uint32_t j = 0; j < count; j++) {
        const uint32_t k = exps[j];
        src[k / 32] ^= b << (k % 32);
        if (k % 32 != 0)
            src[k / 32 + 1] ^= b >> (32 - k % 32);
    }
    if (dst != src)
        gf2m_copy(dst, src, n);
}

namespace {

// The fold of the generic form with every count a constant, unrolled by the
// compiler: K lists the lower exponents, the final 0 included.
template <uint32_t M, uint32_t... K>
void reduce_fixed(uint32_t* dst, uint32_t* src) noexcept
{
    constexpr uint32_t n = (M + 31) / 32;
    constexpr uint32_t t = M / 32;
    constexpr uint32_t s = M % 32;
#pragma GCC unroll 40
    for (uint32_t i = 2 * n - 1; i > t; i--) {
        const uint32_t f = src[i];
        (
            [&] {
                constexpr uint32_t d = M - K;
                constexpr uint32_t r = d % 32;
                src[i - d / 32] ^= f >> r;
                if constexpr (r != 0)
                    src[i - d / 32 - 1] ^= f << (32 - r);
            }(),
            ...);
    }
    const uint32_t b = src[t] >> s;
    if constexpr (s != 0)
        src[t] &= (1u << s) - 1;
    else
        src[t] = 0;
    (
        [&] {
            constexpr uint32_t w = K / 32;
            constexpr uint32_t r = K % 32;
            src[w] ^= b << r;
            if constexpr (r != 0)
                src[w + 1] ^= b >> (32 - r);
        }(),
        ...);
    if (dst != src) {
#pragma GCC unroll 18
        for (uint32_t i = 0; i < n; i++)
            dst[i] = src[i];
    }
}

using reduce_fn = void(uint32_t* dst, uint32_t* src) noexcept;

struct fixed_row {
    uint32_t m, k1, k2, k3;  // k2 = k3 = 0 for a trinomial
    reduce_fn* fn;
};

constexpr fixed_row fixed_rows[] = {
    {113, 9, 0, 0, reduce_fixed<113, 9, 0>},
    {131, 8, 3, 2, reduce_fixed<131, 8, 3, 2, 0>},
    {155, 62, 0, 0, reduce_fixed<155, 62, 0>},
    {163, 7, 6, 3, reduce_fixed<163, 7, 6, 3, 0>},
    {163, 8, 2, 1, reduce_fixed<163, 8, 2, 1, 0>},
    {176, 43, 2, 1, reduce_fixed<176, 43, 2, 1, 0>},
    {185, 69, 0, 0, reduce_fixed<185, 69, 0>},
    {191, 9, 0, 0, reduce_fixed<191, 9, 0>},
    {193, 15, 0, 0, reduce_fixed<193, 15, 0>},
    {208, 83, 2, 1, reduce_fixed<208, 83, 2, 1, 0>},
    {233, 74, 0, 0, reduce_fixed<233, 74, 0>},
    {239, 158, 0, 0, reduce_fixed<239, 158, 0>},
    {239, 36, 0, 0, reduce_fixed<239, 36, 0>},
    {272, 56, 3, 1, reduce_fixed<272, 56, 3, 1, 0>},
    {283, 12, 7, 5, reduce_fixed<283, 12, 7, 5, 0>},
    {304, 11, 2, 1, reduce_fixed<304, 11, 2, 1, 0>},
    {359, 68, 0, 0, reduce_fixed<359, 68, 0>},
    {368, 85, 2, 1, reduce_fixed<368, 85, 2, 1, 0>},
    {409, 87, 0, 0, reduce_fixed<409, 87, 0>},
    {431, 120, 0, 0, reduce_fixed<431, 120, 0>},
    {571, 10, 5, 2, reduce_fixed<571, 10, 5, 2, 0>},
};

bool matches(const fixed_row& row, const ec2m_curve* curve) noexcept
{
    if (row.k2 == 0)
        return curve->exp_count == 2 && curve->exps[0] == row.k1;
    return curve->exp_count == 4 && curve->exps[0] == row.k1 && curve->exps[1] == row.k2 &&
           curve->exps[2] == row.k3;
}

// The straight-line form of the curve's polynomial, or null. A switch on the
// degree (public) finds the one or two candidate rows: this runs at every
// reduction.
reduce_fn* find_fixed(const ec2m_curve* curve) noexcept
{
    uint32_t first;
    switch (curve->m) {
    case 113: first = 0; break;
    case 131: first = 1; break;
    case 155: first = 2; break;
    case 163: first = 3; break;
    case 176: first = 5; break;
    case 185: first = 6; break;
    case 191: first = 7; break;
    case 193: first = 8; break;
    case 208: first = 9; break;
    case 233: first = 10; break;
    case 239: first = 11; break;
    case 272: first = 13; break;
    case 283: first = 14; break;
    case 304: first = 15; break;
    case 359: first = 16; break;
    case 368: first = 17; break;
    case 409: first = 18; break;
    case 431: first = 19; break;
    case 571: first = 20; break;
    default: return nullptr;
    }
    constexpr uint32_t rows = sizeof fixed_rows / sizeof fixed_rows[0];
    for (uint32_t i = first; i < rows && fixed_rows[i].m == curve->m; i++)
        if (matches(fixed_rows[i], curve))
            return fixed_rows[i].fn;
    return nullptr;
}

}  // namespace

bool gf2m_reduce_specialised(const ec2m_curve* curve) noexcept { return find_fixed(curve) != nullptr; }

void gf2m_reduce(uint32_t* dst, uint32_t* src, const ec2m_curve* curve) noexcept
{
    if (reduce_fn* fn = find_fixed(curve))
        fn(dst, src);
    else
        gf2m_reduce_generic(dst, src, curve);
}
