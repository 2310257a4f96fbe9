// BLAKE2b on SSSE3: the rotations by 24 and 16 as byte shuffles, the one by
// 63 as a shift and an addition, the diagonal step by byte alignment.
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

#include "crypto/hash/blake2b_vec_internal.h"

namespace {

struct ops {
    TARN_TARGET("ssse3") static __m128i rot24(__m128i x) noexcept
    {
        // Result byte i of each word takes source byte (i + 3) mod 8.
        const __m128i k = _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
        return _mm_shuffle_epi8(x, k);
    }
    TARN_TARGET("ssse3") static __m128i rot16(__m128i x) noexcept
    {
        const __m128i k = _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
        return _mm_shuffle_epi8(x, k);
    }
    TARN_TARGET("ssse3") static __m128i rot63(__m128i x) noexcept
    {
        return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
    }
    TARN_TARGET("ssse3") static __m128i align(__m128i hi, __m128i lo) noexcept
    {
        return _mm_alignr_epi8(hi, lo, 8);
    }
};

// The compression, not inlined: its frame (spilled rows and message words)
// lies below the exported functions', which clear it once a call.
TARN_TARGET("ssse3") __attribute__((noinline)) void compress_body(blake2b_context* ctx,
                                                                  const uint8_t* block) noexcept
{
    b2b_compress_vec<ops>(ctx, block);
}

}  // namespace

#if !defined(__clang__)
#pragma GCC pop_options
#endif

namespace {

// After the blocks of a call: the registers (legacy SSE), and
// compress_body's frame (its depth in the disassembly, rounded up).
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(576);
}

}  // namespace

void blake2b_compress_ssse3(blake2b_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2b_update_ssse3(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2b_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2b_tier blake2b_tier_ssse3 = {"ssse3", blake2b_update_ssse3, blake2b_compress_ssse3};
