// ASCII scans with AVX2.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

// Looks for bytes of 0x80 or above in 32-byte vectors, in a buffer of known length or in a
// NUL-terminated string. The buffer scan has no early exit: it ORs its whole input together and
// tests the result at the end. The string scan must also find the NUL, so it goes through step()
// up to a 128-byte boundary, then takes four vectors at a time, and returns to step() for the
// block that holds the NUL.
TARN_TARGET("avx2") __m256i load(const uint8_t* p) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// As the SSE2 step, with 32-byte vectors.
TARN_TARGET("avx2") TARN_ALIGNED_OVERREAD bool step(const __m256i* p, uint32_t from, bool* high,
                                                    uint32_t* nul) noexcept
{
    __m256i v = _mm256_load_si256(p);
    // Clears the mask bits of bytes before the string: from = 5 drops bits 0 to 4. It must stay
    // below 32 for the shift to be defined.
    uint32_t keep = 0xFFFFFFFFu << from;
    uint32_t z = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()))) & keep;
    uint32_t h = uint32_t(_mm256_movemask_epi8(v)) & keep;
    if (z == 0) {
        *high |= h != 0;
        return false;
    }
    *nul = uint32_t(__builtin_ctz(z));
    *high |= (h & ((uint64_t(1) << *nul) - 1)) != 0;
    return true;
}

}  // namespace

// Short inputs go to the portable form; longer ones OR an unaligned head,
// aligned vectors four per step, the rest, and an overlapping tail, and
// test the top bits once.
TARN_TARGET("avx2") int ascii_has_nonascii_avx2(const void* data, size_t len) noexcept
{
    if (len < 256)
        return ascii_has_nonascii_generic(data, len);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + len;
    __m256i acc = load(p);
    // Moves 1 to 32 bytes on to an aligned address, all covered by the head load. With p 5 past a
    // boundary, q is p + 27 and bytes 27 to 31 are read twice, which an OR allows.
    const uint8_t* q = p + (32 - (reinterpret_cast<uintptr_t>(p) & 31));
    for (; end - q >= 128; q += 128) {
        __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(q));
        __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 32));
        __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 64));
        __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(q + 96));
        acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
    }
    for (; end - q >= 32; q += 32)
        acc = _mm256_or_si256(acc, _mm256_load_si256(reinterpret_cast<const __m256i*>(q)));
    acc = _mm256_or_si256(acc, load(end - 32));
    return _mm256_movemask_epi8(acc) != 0;
}

// Aligned 32-byte vectors; four per step inside aligned 128-byte blocks.
TARN_TARGET("avx2") TARN_ALIGNED_OVERREAD
int ascii_cstr_has_nonascii_avx2(const char* str, size_t* len_out) noexcept
{
    uint32_t from = uint32_t(reinterpret_cast<uintptr_t>(str) & 31);
    const __m256i* p = reinterpret_cast<const __m256i*>(str - from);
    bool high = false;
    uint32_t nul = 0;
    bool done = step(p, from, &high, &nul);
    // The short circuit leaves p on the vector holding the NUL, as the length below needs.
    while (!done && (reinterpret_cast<uintptr_t>(++p) & 127) != 0)
        done = step(p, 0, &high, &nul);
    if (!done) {
        __m256i acc = _mm256_setzero_si256();
        for (;; p += 4) {
            __m256i a = _mm256_load_si256(p), b = _mm256_load_si256(p + 1);
            __m256i c = _mm256_load_si256(p + 2), d = _mm256_load_si256(p + 3);
            __m256i least = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, d));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0)
                break;
            // Reached only when the block has no NUL, so bytes behind the NUL never enter acc.
            acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
        }
        high |= _mm256_movemask_epi8(acc) != 0;
        while (!step(p, 0, &high, &nul))
            p++;
    }
    if (len_out != nullptr)
        *len_out = size_t(reinterpret_cast<const char*>(p) + nul - str);
    return high;
}
