// Poly1305 on AVX2, four blocks per group in four 64-bit lanes, each lane
// multiplied by r^4 per group; in the last group the lanes take r^4, r^3,
// r^2 and r, so that block k of the message gets its power of r. The lanes
// are added at the end. The loads leave blocks 0, 2, 1, 3 of a group in
// lanes 0-3, and the last-group powers follow that order. The pairs kernel
// takes two groups a step (r^8 and r^4, the last pair r^8 .. r^5 and the lane
// powers), one carry chain per pair: the chain through the accumulator bounds
// the one-group loop. Both give the portable loop's tags.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define P_TARGET TARN_TARGET("avx2")

namespace {

using vec = __m256i;

struct vops {
    P_TARGET static vec load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    P_TARGET static vec add(vec a, vec b) { return _mm256_add_epi64(a, b); }
    P_TARGET static vec mul(vec a, vec b) { return _mm256_mul_epu32(a, b); }
    template <int N>
    P_TARGET static vec srli(vec a) { return _mm256_srli_epi64(a, N); }
    template <int N>
    P_TARGET static vec slli(vec a) { return _mm256_slli_epi64(a, N); }
    P_TARGET static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
    P_TARGET static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
    P_TARGET static vec set1(uint64_t v) { return _mm256_set1_epi64x(int64_t(v)); }
    P_TARGET static vec unpacklo(vec a, vec b) { return _mm256_unpacklo_epi64(a, b); }
    P_TARGET static vec unpackhi(vec a, vec b) { return _mm256_unpackhi_epi64(a, b); }
};

#include "crypto/cipher/poly1305_simd.inc"

// The groups one at a time, or two at a time (Pairs).
template <bool Pairs>
P_TARGET void blocks(poly1305_state* st, const uint8_t* data, uint32_t groups)
{
    uint32_t p1[5], p2[5], p3[5], p4[5], h0[5];
    poly1305_copy_limbs(st->r, p1);
    poly1305_mul(p2, p1, p1);
    poly1305_mul(p3, p2, p1);
    poly1305_mul(p4, p2, p2);
    poly1305_load_h(st, h0);

    limbs r4, rl, h;
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        r4.v[i] = _mm256_set1_epi64x(p4[i]);
        rl.v[i] = _mm256_set_epi64x(p1[i], p3[i], p2[i], p4[i]);
        h.v[i] = _mm256_set_epi64x(0, 0, 0, h0[i]);
    }
    if constexpr (Pairs)
        absorb_pairs(h, data, groups, r4, rl);
    else
        absorb_groups(h, data, groups, r4, rl);

    uint32_t sum[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        __m128i v = _mm_add_epi64(_mm256_castsi256_si128(h.v[i]), _mm256_extracti128_si256(h.v[i], 1));
        v = _mm_add_epi64(v, _mm_unpackhi_epi64(v, v));
        sum[i] = uint32_t(_mm_cvtsi128_si32(v));
    }
    poly1305_store_h(st, sum);
    mem_wipe(p1, sizeof p1);
    mem_wipe(p2, sizeof p2);
    mem_wipe(p3, sizeof p3);
    mem_wipe(p4, sizeof p4);
    mem_wipe(h0, sizeof h0);
    mem_wipe(sum, sizeof sum);
}

}  // namespace

POLY1305_EXPORT(avx2)
