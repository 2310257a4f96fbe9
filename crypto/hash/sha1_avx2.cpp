// SHA-1 block function for AVX2, BMI1 and BMI2: two blocks' schedule per pass
// in the two lanes of 256-bit registers, rounds with rorx and andn.
#include "crypto/hash/internal.h"

#include <immintrin.h>
#include <type_traits>

#define TIER TARN_TARGET("avx2,bmi,bmi2")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha1_simd.inc"
}  // namespace

TIER void sha1_compress_avx2(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha1_simd<vec256>(state, p, nblocks);
}
