// Block XOR with AVX-512: masked single vector up to 64 bytes, full vectors
// and an overlapping last vector above.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

TARN_TARGET("avx512f,avx512bw") void mem_xor_avx512(void* out, const void* a, const void* b,
                                                   size_t len) noexcept
{
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    if (len <= 64) {
        // Masked lanes are neither read nor written, so no fault past len.
        __mmask64 m = len == 64 ? ~__mmask64(0) : (__mmask64(1) << len) - 1;
        __m512i v = _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, x), _mm512_maskz_loadu_epi8(m, y));
        _mm512_mask_storeu_epi8(o, m, v);
        return;
    }
    __m512i last = _mm512_xor_si512(_mm512_loadu_si512(x + len - 64), _mm512_loadu_si512(y + len - 64));
    for (size_t i = 0; i < len - 64; i += 64)
        _mm512_storeu_si512(o + i, _mm512_xor_si512(_mm512_loadu_si512(x + i), _mm512_loadu_si512(y + i)));
    _mm512_storeu_si512(o + len - 64, last);
}
