// Word helpers of the half-size verifications on W-word integers (public
// data, variable time): bit length, comparison, wrapping add and subtract,
// shifts, the sign of a two's complement value and the size of a lattice
// vector (first >= 0, second signed); then the reduction step and the choice
// of a short vector over any vector record with those two W-word members.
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

// (u, v) = (v, u - q v), q = floor(u.first / v.first).
template <class Vec>
void reduce_step(Vec* u, Vec* v) noexcept
{
    // Long division of u.first by v.first, applying each subtracted multiple
    // of v to both components, leaves u - q v with q the exact quotient.
    Vec rem = *u;
    uint32_t bu = bit_length(rem.first), bv = bit_length(v->first);
    if (bu >= bv) {
        uint32_t shift = bu - bv;
        decltype(rem.first) f, s;
        shl(f, v->first, shift);
        for (;;) {
            if (geq(rem.first, f)) {
                sub(rem.first, rem.first, f);
                shl(s, v->second, shift);
                sub(rem.second, rem.second, s);
            }
            if (shift == 0)
                break;
            shift--;
            shr1(f);
        }
    }
    *u = *v;
    *v = rem;
}

// out = the smallest of u, v and, when v is not zero, the next remainder w,
// v + w and v - w, among those of size below `below` (and with an odd second
// component when odd_only is set); false when none qualifies.
template <class Vec>
bool pick_short(Vec* out, const Vec& u, const Vec& v, uint32_t below, bool odd_only) noexcept
{
    Vec cand[5];
    int n = 0;
    cand[n++] = u;
    cand[n++] = v;
    if (!is_zero(v.first)) {
        Vec u2 = u, w = v;
        reduce_step(&u2, &w);
        cand[n++] = w;
        add(cand[n].first, v.first, w.first);
        add(cand[n].second, v.second, w.second);
        n++;
        sub(cand[n].first, v.first, w.first);
        sub(cand[n].second, v.second, w.second);
        n++;
    }
    uint32_t best = below;
    bool found = false;
    for (int i = 0; i < n; i++) {
        uint32_t size = vec_size(cand[i].first, cand[i].second);
        if ((!odd_only || (cand[i].second[0] & 1)) && size < best) {
            best = size;
            *out = cand[i];
            found = true;
        }
    }
    return found;
}

}  // namespace lattice_words
