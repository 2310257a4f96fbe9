// Block XOR with 16-byte SSE2 vectors.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

TARN_TARGET("sse2") void mem_xor_sse2(void* out, const void* a, const void* b, size_t len) noexcept
{
    if (len < 16) {
        mem_xor_generic(out, a, b, len);
        return;
    }
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    // The tail is one overlapping vector, computed before the loop's stores
    // can change it when out is a or b.
    __m128i last = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + len - 16)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + len - 16)));
    for (size_t i = 0; i < len - 16; i += 16) {
        __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + len - 16), last);
}
