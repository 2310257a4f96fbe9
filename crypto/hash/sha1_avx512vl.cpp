// SHA-1 block function for AVX-512VL without the SHA extensions (Intel
// Skylake-SP and its kin): the AVX2 form, with the schedule's rotations in
// one instruction and its three-way XORs in one, on 256-bit registers.
#include "crypto/hash/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>
#include <type_traits>

#define TIER TARN_TARGET("avx2,bmi,bmi2,avx512f,avx512vl")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha1_simd.inc"
#include "crypto/runtime/vector_wipe.h"

[[gnu::noinline]] TIER void blocks(uint32_t state[5], const uint8_t* p, uint32_t nblocks)
{
    sha1_simd<vec256vl>(state, p, nblocks);
}

}  // namespace

// blocks leaves W + K of its last pair of blocks (the message, the key pads
// under HMAC) and what the compiler spilled from the rounds in its frame: at
// most 980 bytes below the entry's stack pointer (return address, pushes,
// alignment, locals, red zone) from GCC 12 and clang 14 at -O2 and -O3. The
// entry zeroes 1088 once per call, and the vector registers.
TIER void sha1_compress_avx512vl(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    if (nblocks) {
        blocks(state, p, nblocks);
        stack_wipe(1088);
    }
    TARN_WIPE_ZMM();
}
