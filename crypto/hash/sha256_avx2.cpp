// SHA-256 block function for AVX2, BMI1 and BMI2: two blocks' schedule per pass
// in the two lanes of 256-bit registers, rounds with rorx and andn.
#include "crypto/hash/internal.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx2,bmi,bmi2")
#define SHA32_BMI

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha256_simd.inc"
}  // namespace

TIER void sha256_compress_avx2(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha256_simd<vec256>(state, p, nblocks);
}
