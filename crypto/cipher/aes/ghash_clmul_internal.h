// Carry-less-multiply GHASH pieces shared by the PCLMULQDQ and VPCLMULQDQ
// tiers, all static so that each tier's file keeps its own copy compiled for
// its own instruction set. Register form: the native 128-bit value of an
// element (the state's halves swapped, blocks byte-reversed). Constant-time:
// no branch or index on secret data.
#pragma once

#include "crypto/cipher/aes/internal.h"

#include <immintrin.h>

#define GHASH_CLMUL TARN_TARGET("pclmul,ssse3")

namespace {

// The unreduced 256-bit sum of a group: low-by-low, high-by-high and the
// Karatsuba middle terms (uncorrected), each summed over the group's blocks.
struct clmul_sum {
    __m128i lo, hi, mid;
};

GHASH_CLMUL inline __m128i clmul_bswap_mask()
{
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

GHASH_CLMUL inline __m128i clmul_load_block(const uint8_t* p)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), clmul_bswap_mask());
}

GHASH_CLMUL inline __m128i clmul_load_state(const ghash_state* st)
{
    return _mm_set_epi64x(int64_t(st->accumulator[0]), int64_t(st->accumulator[1]));
}

GHASH_CLMUL inline void clmul_store_state(ghash_state* st, __m128i y)
{
    st->accumulator[1] = uint64_t(_mm_cvtsi128_si64(y));
    st->accumulator[0] = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(y, y)));
}

GHASH_CLMUL inline __m128i clmul_entry(const ghash_key* k, uint32_t i)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(k->shifted_powers[i]));
}

GHASH_CLMUL inline __m128i clmul_folded(const ghash_key* k, uint32_t i)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(k->folded_powers[i]));
}

// Adds x times h with three products; kh holds low XOR high of h.
GHASH_CLMUL inline void clmul_add_karatsuba(clmul_sum& s, __m128i x, __m128i h, __m128i kh)
{
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(x, h, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(x, h, 0x11));
    const __m128i xf = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E));
    s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(xf, kh, 0x00));
}

// Adds x times h with four products; the middle sum is kept already corrected.
GHASH_CLMUL inline void clmul_add_schoolbook(clmul_sum& s, __m128i x, __m128i h)
{
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(x, h, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(x, h, 0x11));
    s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(x, h, 0x01));
    s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(x, h, 0x10));
}

// The low 128 bits T reduced twice by the 0xC2 constant, plus the high half.
GHASH_CLMUL inline __m128i clmul_reduce(__m128i lo, __m128i hi)
{
    const __m128i poly = _mm_set_epi64x(0, int64_t(0xC200000000000000ull));
    __m128i t = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
    t = _mm_xor_si128(_mm_shuffle_epi32(t, 0x4E), _mm_clmulepi64_si128(t, poly, 0x00));
    return _mm_xor_si128(t, hi);
}

// Folds a corrected middle term into the 256-bit total and reduces.
GHASH_CLMUL inline __m128i clmul_finish_corrected(const clmul_sum& s)
{
    const __m128i lo = _mm_xor_si128(s.lo, _mm_slli_si128(s.mid, 8));
    const __m128i hi = _mm_xor_si128(s.hi, _mm_srli_si128(s.mid, 8));
    return clmul_reduce(lo, hi);
}

// Corrects the Karatsuba middle sum by the low and high sums, then reduces.
GHASH_CLMUL inline __m128i clmul_finish_karatsuba(clmul_sum s)
{
    s.mid = _mm_xor_si128(s.mid, _mm_xor_si128(s.lo, s.hi));
    return clmul_finish_corrected(s);
}

GHASH_CLMUL inline clmul_sum clmul_zero()
{
    return {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
}

// One block: (y XOR x) times H by four products with H * x^-1.
GHASH_CLMUL inline __m128i clmul_single(const ghash_key* k, __m128i y, const uint8_t* p)
{
    clmul_sum s = clmul_zero();
    clmul_add_schoolbook(s, _mm_xor_si128(y, clmul_load_block(p)), clmul_entry(k, 47));
    return clmul_finish_corrected(s);
}

// A group of n blocks with one reduction on 128-bit registers: Karatsuba
// (three products a block) or schoolbook (four).
template <bool Karatsuba>
GHASH_CLMUL inline __m128i clmul_group(const ghash_key* k, __m128i y, const uint8_t* p, uint32_t n)
{
    clmul_sum s = clmul_zero();
    const uint32_t first = 48 - n;
    __m128i x = _mm_xor_si128(y, clmul_load_block(p));
    for (uint32_t j = 0; j < n; j++) {
        if (j > 0)
            x = clmul_load_block(p + 16 * j);
        if constexpr (Karatsuba)
            clmul_add_karatsuba(s, x, clmul_entry(k, first + j), clmul_folded(k, first + j));
        else
            clmul_add_schoolbook(s, x, clmul_entry(k, first + j));
    }
    return Karatsuba ? clmul_finish_karatsuba(s) : clmul_finish_corrected(s);
}

// The grouping of every carry-less tier: from LongFrom blocks on, groups of
// 48 while more than 47 remain; then groups of 24 while more than 23 remain;
// then one block alone or one group of the rest. group(k, y, p, n) absorbs a
// group of 2..48 blocks with one reduction.
template <uint32_t LongFrom, class Group>
GHASH_CLMUL inline void clmul_update(ghash_state* st, const uint8_t* data, uint32_t n, Group group)
{
    if (n == 0)
        return;
    const ghash_key* k = st->key_table;
    __m128i y = clmul_load_state(st);
    for (const uint32_t size : {48u, 24u}) {
        if (size == 48 && n < LongFrom)
            continue;
        while (n >= size) {
            y = group(k, y, data, size);
            data += 16 * size;
            n -= size;
        }
    }
    if (n == 1)
        y = clmul_single(k, y, data);
    else if (n >= 2)
        y = group(k, y, data, n);
    clmul_store_state(st, y);
}

}  // namespace
