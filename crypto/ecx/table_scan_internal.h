// The constant-time scan of a comb window of `count` entries with SSE2 (part
// of x86-64, so every row may use it), for the table entries of both curves:
// a broadcast index compared with a counter vector gives each entry's mask,
// and every entry is read. An entry is whole 16-octet blocks and at most an
// 8-octet tail; aligned entries use aligned loads. Also the prefetch of a
// window the next step will scan.
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

namespace table_scan {

// Asks for the lines of bytes octets from p (a hint: no fault, no wait).
inline void prefetch(const void* p, size_t bytes) noexcept
{
    const char* b = static_cast<const char*>(p);
    for (size_t off = 0; off < bytes; off += 64)
        _mm_prefetch(b + off, _MM_HINT_T0);
}

template <int count, class Entry>
inline void select_sse2(Entry* out, const Entry* window, int32_t index) noexcept
{
    constexpr int blocks = sizeof(Entry) / 16;
    constexpr bool tail = sizeof(Entry) % 16 != 0;
    constexpr bool aligned = alignof(Entry) >= 16;
    static_assert(sizeof(Entry) % 8 == 0);
    __m128i acc[blocks + 1];
    for (int i = 0; i <= blocks; i++)
        acc[i] = _mm_setzero_si128();
    const __m128i want = _mm_set1_epi32(index);
    const __m128i one = _mm_set1_epi32(1);
    __m128i counter = _mm_setzero_si128();
    for (int j = 0; j < count; j++) {
        __m128i mask = _mm_cmpeq_epi32(counter, want);
        const __m128i* e = reinterpret_cast<const __m128i*>(&window[j]);
        for (int i = 0; i < blocks; i++) {
            __m128i v = aligned ? _mm_load_si128(e + i) : _mm_loadu_si128(e + i);
            acc[i] = _mm_or_si128(acc[i], _mm_and_si128(mask, v));
        }
        if constexpr (tail)
            acc[blocks] = _mm_or_si128(acc[blocks], _mm_and_si128(mask, _mm_loadl_epi64(e + blocks)));
        counter = _mm_add_epi32(counter, one);
    }
    __m128i* o = reinterpret_cast<__m128i*>(out);
    for (int i = 0; i < blocks; i++) {
        if constexpr (aligned)
            _mm_store_si128(o + i, acc[i]);
        else
            _mm_storeu_si128(o + i, acc[i]);
    }
    if constexpr (tail)
        _mm_storel_epi64(o + blocks, acc[blocks]);
}

}  // namespace table_scan
