// BLAKE2s on SSE2: every rotation as two shifts combined by XOR.
#include "crypto/hash/blake2s_vec_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

namespace {

struct ops {
    static __m128i rot16(__m128i x) noexcept { return b2s_rotr<16>(x); }
    static __m128i rot8(__m128i x) noexcept { return b2s_rotr<8>(x); }
};

// The compression, not inlined: its frame (spilled rows and message words)
// lies below the exported functions', which clear it once a call.
[[gnu::noinline]] void compress_body(blake2s_context* ctx, const uint8_t* block) noexcept
{
    b2s_compress_vec<ops>(ctx, block);
}

// compress_body's depth in the disassembly, rounded up (GCC 12: 112 bytes,
// clang 14: 464).
#if defined(__clang__)
constexpr size_t body_frame = 480;
#else
constexpr size_t body_frame = 128;
#endif

// After the blocks of a call: the registers, and compress_body's frame.
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(body_frame);
}

}  // namespace

void blake2s_compress_sse2(blake2s_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2s_update_sse2(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2s_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2s_tier blake2s_tier_sse2 = {"sse2", blake2s_update_sse2, blake2s_compress_sse2};
