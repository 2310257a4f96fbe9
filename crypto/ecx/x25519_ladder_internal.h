// The X25519 Montgomery ladder of one back-end row, written once over the
// row's field operations F (mul, sqr, add, sub, mul121666_add) and its
// conditional swap.
// Include only from a row's source file, after the row's F is defined.
#pragma once

#include "crypto/ecx/internal.h"
#include "crypto/runtime/ct.h"

#include <emmintrin.h>

namespace x25519_impl {

// Exchanges a and b word by word under an all-ones or zero mask.
inline void cswap_words(uint32_t mask, fe25519* a, fe25519* b) noexcept
{
    for (int i = 0; i < 8; i++) {
        uint32_t t = (a->v[i] ^ b->v[i]) & mask;
        a->v[i] ^= t;
        b->v[i] ^= t;
    }
}

// The same 16 octets at a time; the mask passes through a call the compiler
// cannot see into, so it is never turned back into a branch.
inline void cswap_sse2(uint32_t mask, fe25519* a, fe25519* b) noexcept
{
    __m128i m = _mm_set1_epi32(static_cast<int>(fe25519_value_barrier(mask)));
    __m128i* x = reinterpret_cast<__m128i*>(a->v);
    __m128i* y = reinterpret_cast<__m128i*>(b->v);
    for (int i = 0; i < 2; i++) {
        __m128i xi = _mm_load_si128(x + i), yi = _mm_load_si128(y + i);
        __m128i t = _mm_and_si128(_mm_xor_si128(xi, yi), m);
        _mm_store_si128(x + i, _mm_xor_si128(xi, t));
        _mm_store_si128(y + i, _mm_xor_si128(yi, t));
    }
}

// RFC 7748 section 5 over bits 254..0 of the scalar (bit 255 is never read),
// starting from the state the caller filled: x2 = 1, z2 = 0, x3 = z3 = x1.
template <class F, void (*Swap)(uint32_t, fe25519*, fe25519*)>
void ladder(x25519_ladder_state* st, const uint8_t k[32]) noexcept
{
    fe25519* t = st->t;
    fe25519_scratch* s = &st->scratch;
    uint32_t swap = 0;
    for (int i = 254; i >= 0; i--) {
        uint32_t bit = (k[i >> 3] >> (i & 7)) & 1;
        swap ^= bit;
        uint32_t mask = 0u - swap;
        Swap(mask, &st->x2, &st->x3);
        Swap(mask, &st->z2, &st->z3);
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
        F::mul(&st->z3, &st->z3, &st->x1, s);  // x1 (DA - CB)^2
        F::mul(&st->x2, &t[0], &t[1], s);      // AA BB
        F::sub(&t[0], &t[0], &t[1]);           // E = AA - BB
        F::mul121666_add(&t[1], &t[0], &t[1]);
        F::mul(&st->z2, &t[0], &t[1], s);      // E (BB + 121666 E)
    }
    uint32_t mask = 0u - swap;
    Swap(mask, &st->x2, &st->x3);
    Swap(mask, &st->z2, &st->z3);
}

}  // namespace x25519_impl

#define X25519_DEFINE_LADDER(suffix, F, swap)                                                  \
    void x25519_ladder_##suffix(x25519_ladder_state* st, const uint8_t scalar[32]) noexcept    \
    {                                                                                          \
        x25519_impl::ladder<F, swap>(st, scalar);                                              \
    }
