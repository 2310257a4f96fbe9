// SHA-1 block function with the schedule of one block in SSSE3 registers,
// in two encodings: legacy SSE, and VEX (AVX) for processors that have it,
// where legacy SSE code after wide code pays for the stale upper halves.
#include "crypto/hash/internal.h"

#include <immintrin.h>
#include <type_traits>

#define TIER TARN_TARGET("ssse3")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha1_simd.inc"
}  // namespace

TIER void sha1_compress_ssse3(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha1_simd<vec128>(state, p, nblocks);
}

TARN_TARGET("ssse3,avx") void sha1_compress_avx(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha1_simd<vec128>(state, p, nblocks);
}
