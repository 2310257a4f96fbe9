// BLAKE2b on AVX2: the state as four rows of four 64-bit words, G on the four
// columns (then the four diagonals) at once. The rotation by 32 is a dword
// shuffle, those by 24 and 16 byte shuffles, the one by 63 a shift and an
// addition; the diagonal step rotates rows a, c and d across lanes.
#include "crypto/hash/blake2_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>
#include <stddef.h>
#include <utility>

#define B2B_TARGET TARN_TARGET("avx2")

namespace {

struct rows {
    __m256i a, b, c, d;
};

// Message word i of the block in every lane.
B2B_TARGET __attribute__((always_inline)) inline __m256i word(const uint8_t* block, int i) noexcept
{
    return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * i)));
}

// The lanes (m[I0], m[I1], m[I2], m[I3]) of the block, built from broadcast
// loads and blends: no shuffle-port work, and faster here than a gather.
template <int I0, int I1, int I2, int I3>
B2B_TARGET __attribute__((always_inline)) inline __m256i msg(const uint8_t* block) noexcept
{
    __m256i lo = _mm256_blend_epi32(word(block, I0), word(block, I1), 0x0c);
    __m256i hi = _mm256_blend_epi32(word(block, I2), word(block, I3), 0xc0);
    return _mm256_blend_epi32(lo, hi, 0xf0);
}

// One half of G on four columns: x holds the four message words; rotations
// by 32 and 24 in the first half, 16 and 63 in the second.
template <bool Second>
B2B_TARGET __attribute__((always_inline)) inline void half(rows& r, __m256i x) noexcept
{
    // Result byte i of each word takes source byte (i + 3) mod 8, resp. (i + 2).
    const __m256i rot24 = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                           3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    const __m256i rot16 = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                           2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    // b is the last value ready: add the message word first, and keep the
    // compiler from reassociating the sum so b costs one addition.
    __m256i ax = _mm256_add_epi64(r.a, x);
    __asm__("" : "+x"(ax));
    r.a = _mm256_add_epi64(ax, r.b);
    r.d = _mm256_xor_si256(r.d, r.a);
    r.d = Second ? _mm256_shuffle_epi8(r.d, rot16) : _mm256_shuffle_epi32(r.d, _MM_SHUFFLE(2, 3, 0, 1));
    r.c = _mm256_add_epi64(r.c, r.d);
    r.b = _mm256_xor_si256(r.b, r.c);
    r.b = Second ? _mm256_xor_si256(_mm256_srli_epi64(r.b, 63), _mm256_add_epi64(r.b, r.b))
                 : _mm256_shuffle_epi8(r.b, rot24);
}

// Diagonals become columns by rotating rows a, c and d rather than b: b is
// the last value of a column step, so its lanes stay put and the permutes
// run off the critical path. Lane j then holds diagonal j - 1 (mod 4).
template <int A, int C>
B2B_TARGET __attribute__((always_inline)) inline void permute_rows(rows& r) noexcept
{
    r.a = _mm256_permute4x64_epi64(r.a, A);
    r.c = _mm256_permute4x64_epi64(r.c, C);
    r.d = _mm256_permute4x64_epi64(r.d, _MM_SHUFFLE(1, 0, 3, 2));
}

template <int R>
B2B_TARGET __attribute__((always_inline)) inline void mix_round(rows& r, const uint8_t* block) noexcept
{
    constexpr const uint8_t* s = blake2_sigma[R];
    half<false>(r, msg<s[0], s[2], s[4], s[6]>(block));
    half<true>(r, msg<s[1], s[3], s[5], s[7]>(block));
    permute_rows<_MM_SHUFFLE(2, 1, 0, 3), _MM_SHUFFLE(0, 3, 2, 1)>(r);
    half<false>(r, msg<s[14], s[8], s[10], s[12]>(block));
    half<true>(r, msg<s[15], s[9], s[11], s[13]>(block));
    permute_rows<_MM_SHUFFLE(0, 3, 2, 1), _MM_SHUFFLE(2, 1, 0, 3)>(r);
}

template <int... R>
B2B_TARGET __attribute__((always_inline)) inline void rounds(rows& r, const uint8_t* block,
                                                     std::integer_sequence<int, R...>) noexcept
{
    (mix_round<R>(r, block), ...);
}

B2B_TARGET inline __m256i load(const void* p) noexcept
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The compression, not inlined: its frame (spilled message words and rows)
// lies below the exported functions', which clear it once a call.
B2B_TARGET __attribute__((noinline)) void compress_body(blake2b_context* ctx,
                                                        const uint8_t* block) noexcept
{
    const __m256i h0 = load(&ctx->h[0]), h1 = load(&ctx->h[4]);
    rows r;
    r.a = h0;
    r.b = h1;
    r.c = load(&blake2b_iv[0]);
    static_assert(offsetof(blake2b_context, f) == offsetof(blake2b_context, t) + 16);
    r.d = _mm256_xor_si256(load(&blake2b_iv[4]), load(ctx->t));  // t[0], t[1], f[0], f[1]
    rounds(r, block, std::make_integer_sequence<int, 12>());
    __m256i* h = reinterpret_cast<__m256i*>(ctx->h);
    _mm256_storeu_si256(h + 0, _mm256_xor_si256(h0, _mm256_xor_si256(r.a, r.c)));
    _mm256_storeu_si256(h + 1, _mm256_xor_si256(h1, _mm256_xor_si256(r.b, r.d)));
}

// compress_body's depth in the disassembly, rounded up (GCC 12: 688 bytes,
// clang 14: 1360).
#if defined(__clang__)
constexpr size_t body_frame = 1376;
#else
constexpr size_t body_frame = 704;
#endif

// After the blocks of a call: the registers, and compress_body's frame.
B2B_TARGET __attribute__((always_inline)) inline void wipe_after() noexcept
{
    TARN_WIPE_YMM();
    stack_wipe(body_frame);
}

}  // namespace

B2B_TARGET void blake2b_compress_avx2(blake2b_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

B2B_TARGET void blake2b_update_avx2(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2b_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2b_tier blake2b_tier_avx2 = {"avx2", blake2b_update_avx2, blake2b_compress_avx2};
