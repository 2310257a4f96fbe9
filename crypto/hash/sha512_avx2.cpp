// SHA-512 block function for AVX2 and BMI2. Blocks go in pairs: a 256-bit
// register holds two consecutive schedule words of the first block in its low
// lane and the same two words of the second block in its high lane, so one
// pass of vector code schedules both blocks. The words plus round constants
// are stored, and the rounds run in 64-bit registers with rorx: the first
// block's rounds interleaved with the pair's schedule, the second block's
// from the stored words. A lone last block is paired with itself.
#include "crypto/hash/internal.h"

#include <immintrin.h>

namespace {

#define AVX2 TARN_TARGET("avx2,bmi2")

AVX2 inline __m256i rotr(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// A rotation by 8 is a byte shuffle within each word.
AVX2 inline __m256i small_sigma0(__m256i x)
{
    const __m256i rot8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                          1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 1), _mm256_shuffle_epi8(x, rot8)),
                            _mm256_srli_epi64(x, 7));
}

AVX2 inline __m256i small_sigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 19), rotr(x, 61)), _mm256_srli_epi64(x, 6));
}

AVX2 inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
AVX2 inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }

// Words 2i and 2i+1 of both blocks, byte-swapped from big-endian.
AVX2 inline __m256i load_pair(const uint8_t* p0, const uint8_t* p1, int i)
{
    const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p1 + 16 * i),
                                    reinterpret_cast<const __m128i*>(p0 + 16 * i));
    return _mm256_shuffle_epi8(x, bswap);
}

// Stores X[i] + (K[2i], K[2i+1]) in both lanes; the first block reads words
// 4i and 4i+1 of wk, the second 4i+2 and 4i+3.
AVX2 inline void store_wk(uint64_t* wk, __m256i x, int i)
{
    __m256i k = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha512_round_constants + 2 * i)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * i), _mm256_add_epi64(x, k));
}

// Pair i+8 from the ring x of the last 16 words, where pair j (words 2j and
// 2j+1) sits in x[j mod 8]. vpalignr shifts within each lane, which keeps the
// two blocks apart.
AVX2 inline __m256i next_pair(const __m256i* x, int i)
{
    __m256i w16 = x[i & 7];
    __m256i w15 = _mm256_alignr_epi8(x[(i + 1) & 7], x[i & 7], 8);
    __m256i w7 = _mm256_alignr_epi8(x[(i + 5) & 7], x[(i + 4) & 7], 8);
    __m256i w2 = x[(i + 7) & 7];
    return _mm256_add_epi64(_mm256_add_epi64(small_sigma1(w2), w7),
                            _mm256_add_epi64(small_sigma0(w15), w16));
}

}  // namespace

// Maj as b ^ ((a ^ b) & (b ^ c)): its b ^ c is the a ^ b of the round
// before, which the compiler reuses once the rounds are unrolled.
#define ROUND(a, b, c, d, e, f, g, h, k)                                          \
    do {                                                                          \
        uint64_t t1_ = h + (k) + big_sigma1(e) + (g ^ (e & (f ^ g)));             \
        uint64_t t2_ = big_sigma0(a) + (b ^ ((a ^ b) & (b ^ c)));                 \
        d += t1_;                                                                 \
        h = t1_ + t2_;                                                            \
    } while (0)

// Rounds t and t+1 of the block whose words sit at offset `lane` in wk.
#define TWO(a, b, c, d, e, f, g, h, t, lane)                                      \
    ROUND(a, b, c, d, e, f, g, h, wk[2 * (t) + (lane)]);                         \
    ROUND(h, a, b, c, d, e, f, g, wk[2 * (t) + (lane) + 1])

#define EIGHT(t, lane)                                                            \
    TWO(a, b, c, d, e, f, g, h, (t) + 0, lane);                                   \
    TWO(g, h, a, b, c, d, e, f, (t) + 2, lane);                                   \
    TWO(e, f, g, h, a, b, c, d, (t) + 4, lane);                                   \
    TWO(c, d, e, f, g, h, a, b, (t) + 6, lane)

namespace {

// Rounds 0..79 of the block at `lane` (0 or 2) from a complete wk.
AVX2 inline void rounds(uint64_t* state, const uint64_t* wk, int lane)
{
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 10
    for (int t = 0; t < 80; t += 8) {
        EIGHT(t, lane);
    }
    sha2_add_state(state, a, b, c, d, e, f, g, h);
}

}  // namespace

AVX2 void sha512_compress_avx2(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    alignas(32) uint64_t wk[160];
    for (; nblocks; p += 256) {
        const uint8_t* p1 = nblocks > 1 ? p + 128 : p;
        __m256i x[8];
        for (int i = 0; i < 8; ++i) {
            x[i] = load_pair(p, p1, i);
            store_wk(wk, x[i], i);
        }
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Eight rounds of the first block per four new pairs of words.
#pragma GCC unroll 8
        for (int t = 0; t < 64; t += 8) {
            for (int j = 0; j < 4; ++j) {
                int i = t / 2 + j;
                x[i & 7] = next_pair(x, i);
                store_wk(wk, x[i & 7], i + 8);
            }
            // Read the words back from memory: a load is cheaper than
            // extracting a lane, which the compiler would do otherwise.
            __asm__("" ::: "memory");
            EIGHT(t, 0);
        }
        EIGHT(64, 0);
        EIGHT(72, 0);
        sha2_add_state(state, a, b, c, d, e, f, g, h);
        if (nblocks == 1)
            break;
        rounds(state, wk, 2);
        nblocks -= 2;
    }
}
