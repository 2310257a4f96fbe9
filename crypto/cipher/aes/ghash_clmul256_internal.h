// Two-block (256-bit VPCLMULQDQ) GHASH pieces shared by the AVX2 and AVX-512
// tiers, static so that each tier's file keeps its own copy. Constant-time:
// no branch or index on secret data.
#pragma once

#include "crypto/cipher/aes/ghash_clmul_internal.h"

#define GHASH_CLMUL256 TARN_TARGET("avx2,vpclmulqdq,pclmul,ssse3")

namespace {

struct clmul_sum256 {
    __m256i lo, hi, mid;
};

GHASH_CLMUL256 inline clmul_sum256 clmul256_zero()
{
    return {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
}

// Two blocks byte-reversed into register form, y XORed into the first.
GHASH_CLMUL256 inline __m256i clmul256_load_pair(const uint8_t* p, __m128i y)
{
    const __m256i rev = _mm256_broadcastsi128_si256(clmul_bswap_mask());
    const __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), rev);
    return _mm256_xor_si256(x, _mm256_set_m128i(_mm_setzero_si128(), y));
}

// Adds blocks x (two lanes) times shifted entries i and i + 1, Karatsuba.
GHASH_CLMUL256 inline void clmul256_add(clmul_sum256& s, __m256i x, const ghash_key* k, uint32_t i)
{
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k->shifted_powers[i]));
    const __m256i kh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k->folded_powers[i]));
    s.lo = _mm256_xor_si256(s.lo, _mm256_clmulepi64_epi128(x, h, 0x00));
    s.hi = _mm256_xor_si256(s.hi, _mm256_clmulepi64_epi128(x, h, 0x11));
    const __m256i xf = _mm256_xor_si256(x, _mm256_shuffle_epi32(x, 0x4E));
    s.mid = _mm256_xor_si256(s.mid, _mm256_clmulepi64_epi128(xf, kh, 0x00));
}

GHASH_CLMUL256 inline __m128i clmul256_fold(__m256i v)
{
    return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Adds the two lanes of each sum into s.
GHASH_CLMUL256 inline void clmul256_fold_into(clmul_sum& s, const clmul_sum256& w)
{
    s.lo = _mm_xor_si128(s.lo, clmul256_fold(w.lo));
    s.hi = _mm_xor_si128(s.hi, clmul256_fold(w.hi));
    s.mid = _mm_xor_si128(s.mid, clmul256_fold(w.mid));
}

// Blocks j .. n-1 of a group of n (entries from 48 - n on): pairs in 256-bit
// registers, an odd last block in a 128-bit one. y goes into block j when
// j = 0 (pass zero otherwise).
GHASH_CLMUL256 inline void clmul256_add_tail(clmul_sum& s, const ghash_key* k, __m128i y,
                                             const uint8_t* p, uint32_t j, uint32_t n)
{
    const uint32_t first = 48 - n;
    clmul_sum256 w = clmul256_zero();
    for (; j + 1 < n; j += 2) {
        clmul256_add(w, clmul256_load_pair(p + 16 * j, y), k, first + j);
        y = _mm_setzero_si128();
    }
    clmul256_fold_into(s, w);
    if (j < n)
        clmul_add_karatsuba(s, _mm_xor_si128(y, clmul_load_block(p + 16 * j)), clmul_entry(k, first + j),
                            clmul_folded(k, first + j));
}

}  // namespace
