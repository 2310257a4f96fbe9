// SHA-256 block function for AVX2, BMI1 and BMI2: two blocks' schedule per pass
// in the two lanes of 256-bit registers, rounds with rorx and andn.
#include "crypto/hash/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define TIER TARN_TARGET("avx2,bmi,bmi2")
#define SHA32_BMI

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha256_simd.inc"
#include "crypto/runtime/vector_wipe.h"

[[gnu::noinline]] TIER void blocks(uint32_t state[8], const uint8_t* p, uint32_t nblocks)
{
    sha256_simd<vec256>(state, p, nblocks);
}

}  // namespace

// blocks leaves W + K of its last pair of blocks (the message, the key pads
// under HMAC) and what the compiler spilled from the rounds in its frame: at
// most 808 bytes below the entry's stack pointer (return address, pushes,
// alignment, locals, red zone) from GCC 12 and clang 14 at -O2 and -O3. The
// entry zeroes 896 once per call, and the vector registers.
TIER void sha256_compress_avx2(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    if (nblocks) {
        blocks(state, p, nblocks);
        stack_wipe(896);
    }
    TARN_WIPE_YMM();
}
