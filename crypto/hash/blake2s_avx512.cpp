// BLAKE2s on AVX-512VL: one row of the working vector per xmm register,
// every rotation one vprord. The block stays in two ymm registers and each
// round's message words come from two two-source permutes (vpermt2d), one
// per G step, the first word of each column in the low half, the second in
// the high half. The diagonal step rotates rows a, c and d rather than b: b
// is the last value of a column step, so its lanes stay put and the shuffles
// run off the critical path.
#include "crypto/hash/blake2_internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>
#include <stddef.h>
#include <utility>

#define B2S_TARGET TARN_TARGET("avx512f,avx512vl")

namespace {

struct rows {
    __m128i a, b, c, d;
};

// One half of G on four columns (or diagonals): x holds the message word of
// each; rotations by R0 then R1.
template <int R0, int R1>
B2S_TARGET __attribute__((always_inline)) inline void half(rows& r, __m128i x) noexcept
{
    // b is the last value ready: add the message word first, and keep the
    // compiler from reassociating the sum so b costs one addition.
    __m128i ax = _mm_add_epi32(r.a, x);
    __asm__("" : "+v"(ax));
    r.a = _mm_add_epi32(ax, r.b);
    r.d = _mm_ror_epi32(_mm_xor_si128(r.d, r.a), R0);
    r.c = _mm_add_epi32(r.c, r.d);
    r.b = _mm_ror_epi32(_mm_xor_si128(r.b, r.c), R1);
}

// The lanes (m[I0], m[I1], m[I2], m[I3] | m[J0], ..., m[J3]) of the block
// held as words 0-7 in lo and 8-15 in hi.
template <int... I>
B2S_TARGET __attribute__((always_inline)) inline __m256i pick(__m256i lo, __m256i hi) noexcept
{
    return _mm256_permutex2var_epi32(lo, _mm256_setr_epi32(I...), hi);
}

B2S_TARGET __attribute__((always_inline)) inline void g(rows& r, __m256i xy) noexcept
{
    half<16, 12>(r, _mm256_castsi256_si128(xy));
    half<8, 7>(r, _mm256_extracti128_si256(xy, 1));
}

template <int R>
B2S_TARGET __attribute__((always_inline)) inline void mix_round(rows& r, __m256i lo, __m256i hi) noexcept
{
    constexpr const uint8_t* s = blake2_sigma[R];
    const __m256i col = pick<s[0], s[2], s[4], s[6], s[1], s[3], s[5], s[7]>(lo, hi);
    // Lane j holds diagonal j - 1 (mod 4) once a, c and d are rotated.
    const __m256i diag = pick<s[14], s[8], s[10], s[12], s[15], s[9], s[11], s[13]>(lo, hi);
    g(r, col);
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(2, 1, 0, 3));
    r.c = _mm_shuffle_epi32(r.c, _MM_SHUFFLE(0, 3, 2, 1));
    r.d = _mm_shuffle_epi32(r.d, _MM_SHUFFLE(1, 0, 3, 2));
    g(r, diag);
    r.a = _mm_shuffle_epi32(r.a, _MM_SHUFFLE(0, 3, 2, 1));
    r.c = _mm_shuffle_epi32(r.c, _MM_SHUFFLE(2, 1, 0, 3));
    r.d = _mm_shuffle_epi32(r.d, _MM_SHUFFLE(1, 0, 3, 2));
}

template <int... R>
B2S_TARGET __attribute__((always_inline)) inline void rounds(rows& r, __m256i lo, __m256i hi,
                                                     std::integer_sequence<int, R...>) noexcept
{
    (mix_round<R>(r, lo, hi), ...);
}

B2S_TARGET __attribute__((always_inline)) inline __m128i load(const void* p) noexcept
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The compression: with 32 vector registers it keeps no frame (as the
// disassembly shows), so only the registers are cleared, once a call.
B2S_TARGET __attribute__((noinline)) void compress_body(blake2s_context* ctx,
                                                        const uint8_t* block) noexcept
{
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m128i h0 = load(&ctx->h[0]), h1 = load(&ctx->h[4]);
    rows r;
    r.a = h0;
    r.b = h1;
    r.c = load(&blake2s_iv[0]);
    static_assert(offsetof(blake2s_context, f) == offsetof(blake2s_context, t) + 8);
    r.d = _mm_xor_si128(load(&blake2s_iv[4]), load(ctx->t));  // t[0], t[1], f[0], f[1]
    rounds(r, lo, hi, std::make_integer_sequence<int, 10>());
    __m128i* h = reinterpret_cast<__m128i*>(ctx->h);
    _mm_storeu_si128(h + 0, _mm_ternarylogic_epi32(h0, r.a, r.c, 0x96));
    _mm_storeu_si128(h + 1, _mm_ternarylogic_epi32(h1, r.b, r.d, 0x96));
}

// After the blocks of a call: the registers, xmm16-31 too. Not inlined: the
// update then holds no AVX-512 instruction and, as before, is none of the
// kernels whose every path the trace coverage asks for.
B2S_TARGET __attribute__((noinline)) void wipe_after() noexcept
{
    TARN_WIPE_ZMM();
}

}  // namespace

B2S_TARGET void blake2s_compress_avx512(blake2s_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2s_update_avx512(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2s_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2s_tier blake2s_tier_avx512 = {"avx512", blake2s_update_avx512, blake2s_compress_avx512};
