// SHA-512 block function with the message schedule computed two words at a
// time in SSE2 registers; the rounds run in plain 64-bit arithmetic.
#include "crypto/hash/frame_wipe_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <emmintrin.h>

namespace {

#define SSE2 TARN_TARGET("sse2")

SSE2 inline __m128i rotr(__m128i x, int n)
{
    return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}

SSE2 inline __m128i small_sigma0(__m128i x)
{
    return _mm_xor_si128(_mm_xor_si128(rotr(x, 1), rotr(x, 8)), _mm_srli_epi64(x, 7));
}

SSE2 inline __m128i small_sigma1(__m128i x)
{
    return _mm_xor_si128(_mm_xor_si128(rotr(x, 19), rotr(x, 61)), _mm_srli_epi64(x, 6));
}

inline uint64_t big_sigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t big_sigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }

// W[t] + K[t] for all 80 rounds of one block.
SSE2 inline void schedule(uint64_t* wk, const uint8_t* p)
{
    alignas(16) uint64_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = load_be64(p + 8 * t);
    for (int t = 16; t < 80; t += 2) {
        __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + t - 2));
        __m128i m7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t - 7));
        __m128i m15 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t - 15));
        __m128i m16 = _mm_load_si128(reinterpret_cast<const __m128i*>(w + t - 16));
        __m128i s = _mm_add_epi64(_mm_add_epi64(small_sigma1(m2), m7),
                                  _mm_add_epi64(small_sigma0(m15), m16));
        _mm_store_si128(reinterpret_cast<__m128i*>(w + t), s);
    }
    for (int t = 0; t < 80; t += 2) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(w + t));
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha512_round_constants + t));
        _mm_store_si128(reinterpret_cast<__m128i*>(wk + t), _mm_add_epi64(x, k));
    }
}

}  // namespace

#define ROUND(a, b, c, d, e, f, g, h, t)                                            \
    do {                                                                            \
        uint64_t t1_ = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + wk[t];             \
        uint64_t t2_ = big_sigma0(a) + ((a & b) | (c & (a | b)));                   \
        d += t1_;                                                                   \
        h = t1_ + t2_;                                                              \
    } while (0)

namespace {

// The rounds, in a frame of their own that the entry below clears; calls
// nothing and returns frame_low().
[[gnu::noinline]] SSE2 uintptr_t sha512_compress_blocks(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += 128) {
        alignas(16) uint64_t wk[80];
        schedule(wk, p);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 80; t += 8) {
            ROUND(a, b, c, d, e, f, g, h, t + 0);
            ROUND(h, a, b, c, d, e, f, g, t + 1);
            ROUND(g, h, a, b, c, d, e, f, t + 2);
            ROUND(f, g, h, a, b, c, d, e, t + 3);
            ROUND(e, f, g, h, a, b, c, d, t + 4);
            ROUND(d, e, f, g, h, a, b, c, t + 5);
            ROUND(c, d, e, f, g, h, a, b, t + 6);
            ROUND(b, c, d, e, f, g, h, a, t + 7);
        }
        sha2_add_state(state, a, b, c, d, e, f, g, h);
    }
    return frame_low();
}

}  // namespace

SSE2 void sha512_compress_sse2(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    // The rounds' frame held the block, its schedule and the working state
    // (under HMAC, the key pads'): cleared once a call, then the vector
    // registers the schedule went through.
    wipe_frames_down_to(sha512_compress_blocks(state, p, nblocks));
    TARN_WIPE_XMM();
}
