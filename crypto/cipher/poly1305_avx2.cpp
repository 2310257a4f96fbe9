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
    P_TARGET static void keep(vec& a) { __asm__("" : "+v"(a)); }
};

#include "crypto/cipher/poly1305_simd.inc"

// The lane powers (lanes 0-3: r^4, r^2, r^3, r) and r^4 in every lane,
// computed in the vector unit: r^2 in every lane, then (r^2, r^2, r^2, r)
// times (r^2, 1, r, 1). Two products in a row, where three scalar ones
// (r^2, then r^3 and r^4) took twice as long, which a short message felt.
// The limbs come out carried as products are (a little above 2^26 at most),
// which products() allows of a multiplier. Inlined, so that clang keeps
// its results in registers rather than in blocks' frame.
[[gnu::always_inline]] P_TARGET inline void lane_powers(const uint32_t r[5], limbs& rl, limbs& r4)
{
    limbs r1, s1, x, y, sy;
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        r1.v[i] = _mm256_set1_epi64x(r[i]);
    times5(s1, r1);
    limbs sq = r1;
    mul_carry(sq, r1, s1);
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        // 32-bit elements 2k and 2k + 1 are lane k.
        x.v[i] = _mm256_blend_epi32(sq.v[i], r1.v[i], 0xC0);
        const vec one = i == 0 ? _mm256_set_epi64x(1, 0, 1, 0) : _mm256_setzero_si256();
        y.v[i] = _mm256_blend_epi32(_mm256_blend_epi32(sq.v[i], r1.v[i], 0x30), one, 0xCC);
    }
    times5(sy, y);
    rl = x;
    mul_carry(rl, y, sy);
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        r4.v[i] = _mm256_permute4x64_epi64(rl.v[i], 0x00);
}

// The groups one at a time, or two at a time (Pairs).
template <bool Pairs>
[[gnu::noinline]] P_TARGET void blocks(poly1305_state* st, const uint8_t* data, uint32_t groups)
{
    limbs r4, rl, h;
    lane_powers(st->r, rl, r4);
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        h.v[i] = _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(st->h[i])));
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
    // Every register cleared: they held the powers of r and the accumulator.
    __asm__ __volatile__("vzeroall"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                           "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

// Bounds on the stack blocks<false> and blocks<true> use with their callees
// below the kernels' callers, read from the disassembly (the return address,
// blocks' own frame with its saved registers and up to 31 bytes of
// alignment, 72 for poly1305_store_h): 695 and 919 bytes with GCC 12, 792
// and 1,464 with clang 14, which keeps more of the multipliers in the frame.
#if defined(__clang__)
constexpr size_t blocks_stack[2] = {832, 1472};
#else
constexpr size_t blocks_stack[2] = {704, 960};
#endif

}  // namespace

POLY1305_EXPORT(avx2)
