// SHA-1 block function for AVX-512VL without the SHA extensions (Intel
// Skylake-SP and its kin): the AVX2 form, with the schedule's rotations in
// one instruction and its three-way XORs in one, on 256-bit registers.
#include "crypto/hash/internal.h"

#include <immintrin.h>
#include <type_traits>

#define TIER TARN_TARGET("avx2,bmi,bmi2,avx512f,avx512vl")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha1_simd.inc"
}  // namespace

TIER void sha1_compress_avx512vl(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha1_simd<vec256vl>(state, p, nblocks);
}
