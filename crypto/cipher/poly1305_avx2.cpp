// Poly1305 on AVX2, four blocks per group in four 64-bit lanes, each lane
// multiplied by r^4 per group; in the last group the lanes take r^4, r^3,
// r^2 and r, so that block k of the message gets its power of r. The lanes
// are added at the end. The loads leave blocks 0, 2, 1, 3 of a group in
// lanes 0-3, and the last-group powers follow that order.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define P_TARGET TARN_TARGET("avx2")

namespace {

struct limbs {
    __m256i v[5];
};

P_TARGET inline limbs load_group(const uint8_t* p)
{
    const __m256i m = _mm256_set1_epi64x(0x3ffffff);
    __m256i x = _mm256_loadu_si256((const __m256i*)p);
    __m256i y = _mm256_loadu_si256((const __m256i*)(p + 32));
    __m256i lo = _mm256_unpacklo_epi64(x, y), hi = _mm256_unpackhi_epi64(x, y);
    limbs l;
    l.v[0] = _mm256_and_si256(lo, m);
    l.v[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), m);
    l.v[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), m);
    l.v[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), m);
    l.v[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24));
    return l;
}

P_TARGET inline __m256i carry(__m256i& d)
{
    __m256i c = _mm256_srli_epi64(d, 26);
    d = _mm256_and_si256(d, _mm256_set1_epi64x(0x3ffffff));
    return c;
}

// h = h * r (5r given as s). Two carry chains run side by side (0 -> 1 and
// 3 -> 4 first), leaving every limb at most a little above 2^26.
P_TARGET inline void mul_carry(limbs& h, const limbs& r, const limbs& s)
{
    __m256i d[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        __m256i acc = _mm256_mul_epu32(h.v[0], r.v[i]);
#pragma GCC unroll 4
        for (int j = 1; j < 5; j++) {
            __m256i f = j <= i ? r.v[i - j] : s.v[i - j + 5];
            acc = _mm256_add_epi64(acc, _mm256_mul_epu32(h.v[j], f));
        }
        d[i] = acc;
    }
    d[4] = _mm256_add_epi64(d[4], carry(d[3]));
    d[1] = _mm256_add_epi64(d[1], carry(d[0]));
    __m256i c = carry(d[4]);
    d[0] = _mm256_add_epi64(d[0], _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));
    d[2] = _mm256_add_epi64(d[2], carry(d[1]));
    d[3] = _mm256_add_epi64(d[3], carry(d[2]));
    d[1] = _mm256_add_epi64(d[1], carry(d[0]));
    d[4] = _mm256_add_epi64(d[4], carry(d[3]));
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        h.v[i] = d[i];
}

P_TARGET inline void times5(limbs& s, const limbs& r)
{
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        s.v[i] = _mm256_add_epi64(r.v[i], _mm256_slli_epi64(r.v[i], 2));
}

}  // namespace

P_TARGET void poly1305_blocks_avx2(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept
{
    if (groups == 0)
        return;
    uint32_t p1[5], p2[5], p3[5], p4[5], h0[5];
    poly1305_copy_limbs(st->r, p1);
    poly1305_mul(p2, p1, p1);
    poly1305_mul(p3, p2, p1);
    poly1305_mul(p4, p2, p2);
    poly1305_load_h(st, h0);

    limbs r4, s4, rl, sl, h;
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        r4.v[i] = _mm256_set1_epi64x(p4[i]);
        rl.v[i] = _mm256_set_epi64x(p1[i], p3[i], p2[i], p4[i]);
        h.v[i] = _mm256_set_epi64x(0, 0, 0, h0[i]);
    }
    times5(s4, r4);
    times5(sl, rl);
    for (uint32_t g = 0; g + 1 < groups; g++, data += 64) {
        limbs m = load_group(data);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h.v[i] = _mm256_add_epi64(h.v[i], m.v[i]);
        mul_carry(h, r4, s4);
    }
    limbs m = load_group(data);
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        h.v[i] = _mm256_add_epi64(h.v[i], m.v[i]);
    mul_carry(h, rl, sl);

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
}
