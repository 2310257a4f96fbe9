// SHA-512 block function for AVX2 and BMI2: the two-block schedule with
// rotations built from shifts.
#include "crypto/hash/internal.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx2,bmi2")
#define SHA512_SIMD256_NAME sha512_compress_avx2

namespace {

TIER inline __m256i rotr(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// A rotation by 8 is a byte shuffle within each word.
TIER inline __m256i small_sigma0(__m256i x)
{
    const __m256i rot8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                          1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 1), _mm256_shuffle_epi8(x, rot8)),
                            _mm256_srli_epi64(x, 7));
}

TIER inline __m256i small_sigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 19), rotr(x, 61)), _mm256_srli_epi64(x, 6));
}

}  // namespace

#include "crypto/hash/sha512_simd256.inc"
