// SHA-256 block function for AVX-512VL without the SHA extensions (Intel
// Skylake-SP and its kin): the AVX2 form, with the schedule's rotations in
// one instruction and its three-way XORs in one, on 256-bit registers.
#include "crypto/hash/internal.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx2,bmi,bmi2,avx512f,avx512vl")
#define SHA32_BMI

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha256_simd.inc"
}  // namespace

TIER void sha256_compress_avx512vl(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha256_simd<vec256vl>(state, p, nblocks);
}
