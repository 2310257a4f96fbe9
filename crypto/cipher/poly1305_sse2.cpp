// Poly1305 on SSE2, two blocks per group: lane 0 absorbs the odd blocks,
// lane 1 the even ones, both multiplied by r^2, except in the last group,
// where lane 1 is multiplied by r. The lanes are added at the end.
// 64-bit lanes hold one 26-bit limb each; pmuludq multiplies the low words.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

#define P_TARGET TARN_TARGET("sse2")

namespace {

struct limbs {
    __m128i v[5];
};

P_TARGET inline __m128i pair(uint32_t lane0, uint32_t lane1)
{
    return _mm_set_epi64x(int64_t(lane1), int64_t(lane0));
}

// Limbs of blocks a (lane 0) and b (lane 1), with the 2^128 bit.
P_TARGET inline limbs load_pair(const uint8_t* a, const uint8_t* b)
{
    const __m128i m = _mm_set1_epi64x(0x3ffffff);
    __m128i x = _mm_loadu_si128((const __m128i*)a), y = _mm_loadu_si128((const __m128i*)b);
    __m128i lo = _mm_unpacklo_epi64(x, y), hi = _mm_unpackhi_epi64(x, y);
    limbs l;
    l.v[0] = _mm_and_si128(lo, m);
    l.v[1] = _mm_and_si128(_mm_srli_epi64(lo, 26), m);
    l.v[2] = _mm_and_si128(_mm_or_si128(_mm_srli_epi64(lo, 52), _mm_slli_epi64(hi, 12)), m);
    l.v[3] = _mm_and_si128(_mm_srli_epi64(hi, 14), m);
    l.v[4] = _mm_or_si128(_mm_srli_epi64(hi, 40), _mm_set1_epi64x(1 << 24));
    return l;
}

// h = h * r with r and 5r given per lane; carried as in the portable loop.
P_TARGET inline void mul_carry(limbs& h, const limbs& r, const limbs& s)
{
    const __m128i m = _mm_set1_epi64x(0x3ffffff);
    const __m128i* hv = h.v;
    __m128i d[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        __m128i acc = _mm_mul_epu32(hv[0], r.v[i]);
#pragma GCC unroll 4
        for (int j = 1; j < 5; j++) {
            // i - j below 0 wraps past 2^130: use 5 r.
            __m128i f = j <= i ? r.v[i - j] : s.v[i - j + 5];
            acc = _mm_add_epi64(acc, _mm_mul_epu32(hv[j], f));
        }
        d[i] = acc;
    }
    for (int i = 0; i < 4; i++) {
        d[i + 1] = _mm_add_epi64(d[i + 1], _mm_srli_epi64(d[i], 26));
        d[i] = _mm_and_si128(d[i], m);
    }
    __m128i c = _mm_srli_epi64(d[4], 26);
    d[4] = _mm_and_si128(d[4], m);
    d[0] = _mm_add_epi64(d[0], _mm_add_epi64(c, _mm_slli_epi64(c, 2)));
    d[1] = _mm_add_epi64(d[1], _mm_srli_epi64(d[0], 26));
    d[0] = _mm_and_si128(d[0], m);
    for (int i = 0; i < 5; i++)
        h.v[i] = d[i];
}

P_TARGET inline void times5(limbs& s, const limbs& r)
{
    for (int i = 0; i < 5; i++)
        s.v[i] = _mm_add_epi64(r.v[i], _mm_slli_epi64(r.v[i], 2));
}

// The registers the state went through, cleared on return.
P_TARGET inline void clear_vector_registers()
{
    TARN_WIPE_XMM();
}

// Not inlined, so that its frame, which holds r, r^2, their multiples and
// the accumulator, lies below the caller's, which clears it.
[[gnu::noinline]] P_TARGET void blocks(poly1305_state* st, const uint8_t* data, uint32_t groups)
{
    uint32_t r1[5], r2[5], h0[5];
    poly1305_copy_limbs(st->r, r1);
    poly1305_mul(r2, r1, r1);
    poly1305_load_h(st, h0);

    limbs rr, ss, rl, sl, h;
    for (int i = 0; i < 5; i++) {
        rr.v[i] = pair(r2[i], r2[i]);
        rl.v[i] = pair(r2[i], r1[i]);
        h.v[i] = pair(h0[i], 0);
    }
    times5(ss, rr);
    times5(sl, rl);
    for (uint32_t g = 0; g < groups; g++, data += 32) {
        limbs m = load_pair(data, data + 16);
        for (int i = 0; i < 5; i++)
            h.v[i] = _mm_add_epi64(h.v[i], m.v[i]);
        if (g + 1 < groups)
            mul_carry(h, rr, ss);
        else
            mul_carry(h, rl, sl);
    }
    uint32_t sum[5];
    for (int i = 0; i < 5; i++) {
        __m128i v = _mm_add_epi64(h.v[i], _mm_unpackhi_epi64(h.v[i], h.v[i]));
        sum[i] = uint32_t(_mm_cvtsi128_si32(v));
    }
    poly1305_store_h(st, sum);
    clear_vector_registers();
}

// A bound on the stack blocks() uses with its callees below the caller of
// poly1305_blocks_sse2, read from the disassembly: 824 bytes with GCC 12,
// 616 with clang 14 (the kernel's frame, blocks' own, 136 for poly1305_mul).
constexpr size_t blocks_stack = 960;

}  // namespace

void poly1305_blocks_sse2(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept
{
    if (groups == 0)
        return;
    blocks(st, data, groups);
    stack_wipe(blocks_stack);
}
