// SHA-1 block function with the SHA extensions: four rounds per sha1rnds4,
// the schedule expanded with sha1msg1/sha1msg2 and sha1nexte.
#include "crypto/hash/internal.h"

#include <immintrin.h>
#include <utility>

namespace {

#define SHANI TARN_TARGET("sha,ssse3,sse4.1")

// Rounds 4g..4g+3. e[0] and e[1] alternate as the "next e" carrier; the
// schedule work for later groups is interleaved as the instructions expect.
template <int g>
SHANI inline __attribute__((always_inline)) void quad(__m128i& abcd, __m128i (&e)[2], __m128i (&w)[4],
                                                      const uint8_t* p, __m128i mask)
{
    if constexpr (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), mask);
    __m128i& cur = e[g & 1];
    if constexpr (g == 0)
        cur = _mm_add_epi32(cur, w[0]);
    else
        cur = _mm_sha1nexte_epu32(cur, w[g % 4]);
    e[(g + 1) & 1] = abcd;
    if constexpr (g >= 3 && g <= 18)
        w[(g + 1) % 4] = _mm_sha1msg2_epu32(w[(g + 1) % 4], w[g % 4]);
    abcd = _mm_sha1rnds4_epu32(abcd, cur, g / 5);
    if constexpr (g >= 1 && g <= 16)
        w[(g + 3) % 4] = _mm_sha1msg1_epu32(w[(g + 3) % 4], w[g % 4]);
    if constexpr (g >= 2 && g <= 17)
        w[(g + 2) % 4] = _mm_xor_si128(w[(g + 2) % 4], w[g % 4]);
}

template <int... g>
SHANI inline __attribute__((always_inline)) void block(__m128i& abcd, __m128i (&e)[2], const uint8_t* p,
                                                       __m128i mask, std::integer_sequence<int, g...>)
{
    __m128i w[4];
    (quad<g>(abcd, e, w, p, mask), ...);
}

// The kernel, inlined into both encodings below.
SHANI inline __attribute__((always_inline)) void compress(uint32_t state[5], const uint8_t* p,
                                                          uint32_t nblocks)
{
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    // a..d in one register, highest word first; e in the top word of another.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; nblocks; --nblocks, p += 64) {
        __m128i abcd_saved = abcd, e_saved = e0;
        __m128i e[2] = {e0, _mm_setzero_si128()};
        block(abcd, e, p, mask, std::make_integer_sequence<int, 20>());
        e0 = _mm_sha1nexte_epu32(e[0], e_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace

TARN_HASH_SHANI_ENTRIES(sha1_compress_shani, 5)
