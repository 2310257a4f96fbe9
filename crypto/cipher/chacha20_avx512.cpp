// ChaCha20 kernels on AVX-512: every rotation by vprold. 1 block on 128-bit
// vectors, 2/4/8 blocks on 256-bit vectors (AVX-512VL), 16 blocks and the
// tail kernel in word arrangement on 512-bit vectors, where after the
// transpose each vector is one whole block. No mask registers.
// GCC 12's _mm512_rol_epi32 reads a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define SIMD_TARGET TARN_TARGET("avx2,avx512f,avx512vl")
#define SIMD_SUFFIX avx512
#define SIMD_CLEAR TARN_WIPE_ZMM
#define SIMD_ROTATE SIMD_ROTATE_ROL
#include "crypto/cipher/chacha20_simd128.inc"
#include "crypto/cipher/chacha20_simd256.inc"

namespace {

SIMD_TARGET inline void quarter(__m512i& a, __m512i& b, __m512i& c, __m512i& d)
{
    a = _mm512_add_epi32(a, b); d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
    c = _mm512_add_epi32(c, d); b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
    a = _mm512_add_epi32(a, b); d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
    c = _mm512_add_epi32(c, d); b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

SIMD_TARGET inline void transpose4(__m512i& x0, __m512i& x1, __m512i& x2, __m512i& x3)
{
    __m512i t0 = _mm512_unpacklo_epi32(x0, x1), t1 = _mm512_unpackhi_epi32(x0, x1);
    __m512i t2 = _mm512_unpacklo_epi32(x2, x3), t3 = _mm512_unpackhi_epi32(x2, x3);
    x0 = _mm512_unpacklo_epi64(t0, t2);
    x1 = _mm512_unpackhi_epi64(t0, t2);
    x2 = _mm512_unpacklo_epi64(t1, t3);
    x3 = _mm512_unpackhi_epi64(t1, t3);
}

// The sixteen blocks with word 12 = ctr lane k (k = 0..15), block j in v[j].
// Inlined so the blocks go from registers to the stores; the rounds are fully
// unrolled, since the rolled loop made GCC end each pass with a dozen moves.
SIMD_TARGET __attribute__((always_inline)) inline void blocks16(const chacha20_context* ctx,
                                                                __m512i ctr, __m512i v[16])
{
    __m512i x[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        x[i] = i == 12 ? ctr : _mm512_set1_epi32(int(ctx->state[i]));
#pragma GCC unroll 10
    for (int r = 0; r < 10; r++) {
        quarter(x[0], x[4], x[8], x[12]);
        quarter(x[1], x[5], x[9], x[13]);
        quarter(x[2], x[6], x[10], x[14]);
        quarter(x[3], x[7], x[11], x[15]);
        quarter(x[0], x[5], x[10], x[15]);
        quarter(x[1], x[6], x[11], x[12]);
        quarter(x[2], x[7], x[8], x[13]);
        quarter(x[3], x[4], x[9], x[14]);
    }
    // The input words are broadcast again from the context, not kept live
    // through the rounds (with them the 32 registers spill); the empty asm
    // hides that w is ctx->state, so the first broadcasts are not reused.
    const uint32_t* w = ctx->state;
    asm("" : "+r"(w));
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        x[i] = _mm512_add_epi32(x[i], i == 12 ? ctr : _mm512_set1_epi32(int(w[i])));
    // Within each 128-bit lane L: x[4q + k] holds words 4q..4q+3 of block 4L + k.
#pragma GCC unroll 4
    for (int q = 0; q < 4; q++)
        transpose4(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
    // Gather lane L of x[k], x[4 + k], x[8 + k], x[12 + k] into block 4L + k.
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        __m512i t0 = _mm512_shuffle_i32x4(x[k], x[4 + k], 0x44);
        __m512i t1 = _mm512_shuffle_i32x4(x[k], x[4 + k], 0xee);
        __m512i t2 = _mm512_shuffle_i32x4(x[8 + k], x[12 + k], 0x44);
        __m512i t3 = _mm512_shuffle_i32x4(x[8 + k], x[12 + k], 0xee);
        v[k] = _mm512_shuffle_i32x4(t0, t2, 0x88);
        v[4 + k] = _mm512_shuffle_i32x4(t0, t2, 0xdd);
        v[8 + k] = _mm512_shuffle_i32x4(t1, t3, 0x88);
        v[12 + k] = _mm512_shuffle_i32x4(t1, t3, 0xdd);
    }
}

SIMD_TARGET inline __m512i counters16(const chacha20_context* ctx)
{
    return _mm512_add_epi32(_mm512_set1_epi32(int(ctx->state[12])),
                            _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

template <bool with_xor>
SIMD_BODY void words16(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                       uint32_t groups)
{
    __m512i ctr = counters16(ctx);
    for (uint32_t g = 0; g < groups; g++, in += 1024, out += 1024) {
        __m512i v[16];
        blocks16(ctx, ctr, v);
#pragma GCC unroll 16
        for (int j = 0; j < 16; j++) {
            if constexpr (with_xor)
                v[j] = _mm512_xor_si512(v[j], _mm512_loadu_si512(in + 64 * j));
            _mm512_storeu_si512(out + 64 * j, v[j]);
        }
        ctr = _mm512_add_epi32(ctr, _mm512_set1_epi32(16));
    }
}

}  // namespace

SIMD_EXPORT(1, rows1, 0)
SIMD_EXPORT(2, pairs2, 0)
SIMD_EXPORT(4, pairs4, 0)
SIMD_EXPORT(8, words8, 896)
SIMD_EXPORT(16, words16, 0)

namespace {

SIMD_BODY void tail16(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                      uint32_t len, uint8_t* keystream_out)
{
    __m512i v[16];
    blocks16(ctx, counters16(ctx), v);
    uint32_t whole = len / 64;
    for (uint32_t j = 0; j < whole && j < 16; j++)
        _mm512_storeu_si512(out + 64 * j, _mm512_xor_si512(v[j], _mm512_loadu_si512(in + 64 * j)));
    if (len % 64 && keystream_out)
        _mm512_storeu_si512(keystream_out, v[whole]);
}

}  // namespace

SIMD_TARGET void chacha20_xor16_tail_avx512(const chacha20_context* ctx, const uint8_t* in,
                                            uint8_t* out, uint32_t len,
                                            uint8_t* keystream_out) noexcept
{
    tail16(ctx, in, out, len, keystream_out);
    SIMD_CLEAR();
    // tail16's frame with the sixteen blocks, from the disassembly.
    stack_wipe(1216);
}

const chacha20_kernel_row chacha20_avx512_table[5] = {
    {chacha20_xor16_avx512, chacha20_keystream16_avx512, 16, 9, chacha20_xor16_tail_avx512},
    {chacha20_xor8_avx512, chacha20_keystream8_avx512, 8, 5, nullptr},
    {chacha20_xor4_avx512, chacha20_keystream4_avx512, 4, 3, nullptr},
    {chacha20_xor2_avx512, chacha20_keystream2_avx512, 2, 2, nullptr},
    {chacha20_xor1_avx512, chacha20_keystream1_avx512, 1, 1, nullptr},
};

// No partial run takes the 16-block tail (at most 16 blocks, below the
// minimum run).
const chacha20_kernel_row chacha20_avx512_long_table[5] = {
    {chacha20_xor16_avx512, chacha20_keystream16_avx512, 16, CHACHA20_WIDE_MIN_BLOCKS, nullptr,
     CHACHA20_WIDE_MIN_BLOCKS},
    {chacha20_xor8_avx512, chacha20_keystream8_avx512, 8, 5, nullptr},
    {chacha20_xor4_avx512, chacha20_keystream4_avx512, 4, 3, nullptr},
    {chacha20_xor2_avx512, chacha20_keystream2_avx512, 2, 2, nullptr},
    {chacha20_xor1_avx512, chacha20_keystream1_avx512, 1, 1, nullptr},
};
