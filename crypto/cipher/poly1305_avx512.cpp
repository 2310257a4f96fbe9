// Poly1305 on AVX-512, eight blocks per group in eight 64-bit lanes, each
// lane multiplied by r^8 per group; in the last group the lanes take r^8 ..
// r, so that block k of the message gets its power of r. The lanes are added
// at the end. The loads leave blocks 0, 4, 1, 5, 2, 6, 3, 7 of a group in
// lanes 0-7, and the last-group powers follow that order. The same 26-bit
// limb arithmetic as the AVX2 kernel, twice as wide; tags are identical.
// The pairs kernel takes two groups a step, as the AVX2 pairs kernel does.
// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define P_TARGET TARN_TARGET("avx512f")

namespace {

using vec = __m512i;

struct vops {
    P_TARGET static vec load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    P_TARGET static vec add(vec a, vec b) { return _mm512_add_epi64(a, b); }
    P_TARGET static vec mul(vec a, vec b) { return _mm512_mul_epu32(a, b); }
    template <int N>
    P_TARGET static vec srli(vec a) { return _mm512_srli_epi64(a, N); }
    template <int N>
    P_TARGET static vec slli(vec a) { return _mm512_slli_epi64(a, N); }
    P_TARGET static vec and_(vec a, vec b) { return _mm512_and_si512(a, b); }
    P_TARGET static vec or_(vec a, vec b) { return _mm512_or_si512(a, b); }
    P_TARGET static vec set1(uint64_t v) { return _mm512_set1_epi64(int64_t(v)); }
    P_TARGET static vec unpacklo(vec a, vec b) { return _mm512_unpacklo_epi64(a, b); }
    P_TARGET static vec unpackhi(vec a, vec b) { return _mm512_unpackhi_epi64(a, b); }
    P_TARGET static void keep(vec& a) { __asm__("" : "+v"(a)); }
};

#include "crypto/cipher/poly1305_simd.inc"
#include "crypto/runtime/vector_wipe.h"

// The registers the state went through, cleared on return.
P_TARGET inline void clear_vector_registers()
{
    TARN_WIPE_ZMM();
}

// The groups one at a time, or two at a time (Pairs).
template <bool Pairs>
[[gnu::noinline]] P_TARGET void blocks(poly1305_state* st, const uint8_t* data, uint32_t groups)
{
    uint32_t p[9][5], h0[5];  // p[k] = r^k
    poly1305_copy_limbs(st->r, p[1]);
    // Three multiplications deep rather than seven: r^5 .. r^8 are r^4 times r .. r^4.
    poly1305_mul(p[2], p[1], p[1]);
    poly1305_mul(p[3], p[2], p[1]);
    poly1305_mul(p[4], p[2], p[2]);
    for (int k = 5; k <= 8; k++)
        poly1305_mul(p[k], p[4], p[k - 4]);
    poly1305_load_h(st, h0);

    limbs r8, rl, h;
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        r8.v[i] = _mm512_set1_epi64(p[8][i]);
        rl.v[i] = _mm512_set_epi64(p[1][i], p[5][i], p[2][i], p[6][i], p[3][i], p[7][i], p[4][i], p[8][i]);
        h.v[i] = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, h0[i]);
    }
    if constexpr (Pairs)
        absorb_pairs(h, data, groups, r8, rl);
    else
        absorb_groups(h, data, groups, r8, rl);

    uint32_t sum[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++)
        sum[i] = uint32_t(_mm512_reduce_add_epi64(h.v[i]));
    poly1305_store_h(st, sum);
    clear_vector_registers();
}

// Bounds on the stack blocks<false> and blocks<true> use with their callees
// below the kernels' callers, read from the disassembly (the return address,
// blocks' own frame with its six saved registers and up to 63 bytes of
// alignment, 136 for poly1305_mul): 575 and 1,087 bytes with GCC 12, 536 and
// 1,416 with clang 14, which keeps more of the multipliers in the frame.
#if defined(__clang__)
constexpr size_t blocks_stack[2] = {576, 1472};
#else
constexpr size_t blocks_stack[2] = {576, 1088};
#endif

}  // namespace

POLY1305_EXPORT(avx512)
