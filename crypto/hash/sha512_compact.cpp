// SHA-512 block function in little code, for AVX-512VL and BMI2: eight
// rounds written out and run ten times, the message schedule two words at a
// time with native vector rotations, eight words ahead of the rounds so that
// the two overlap. About 1.7 KB where the two-block tiers take 20: the
// kernel of short inputs hashed once, cold (an Ed25519 signature's three
// hashes), where fetching the code costs more than the rounds; warm it is
// about 15% slower per block than the AVX-512 tier. Constant time: fixed
// loop counts, no table indexed by data.
#include "crypto/hash/frame_wipe_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/runtime/sign_text.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

#define TIER TARN_TARGET("bmi2,avx512f,avx512vl")

namespace {

TIER inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
TIER inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }

TIER inline __m128i small_sigma0(__m128i x)
{
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 1), _mm_ror_epi64(x, 8), _mm_srli_epi64(x, 7), 0x96);
}

TIER inline __m128i small_sigma1(__m128i x)
{
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 19), _mm_ror_epi64(x, 61), _mm_srli_epi64(x, 6), 0x96);
}

// Words t and t + 1 (t even) stored in w, and with their round constants in wk.
TIER inline void store_pair(uint64_t* w, uint64_t* wk, __m128i x, int t)
{
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha512_round_constants + t));
    _mm_store_si128(reinterpret_cast<__m128i*>(w + t), x);
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + t), _mm_add_epi64(x, k));
}

// Words t and t + 1 of the block (t < 16), from big-endian.
TIER inline __m128i load_pair(const uint8_t* p, int t)
{
    const __m128i bswap = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * t)), bswap);
}

// Words t and t + 1 (t >= 16) from the sixteen before them.
TIER inline __m128i next_pair(const uint64_t* w, int t)
{
    const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + t - 2));
    const __m128i m7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t - 7));
    const __m128i m15 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t - 15));
    const __m128i m16 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + t - 16));
    return _mm_add_epi64(_mm_add_epi64(small_sigma1(m2), m7), _mm_add_epi64(small_sigma0(m15), m16));
}

}  // namespace

// Round j of a group of eight, k[j] its word plus constant. The AVX-512
// tier's round: Maj as b ^ ((a ^ b) & (b ^ c)), Sigma1(e) added last.
#define ROUND(a, b, c, d, e, f, g, h, j)                                          \
    do {                                                                          \
        uint64_t t1_ = h + k[j] + (g ^ (e & (f ^ g)));                            \
        uint64_t s1_ = big_sigma1(e);                                             \
        d += t1_;                                                                 \
        d += s1_;                                                                 \
        h = t1_ + (b ^ ((a ^ b) & (b ^ c)));                                      \
        h += s1_;                                                                 \
        h += big_sigma0(a);                                                       \
    } while (0)

namespace {

// The rounds, in a frame of their own that the entry below clears; calls
// nothing and returns frame_low().
TIER TARN_SIGN_TEXT __attribute__((noinline))
uintptr_t sha512_compress_blocks(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += 128) {
        alignas(16) uint64_t w[80], wk[80];
#pragma GCC unroll 1
        for (int t = 0; t < 16; t += 2)
            store_pair(w, wk, load_pair(p, t), t);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 1
        for (int t = 0; t < 80; t += 8) {
            // Words t + 16 .. t + 23 while rounds t .. t + 7 run: work
            // independent of the rounds' chain, which the processor overlaps.
            if (t < 64) {
                for (int j = t + 16; j < t + 24; j += 2)
                    store_pair(w, wk, next_pair(w, j), j);
            }
            const uint64_t* k = wk + t;
            ROUND(a, b, c, d, e, f, g, h, 0);
            ROUND(h, a, b, c, d, e, f, g, 1);
            ROUND(g, h, a, b, c, d, e, f, 2);
            ROUND(f, g, h, a, b, c, d, e, 3);
            ROUND(e, f, g, h, a, b, c, d, 4);
            ROUND(d, e, f, g, h, a, b, c, 5);
            ROUND(c, d, e, f, g, h, a, b, 6);
            ROUND(b, c, d, e, f, g, h, a, 7);
        }
        sha2_add_state(state, a, b, c, d, e, f, g, h);
    }
    return frame_low();
}

}  // namespace

// Placed with the short-input row that calls it (sha512.cpp).
TIER TARN_SIGN_TEXT
void sha512_compress_compact(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    // The rounds' frame held the block, its schedule and the working state
    // (under HMAC, the key pads'): cleared once a call, then the vector
    // registers the schedule went through, zmm16-31 too (VZEROALL leaves
    // them).
    wipe_frames_down_to(sha512_compress_blocks(state, p, nblocks));
    TARN_WIPE_ZMM();
}
