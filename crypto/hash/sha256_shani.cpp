// SHA-256 block function with the SHA extensions: two rounds per sha256rnds2,
// the schedule expanded with sha256msg1/sha256msg2.
#include "crypto/hash/internal.h"

#include <immintrin.h>
#include <utility>

namespace {

#define SHANI TARN_TARGET("sha,ssse3,sse4.1")

// Four rounds of group g (message words 4g..4g+3) on the state pair, and the
// schedule work interleaved with them: w[(g+1)%4] is completed for group g+1
// and w[(g-1)%4] gets its first half for group g+3.
template <int g>
SHANI inline __attribute__((always_inline)) void quad(__m128i& abef, __m128i& cdgh, __m128i (&w)[4],
                                                      const uint8_t* p, __m128i mask)
{
    if constexpr (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), mask);
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + 4 * g));
    __m128i msg = _mm_add_epi32(w[g % 4], k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    if constexpr (g >= 3 && g <= 14) {
        __m128i t = _mm_alignr_epi8(w[g % 4], w[(g + 3) % 4], 4);
        w[(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) % 4], t), w[g % 4]);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0e));
    if constexpr (g >= 1 && g <= 12)
        w[(g + 3) % 4] = _mm_sha256msg1_epu32(w[(g + 3) % 4], w[g % 4]);
}

template <int... g>
SHANI inline __attribute__((always_inline)) void block(__m128i& abef, __m128i& cdgh, const uint8_t* p,
                                                       __m128i mask, std::integer_sequence<int, g...>)
{
    __m128i w[4];
    (quad<g>(abef, cdgh, w, p, mask), ...);
}

// The kernel, inlined into both encodings below.
SHANI inline __attribute__((always_inline)) void compress(uint32_t state[8], const uint8_t* p,
                                                          uint32_t nblocks)
{
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions want (a, b, e, f) and (c, d, g, h) in two registers.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
    for (; nblocks; --nblocks, p += 64) {
        __m128i abef_saved = abef, cdgh_saved = cdgh;
        block(abef, cdgh, p, mask, std::make_integer_sequence<int, 16>());
        abef = _mm_add_epi32(abef, abef_saved);
        cdgh = _mm_add_epi32(cdgh, cdgh_saved);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

TARN_HASH_SHANI_ENTRIES(sha256_compress_shani, 8)
