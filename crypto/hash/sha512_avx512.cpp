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

TIER void sha512_compress_avx512(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    // The rounds' frame held the blocks, their schedule and the working
    // state (under HMAC, the key pads'): cleared once a call, then the
    // vector registers the schedule went through, ymm16-31 too (VZEROALL
    // leaves them).
    wipe_frames_down_to(sha512_compress_blocks(state, p, nblocks));
    __asm__ __volatile__(
        "vzeroall\n\t"
        "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t"
        "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t"
        "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t"
        "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t"
        "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t"
        "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t"
        "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t"
        "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
          "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
          "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30",
          "xmm31", "memory");
}
