// SHA-512 block function for AVX-512VL and BMI2: the two-block schedule of
// the AVX2 tier on 256-bit registers, with native rotations and each sigma's
// three-way XOR in one ternary-logic instruction.
#include "crypto/hash/frame_wipe_internal.h"
#include "crypto/hash/internal.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx2,bmi2,avx512f,avx512vl")

namespace {

TIER inline __m256i xor3(__m256i a, __m256i b, __m256i c)
{
    return _mm256_ternarylogic_epi64(a, b, c, 0x96);
}

TIER inline __m256i small_sigma0(__m256i x)
{
    return xor3(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7));
}

TIER inline __m256i small_sigma1(__m256i x)
{
    return xor3(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6));
}

}  // namespace

#include "crypto/hash/sha512_simd256.inc"
#include "crypto/runtime/vector_wipe.h"

TIER void sha512_compress_avx512(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    // The rounds' frame held the blocks, their schedule and the working
    // state (under HMAC, the key pads'): cleared once a call, then the
    // vector registers the schedule went through, ymm16-31 too (VZEROALL
    // leaves them).
    wipe_frames_down_to(sha512_compress_blocks(state, p, nblocks));
    TARN_WIPE_ZMM();
}
