// NUL-terminated ASCII scan with AVX-512BW mask registers.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

// Aligned 64-byte vectors: a zero-byte mask and a top-bit mask per vector.
TARN_TARGET("avx512f,avx512bw") TARN_ALIGNED_OVERREAD
int ascii_cstr_has_nonascii_avx512(const char* str, size_t* len_out) noexcept
{
    uint32_t from = uint32_t(reinterpret_cast<uintptr_t>(str) & 63);
    const __m512i* p = reinterpret_cast<const __m512i*>(str - from);
    uint64_t keep = ~uint64_t(0) << from;
    uint64_t high = 0;
    for (;; p++, keep = ~uint64_t(0)) {
        __m512i v = _mm512_load_si512(p);
        uint64_t z = _mm512_testn_epi8_mask(v, v) & keep;
        uint64_t h = _mm512_movepi8_mask(v) & keep;
        if (z != 0) {
            uint32_t nul = uint32_t(__builtin_ctzll(z));
            high |= h & ((z & (0 - z)) - 1);
            if (len_out != nullptr)
                *len_out = size_t(reinterpret_cast<const char*>(p) + nul - str);
            return high != 0;
        }
        high |= h;
    }
}
