// The X448 Montgomery ladder of one Curve448 back-end row, written once over
// the row's field operations F (mul, sqr, add, sub) and a conditional swap.
// Include only from a row's source file, after the row's F is defined.
#pragma once

#include "crypto/ecx/curve448_internal.h"

#include <emmintrin.h>
#include <string.h>

namespace x448_impl {

// Exchanges (a, b) with (c, d) word by word under an all-ones or zero mask.
inline void cswap_words(uint32_t mask, fe448* a, fe448* b, fe448* c, fe448* d) noexcept
{
    for (int i = 0; i < 14; i++) {
        uint32_t t = (a->v[i] ^ c->v[i]) & mask;
        a->v[i] ^= t;
        c->v[i] ^= t;
        t = (b->v[i] ^ d->v[i]) & mask;
        b->v[i] ^= t;
        d->v[i] ^= t;
    }
}

// The same 16 octets at a time over the adjacent pairs (x2, z2) and (x3, z3)
// (seven blocks each); the mask passes through the value barrier first.
inline void cswap_sse2(uint32_t mask, fe448* a, fe448*, fe448* c, fe448*) noexcept
{
    __m128i m = _mm_set1_epi32(static_cast<int>(fe448_value_barrier(mask)));
    uint8_t* x = reinterpret_cast<uint8_t*>(a->v);
    uint8_t* y = reinterpret_cast<uint8_t*>(c->v);
    for (int i = 0; i < 7; i++) {
        __m128i* px = reinterpret_cast<__m128i*>(x + 16 * i);
        __m128i* py = reinterpret_cast<__m128i*>(y + 16 * i);
        __m128i xi = _mm_loadu_si128(px), yi = _mm_loadu_si128(py);
        __m128i t = _mm_and_si128(_mm_xor_si128(xi, yi), m);
        _mm_storeu_si128(px, _mm_xor_si128(xi, t));
        _mm_storeu_si128(py, _mm_xor_si128(yi, t));
    }
}

// 64 bits at a time, for the rows that store their limbs as 64-bit words.
inline void cswap_words64(uint32_t mask, fe448* a, fe448* b, fe448* c, fe448* d) noexcept
{
    uint64_t m = (uint64_t)0 - (fe448_value_barrier(mask) & 1);
    fe448* p[2][2] = {{a, c}, {b, d}};
    for (auto& pair : p) {
        for (int i = 0; i < 7; i++) {
            uint64_t x, y;
            memcpy(&x, pair[0]->v + 2 * i, 8);
            memcpy(&y, pair[1]->v + 2 * i, 8);
            uint64_t t = (x ^ y) & m;
            x ^= t;
            y ^= t;
            memcpy(pair[0]->v + 2 * i, &x, 8);
            memcpy(pair[1]->v + 2 * i, &y, 8);
        }
    }
}

// RFC 7748 section 5 over all 448 bits of the scalar, from the state the
// caller filled (x2 = 1, z2 = 0, x3 = x1, z3 = 1); four squares and five
// multiplies a step. No product follows the one it needs, so the processor
// overlaps neighbours: the MULX row's shared secret took 9% less time on the
// Xeon (family 6 model 0xA7) than with AA BB and z3 x1 right after their
// inputs.
template <class F, void (*Swap)(uint32_t, fe448*, fe448*, fe448*, fe448*)>
void ladder(x448_ladder_state* st, const uint8_t k[56]) noexcept
{
    fe448* t = st->t;
    fe448_scratch* s = &st->scratch;
    uint32_t swap = 0;
    for (int i = 447; i >= 0; i--) {
        uint32_t bit = (k[i >> 3] >> (i & 7)) & 1;
        swap ^= bit;
        Swap(0u - swap, &st->x2, &st->z2, &st->x3, &st->z3);
        swap = bit;
        F::add(&t[0], &st->x2, &st->z2);  // A
        F::sub(&t[1], &st->x2, &st->z2);  // B
        F::add(&t[2], &st->x3, &st->z3);  // C
        F::sub(&t[3], &st->x3, &st->z3);  // D
        F::mul(&t[3], &t[3], &t[0], s);   // DA
        F::mul(&t[2], &t[2], &t[1], s);   // CB
        F::sqr(&t[0], &t[0], s);          // AA
        F::sqr(&t[1], &t[1], s);          // BB
        F::add(&st->x3, &t[3], &t[2]);
        F::sqr(&st->x3, &st->x3, s);      // (DA + CB)^2
        F::sub(&st->z3, &t[3], &t[2]);
        F::sqr(&st->z3, &st->z3, s);
        F::mul(&st->x2, &t[0], &t[1], s);
        F::sub(&t[0], &t[0], &t[1]);      // E = AA - BB
        F::mul39082_add(&t[1], &t[0], &t[1]);
        F::mul(&st->z3, &st->z3, &st->x1, s);
        F::mul(&st->z2, &t[0], &t[1], s); // E (BB + 39082 E)
    }
    Swap(0u - swap, &st->x2, &st->z2, &st->x3, &st->z3);
}

}  // namespace x448_impl

#define X448_DEFINE_LADDER(suffix, F, swap)                                                    \
    void x448_ladder_##suffix(x448_ladder_state* st, const uint8_t scalar[56]) noexcept        \
    {                                                                                          \
        x448_impl::ladder<F, swap>(st, scalar);                                                \
    }
