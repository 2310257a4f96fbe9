// Case-insensitive ASCII equality with AVX-512BW.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

// x ^ z with bit 5 cleared where x is an ASCII letter: (x | 0x20) - 'a' < 26.
TARN_TARGET("avx512f,avx512bw") __m512i nocase_diff512(const uint8_t* a, const uint8_t* b) noexcept
{
    __m512i x = _mm512_loadu_si512(a);
    __m512i z = _mm512_loadu_si512(b);
    __m512i case_bit = _mm512_set1_epi8(0x20);
    __mmask64 letter = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(x, case_bit), _mm512_set1_epi8('a')), _mm512_set1_epi8(26));
    __m512i keep = _mm512_mask_mov_epi8(_mm512_set1_epi8(-1), letter, _mm512_set1_epi8(~0x20));
    return _mm512_and_si512(_mm512_xor_si512(x, z), keep);
}

TARN_TARGET("avx512f,avx512bw") bool nonzero512(__m512i v) noexcept
{
    return _mm512_test_epi8_mask(v, v) != 0;
}

TARN_TARGET("avx512f,avx512bw") __m512i step256(const uint8_t* x, const uint8_t* z) noexcept
{
    return _mm512_or_si512(_mm512_or_si512(nocase_diff512(x, z), nocase_diff512(x + 64, z + 64)),
                           _mm512_or_si512(nocase_diff512(x + 128, z + 128),
                                           nocase_diff512(x + 192, z + 192)));
}

}  // namespace

// Below 32 bytes the 16-byte form, below 512 the 32-byte AVX2 kernel. From
// 512 bytes: the first 64 bytes with an immediate exit, 256-byte steps
// with an exit after the first differing one, then the last 256 bytes.
TARN_TARGET("avx512f,avx512bw") int ascii_equal_nocase_avx512(const void* a, const void* b,
                                                             size_t len) noexcept
{
    if (len < 32)
        return ascii_equal_nocase_sse2(a, b, len);
    if (len < 512)
        return ascii_equal_nocase_ymm_avx2(a, b, len);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* z = static_cast<const uint8_t*>(b);
    if (nonzero512(nocase_diff512(x, z)))
        return 0;
    for (size_t off = 64; off < len - 256; off += 256) {
        if (nonzero512(step256(x + off, z + off)))
            return 0;
    }
    return !nonzero512(step256(x + len - 256, z + len - 256));
}
