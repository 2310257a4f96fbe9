// BLAKE2b on SSE2: every rotation as two shifts (the rotation by 32 as a
// dword shuffle), the diagonal step by 64-bit lane shuffles.
#include "crypto/hash/blake2b_vec_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

namespace {

struct ops {
    static __m128i rot24(__m128i x) noexcept
    {
        return _mm_xor_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40));
    }
    static __m128i rot16(__m128i x) noexcept
    {
        return _mm_xor_si128(_mm_srli_epi64(x, 16), _mm_slli_epi64(x, 48));
    }
    static __m128i rot63(__m128i x) noexcept
    {
        return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_slli_epi64(x, 1));
    }
    static __m128i align(__m128i hi, __m128i lo) noexcept
    {
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lo), _mm_castsi128_pd(hi), 1));
    }
};

// The compression, not inlined: its frame (spilled rows and message words)
// lies below the exported functions', which clear it once a call.
[[gnu::noinline]] void compress_body(blake2b_context* ctx, const uint8_t* block) noexcept
{
    b2b_compress_vec<ops>(ctx, block);
}

// After the blocks of a call: the registers, and compress_body's frame (its
// depth in the disassembly, rounded up).
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(544);
}

}  // namespace

void blake2b_compress_sse2(blake2b_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2b_update_sse2(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2b_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2b_tier blake2b_tier_sse2 = {"sse2", blake2b_update_sse2, blake2b_compress_sse2};
