// BLAKE2s on SSSE3: the rotations by 16 and 8 as byte shuffles. It uses no
// SSE4.1 instruction, although the tier is chosen only with SSE4.1.
#include "crypto/hash/blake2_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

#include <tmmintrin.h>

// The shared vector round is compiled for SSSE3 in this file (GCC; under
// clang the ops below carry the target themselves).
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "crypto/hash/blake2s_vec_internal.h"

namespace {

struct ops {
    TARN_TARGET("ssse3") static __m128i rot16(__m128i x) noexcept
    {
        // Result byte i of each word takes source byte (i + 2) mod 4.
        const __m128i k = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
        return _mm_shuffle_epi8(x, k);
    }
    TARN_TARGET("ssse3") static __m128i rot8(__m128i x) noexcept
    {
        const __m128i k = _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
        return _mm_shuffle_epi8(x, k);
    }
};

// The compression, not inlined: its frame (spilled rows and message words)
// lies below the exported functions', which clear it once a call.
TARN_TARGET("ssse3") __attribute__((noinline)) void compress_body(blake2s_context* ctx,
                                                                  const uint8_t* block) noexcept
{
    b2s_compress_vec<ops>(ctx, block);
}

}  // namespace

#if !defined(__clang__)
#pragma GCC pop_options
#endif

namespace {

// compress_body's depth in the disassembly, rounded up (GCC 12: 96 bytes,
// clang 14: 448).
#if defined(__clang__)
constexpr size_t body_frame = 464;
#else
constexpr size_t body_frame = 128;
#endif

// After the blocks of a call: the registers (legacy SSE), and
// compress_body's frame.
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(body_frame);
}

}  // namespace

void blake2s_compress_ssse3(blake2s_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2s_update_ssse3(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2s_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2s_tier blake2s_tier_ssse3 = {"ssse3", blake2s_update_ssse3, blake2s_compress_ssse3};
