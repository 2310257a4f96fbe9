// Block XOR with AVX2: 16-byte vectors up to 128 bytes, 32-byte above.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

TARN_TARGET("avx2") void xor_ymm(uint8_t* o, const uint8_t* x, const uint8_t* y, size_t len) noexcept
{
    __m256i last = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + len - 32)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + len - 32)));
    for (size_t i = 0; i < len - 32; i += 32) {
        __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), v);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + len - 32), last);
}

}  // namespace

// Up to 128 bytes the 16-byte form (portable below 16); above, 32-byte
// vectors. Each saves its overlapping last vector before the loop, so out
// may be a or b.
TARN_TARGET("avx2") void mem_xor_avx2(void* out, const void* a, const void* b, size_t len) noexcept
{
    if (len <= 128)
        mem_xor_sse2(out, a, b, len);
    else
        xor_ymm(static_cast<uint8_t*>(out), static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), len);
}
