// Carry-less product on SSE2: the masked-integer method two 64-bit lanes at a
// time (one word of a per lane), column by column. Operands are spread into
// the caller's scratch, aligned to 16 bytes.
#include "crypto/ec/binary/internal.h"

#include <emmintrin.h>
#include <stdint.h>

// Gets the product from ordinary integer multiplications, on words thinned out so that carries
// cannot disturb the wanted bits. Both operands are spread behind the product area first; then
// each column is summed and its overlap passed on to the next two words. The scratch holds 16
// words per pair of words of a and 16 per word of b, plus 3 for alignment: 435 for n = 18.
uint32_t gf2m_mul_scratch_sse2(uint32_t n) noexcept { return 16 * (n + (n + 1) / 2) + 3; }

TARN_TARGET("sse2")
void gf2m_mul_sse2(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    // Each class keeps every fourth bit, 8 per word. At most 8 bit products meet at one position,
    // and that count fits in the 4 bits before the next position of the class, so its lowest bit
    // is the XOR.
    static const uint32_t masks[4] = {0x11111111, 0x22222222, 0x44444444, 0x88888888};
    const uint32_t h = (n + 1) / 2;
    uintptr_t base = reinterpret_cast<uintptr_t>(out + 2 * n + 2);
    base = (base + 15) & ~static_cast<uintptr_t>(15);
    auto* av = reinterpret_cast<__m128i*>(base);
    __m128i* bv = av + 4 * h;
    for (uint32_t k = 0; k < h; k++) {
        const uint32_t lo = a[2 * k];
        const uint32_t hi = 2 * k + 1 < n ? a[2 * k + 1] : 0;
        for (uint32_t c = 0; c < 4; c++)
            _mm_store_si128(av + 4 * k + c,
                            _mm_set_epi32(0, (int)(hi & masks[c]), 0, (int)(lo & masks[c])));
    }
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t c = 0; c < 4; c++)
            _mm_store_si128(bv + 4 * i + c, _mm_set1_epi32((int)(b[i] & masks[c])));
    const __m128i class_mask[4] = {
        _mm_set1_epi32(0x11111111), _mm_set1_epi32(0x22222222), _mm_set1_epi32(0x44444444),
        _mm_set1_epi32((int)0x88888888)};
    const uint32_t z = n + 2 * h - 2;
    uint32_t w1 = 0, w2 = 0;
    for (uint32_t j = 0; j < z; j++) {
        __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
        // The bounds keep the index j - 2k of b within 0 to n - 1. For n = 5 and j = 6, k runs
        // from 1 to 2: a[2] and a[3] meet b[4], a[4] meets b[2].
        const uint32_t k_first = j + 1 > n ? (j - n + 2) / 2 : 0;
        const uint32_t k_last = j / 2 < h - 1 ? j / 2 : h - 1;
        for (uint32_t k = k_first; k <= k_last; k++) {
            const __m128i* x = av + 4 * k;
            const __m128i* y = bv + 4 * (j - 2 * k);
            for (uint32_t c = 0; c < 4; c++) {
                const __m128i xc = _mm_load_si128(x + c);
                for (uint32_t d = 0; d < 4; d++)
                    acc[(c + d) & 3] = _mm_xor_si128(acc[(c + d) & 3],
                                                     _mm_mul_epu32(xc, _mm_load_si128(y + d)));
            }
        }
        // Classes c and d produce bits at positions c + d modulo 4; masking drops the upper bits
        // of the counts.
        __m128i sum = _mm_and_si128(acc[0], class_mask[0]);
        for (uint32_t c = 1; c < 4; c++)
            sum = _mm_or_si128(sum, _mm_and_si128(acc[c], class_mask[c]));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        // lane 0 covers words j, j + 1; lane 1 words j + 1, j + 2.
        const uint32_t n0 = w1 ^ lanes[0];
        const uint32_t n1 = w2 ^ lanes[1] ^ lanes[2];
        const uint32_t n2 = lanes[3];
        out[j] = n0;
        w1 = n1;
        w2 = n2;
    }
    out[z] = w1;
    out[z + 1] = w2;
    for (uint32_t j = z + 2; j < 2 * n + 2; j++)
        out[j] = 0;
}
