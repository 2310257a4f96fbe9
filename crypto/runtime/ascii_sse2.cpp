// NUL-terminated ASCII scan with SSE2.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

// Looks at one aligned vector whose bytes below bit `from` of the masks are
// not part of the string. Returns true at the NUL, with *high set when a byte
// before it is 0x80 or above and *nul the NUL's index.
TARN_TARGET("sse2") TARN_ALIGNED_OVERREAD bool step(const __m128i* p, uint32_t from, bool* high,
                                                    uint32_t* nul) noexcept
{
    __m128i v = _mm_load_si128(p);
    uint32_t keep = 0xFFFFu << from;
    uint32_t z = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & keep;
    uint32_t h = uint32_t(_mm_movemask_epi8(v)) & keep;
    if (z == 0) {
        *high |= h != 0;
        return false;
    }
    *nul = uint32_t(__builtin_ctz(z));
    *high |= (h & ((1u << *nul) - 1)) != 0;
    return true;
}

}  // namespace

// Aligned 16-byte vectors; after the first 64-byte boundary, four per step
// inside one aligned 64-byte block, reduced with an unsigned minimum for the
// NUL test and an OR for the top bits.
TARN_TARGET("sse2") TARN_ALIGNED_OVERREAD
int ascii_cstr_has_nonascii_sse2(const char* str, size_t* len_out) noexcept
{
    uint32_t from = uint32_t(reinterpret_cast<uintptr_t>(str) & 15);
    const __m128i* p = reinterpret_cast<const __m128i*>(str - from);
    bool high = false;
    uint32_t nul = 0;
    bool done = step(p, from, &high, &nul);
    while (!done && (reinterpret_cast<uintptr_t>(++p) & 63) != 0)
        done = step(p, 0, &high, &nul);
    if (!done) {
        __m128i acc = _mm_setzero_si128();
        for (;; p += 4) {
            __m128i a = _mm_load_si128(p), b = _mm_load_si128(p + 1);
            __m128i c = _mm_load_si128(p + 2), d = _mm_load_si128(p + 3);
            __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0)
                break;
            acc = _mm_or_si128(acc, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
        }
        high |= _mm_movemask_epi8(acc) != 0;
        while (!step(p, 0, &high, &nul))
            p++;
    }
    if (len_out != nullptr)
        *len_out = size_t(reinterpret_cast<const char*>(p) + nul - str);
    return high;
}
