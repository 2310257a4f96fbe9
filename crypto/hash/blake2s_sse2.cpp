// BLAKE2s on SSE2: every rotation as two shifts combined by XOR.
#include "crypto/hash/blake2s_vec_internal.h"

namespace {

struct ops {
    static __m128i rot16(__m128i x) noexcept { return b2s_rotr<16>(x); }
    static __m128i rot8(__m128i x) noexcept { return b2s_rotr<8>(x); }
};

}  // namespace

void blake2s_compress_sse2(blake2s_context* ctx, const uint8_t* block) noexcept
{
    b2s_compress_vec<ops>(ctx, block);
}

void blake2s_update_sse2(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    blake2_update_with<blake2s_context, blake2s_compress_sse2>(ctx, data, len);
}

const blake2s_tier blake2s_tier_sse2 = {"sse2", blake2s_update_sse2, blake2s_compress_sse2};
