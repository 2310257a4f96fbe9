// SHA-256 block function with the schedule of one block in SSSE3 registers,
// in two encodings: legacy SSE, and VEX (AVX) for processors that have it,
// where legacy SSE code after wide code pays for the stale upper halves.
#include "crypto/hash/internal.h"

#include <immintrin.h>

#define TIER TARN_TARGET("ssse3")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha256_simd.inc"
}  // namespace

TIER void sha256_compress_ssse3(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha256_simd<vec128>(state, p, nblocks);
}

TARN_TARGET("ssse3,avx") void sha256_compress_avx(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha256_simd<vec128>(state, p, nblocks);
}
