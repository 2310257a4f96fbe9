// Case-insensitive ASCII equality with SSE2.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

// x ^ z with bit 5 cleared in the bytes where x is an ASCII letter. The
// letter test is (x | 0x20) - 'a' < 26, done as a signed compare after a
// bias of 0x80, since SSE2 has no unsigned byte compare.
TARN_TARGET("sse2") __m128i nocase_diff(const uint8_t* a, const uint8_t* b) noexcept
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    __m128i case_bit = _mm_set1_epi8(0x20);
    __m128i biased = _mm_add_epi8(_mm_or_si128(x, case_bit), _mm_set1_epi8(0x80 - 'a'));
    __m128i letter = _mm_cmplt_epi8(biased, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
    return _mm_andnot_si128(_mm_and_si128(letter, case_bit), _mm_xor_si128(x, z));
}

TARN_TARGET("sse2") int all_zero(__m128i acc) noexcept
{
    uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())));
    return static_cast<int>((m + 1) >> 16);
}

}  // namespace

TARN_TARGET("sse2") int ascii_equal_nocase_sse2(const void* a, const void* b, size_t len) noexcept
{
    if (len < 16)
        return ascii_equal_nocase_generic(a, b, len);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* z = static_cast<const uint8_t*>(b);
    __m128i acc = _mm_setzero_si128();
    if (len < 256) {
        // No early exit: every vector is folded in, the last one overlapping.
        for (size_t off = 0; off < len - 16; off += 16)
            acc = _mm_or_si128(acc, nocase_diff(x + off, z + off));
        return all_zero(_mm_or_si128(acc, nocase_diff(x + len - 16, z + len - 16)));
    }
    for (size_t off = 0; off < len - 16; off += 16) {
        if (!all_zero(nocase_diff(x + off, z + off)))
            return 0;
    }
    return all_zero(nocase_diff(x + len - 16, z + len - 16));
}
