// The masked selection in 128-bit lanes: a lane counter compared with the
// broadcast index gives the mask; accumulators stay in registers for entries
// of up to 36 words and the result is stored once.
#include "crypto/ec/binary/internal.h"

#include <emmintrin.h>

namespace {

// Entries of 4*V + T words (T = 0 or 2), V vectors held in registers.
template <int V, int T>
TARN_TARGET("sse2")
void select_fixed(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t index) noexcept
{
    constexpr uint32_t words = 4 * V + T;
    // The extra accumulator collects the last two words when T = 2; with T = 0 it is never stored.
    __m128i acc[V + 1];
#pragma GCC unroll 10
    for (int j = 0; j <= V; j++)
        acc[j] = _mm_setzero_si128();
    const __m128i want = _mm_set1_epi32((int)index);
    const __m128i one = _mm_set1_epi32(1);
    __m128i counter = _mm_setzero_si128();
    for (uint32_t i = 0; i < count; i++) {
        // All four lanes hold the same counter, so the mask is all ones for the wanted entry and
        // zero for the others. With index 2, entries 0 and 1 contribute nothing and entry 2 passes
        // whole. If index is count or more, the result is zero.
        const __m128i mask = _mm_cmpeq_epi32(counter, want);
        const uint32_t* entry = table + (size_t)i * words;
#pragma GCC unroll 10
        for (int j = 0; j < V; j++)
            acc[j] = _mm_or_si128(
                acc[j], _mm_and_si128(mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 4 * j))));
        // Only 8 bytes are left in the entry here. A 16-byte load would run into the next entry,
        // and past the table at the last one.
        if constexpr (T == 2)
            acc[V] = _mm_or_si128(
                acc[V], _mm_and_si128(mask, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry + 4 * V))));
        counter = _mm_add_epi32(counter, one);
    }
#pragma GCC unroll 10
    // Nothing is written to out until the whole table has been read.
    for (int j = 0; j < V; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), acc[j]);
    if constexpr (T == 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * V), acc[V]);
}

// Any other even size: columns of up to 16 words across all entries.
TARN_TARGET("sse2")
void select_columns(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                    uint32_t index) noexcept
{
    const __m128i want = _mm_set1_epi32((int)index);
    const __m128i one = _mm_set1_epi32(1);
    uint32_t col = 0;
    // Each pass walks the whole table for one column of at most four vectors. For words = 22 the
    // passes cover words 0 to 15 and 16 to 19, and the tail below takes 20 and 21.
    for (; col + 4 <= words; col += 16) {
        const uint32_t width = words - col >= 16 ? 16 : (words - col) & ~3u;
        __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
        // The counter restarts with each column, since every pass begins again at entry 0.
        __m128i counter = _mm_setzero_si128();
        for (uint32_t i = 0; i < count; i++) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            const uint32_t* entry = table + (size_t)i * words + col;
            for (uint32_t j = 0; j < width / 4; j++)
                acc[j] = _mm_or_si128(
                    acc[j], _mm_and_si128(mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 4 * j))));
            counter = _mm_add_epi32(counter, one);
        }
        // Earlier columns are stored before later ones are read, so out must not overlap the
        // table.
        for (uint32_t j = 0; j < width / 4; j++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + col + 4 * j), acc[j]);
        // A narrow column is the last one. Leaving by break skips the loop's step of 16, so col
        // ends just behind the words already done and the tail test stays right.
        if (width < 16) {
            col += width;
            break;
        }
    }
    // Reached when words is not a multiple of 4. The tail moves exactly two words, which is why
    // words has to be even.
    if (col < words) {  // the last two words
        __m128i acc = _mm_setzero_si128();
        __m128i counter = _mm_setzero_si128();
        for (uint32_t i = 0; i < count; i++) {
            const __m128i mask = _mm_cmpeq_epi32(counter, want);
            acc = _mm_or_si128(acc, _mm_and_si128(mask, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                            table + (size_t)i * words + col))));
            counter = _mm_add_epi32(counter, one);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + col), acc);
    }
}

}  // namespace

void ec2m_select_sse2(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                      uint32_t index) noexcept
{
    // The branch depends on the entry size alone, not on the index. Each case must satisfy words =
    // 4V + T, as in 26 = 4 * 6 + 2, because select_fixed derives its stride from V and T. Sizes
    // without a case, such as 22, give the same result through the slower column walk, which reads
    // the table several times.
    switch (words) {
    case 4: return select_fixed<1, 0>(out, table, count, index);
    case 6: return select_fixed<1, 2>(out, table, count, index);
    case 8: return select_fixed<2, 0>(out, table, count, index);
    case 10: return select_fixed<2, 2>(out, table, count, index);
    case 12: return select_fixed<3, 0>(out, table, count, index);
    case 14: return select_fixed<3, 2>(out, table, count, index);
    case 16: return select_fixed<4, 0>(out, table, count, index);
    case 18: return select_fixed<4, 2>(out, table, count, index);
    case 20: return select_fixed<5, 0>(out, table, count, index);
    case 24: return select_fixed<6, 0>(out, table, count, index);
    case 26: return select_fixed<6, 2>(out, table, count, index);
    case 28: return select_fixed<7, 0>(out, table, count, index);
    case 36: return select_fixed<9, 0>(out, table, count, index);
    default: return select_columns(out, table, count, words, index);
    }
}
