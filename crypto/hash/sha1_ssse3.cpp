// SHA-1 block function with the schedule of one block in SSSE3 registers,
// in two encodings: legacy SSE, and VEX (AVX) for processors that have it,
// where legacy SSE code after wide code pays for the stale upper halves.
#include "crypto/hash/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>
#include <type_traits>

#define TIER TARN_TARGET("ssse3")

namespace {
#include "crypto/hash/sha32_vec.inc"
#include "crypto/hash/sha1_simd.inc"
#include "crypto/runtime/vector_wipe.h"

[[gnu::noinline]] TIER void blocks_ssse3(uint32_t state[5], const uint8_t* p, uint32_t nblocks)
{
    sha1_simd<vec128>(state, p, nblocks);
}

[[gnu::noinline]] TARN_TARGET("ssse3,avx") void blocks_avx(uint32_t state[5], const uint8_t* p, uint32_t nblocks)
{
    sha1_simd<vec128>(state, p, nblocks);
}

}  // namespace

// Each blocks function leaves W + K of its last block (the message, the key
// pads under HMAC) and what the compiler spilled from the rounds in its
// frame: at most 512 bytes below the entry's stack pointer (return address,
// pushes, alignment, locals, red zone) from GCC 12 and clang 14 at -O2 and
// -O3. The entry zeroes 576 once per call, and the vector registers.
TIER void sha1_compress_ssse3(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    if (nblocks) {
        blocks_ssse3(state, p, nblocks);
        stack_wipe(576);
    }
    TARN_WIPE_XMM();
}

TARN_TARGET("ssse3,avx") void sha1_compress_avx(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    if (nblocks) {
        blocks_avx(state, p, nblocks);
        stack_wipe(576);
    }
    TARN_WIPE_YMM();
}
