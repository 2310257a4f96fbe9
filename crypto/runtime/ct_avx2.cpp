// Zero tests and case-insensitive ASCII equality with AVX2.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

TARN_TARGET("avx2") __m256i load256(const uint8_t* p) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// First 32-aligned address after p (1 to 32 bytes on).
inline const uint8_t* next_aligned32(const uint8_t* p) noexcept
{
    return p + (32 - (reinterpret_cast<uintptr_t>(p) & 31));
}

// x ^ z with bit 5 cleared where x is an ASCII letter; the letter test is a
// signed compare after a bias of 0x80, as in the SSE2 form.
TARN_TARGET("avx2") __m256i nocase_diff256(const uint8_t* a, const uint8_t* b) noexcept
{
    __m256i x = load256(a);
    __m256i z = load256(b);
    __m256i case_bit = _mm256_set1_epi8(0x20);
    __m256i biased = _mm256_add_epi8(_mm256_or_si256(x, case_bit), _mm256_set1_epi8(0x80 - 'a'));
    __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + 26)), biased);
    return _mm256_andnot_si256(_mm256_and_si256(letter, case_bit), _mm256_xor_si256(x, z));
}

TARN_TARGET("avx2") int is_zero256(__m256i v) noexcept { return _mm256_testz_si256(v, v); }

// The OR of the eight 32-byte vectors at s.
TARN_TARGET("avx2") __m256i or256_bytes(const uint8_t* s) noexcept
{
    __m256i v = _mm256_or_si256(_mm256_or_si256(load256(s), load256(s + 32)),
                                _mm256_or_si256(load256(s + 64), load256(s + 96)));
    __m256i w = _mm256_or_si256(_mm256_or_si256(load256(s + 128), load256(s + 160)),
                                _mm256_or_si256(load256(s + 192), load256(s + 224)));
    return _mm256_or_si256(v, w);
}

}  // namespace

// --- zero tests ----------------------------------------------------------------

// Below 160 bytes the portable form. Otherwise the first 32 bytes, aligned
// vectors four at a time, up to three more, and the last 32 bytes when the
// aligned walk stops short; the OR is tested once.
TARN_TARGET("avx2") int ct_is_zero_avx2(const void* data, size_t len) noexcept
{
    if (len < 160)
        return ct_is_zero_generic(data, len);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + len;
    __m256i acc = load256(p);
    const uint8_t* q = next_aligned32(p);
    for (; end - q >= 128; q += 128)
        acc = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(acc, load256(q)), load256(q + 32)),
                              _mm256_or_si256(load256(q + 64), load256(q + 96)));
    for (; end - q >= 32; q += 32)
        acc = _mm256_or_si256(acc, load256(q));
    if (q != end)
        acc = _mm256_or_si256(acc, load256(end - 32));
    return is_zero256(acc);
}

// Variable time: the first 32 bytes, then aligned 256-byte steps stopping at
// the first non-zero one, then the last 256 bytes.
TARN_TARGET("avx2") int mem_is_zero_avx2(const void* data, size_t len) noexcept
{
    if (len < 256)
        return ct_is_zero_avx2(data, len);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + len;
    if (!is_zero256(load256(p)))
        return 0;
    for (const uint8_t* q = next_aligned32(p); q < end - 256; q += 256) {
        if (!is_zero256(or256_bytes(q)))
            return 0;
    }
    return is_zero256(or256_bytes(end - 256));
}

// --- case-insensitive ASCII equality ------------------------------------------

// 32-byte kernel, len >= 32. No early exit below 256 bytes; above, it may
// stop after the first differing 128-byte step.
TARN_TARGET("avx2") int ascii_equal_nocase_ymm_avx2(const void* a, const void* b, size_t len) noexcept
{
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* z = static_cast<const uint8_t*>(b);
    __m256i acc = _mm256_setzero_si256();
    size_t off = 0;
    if (len >= 256) {
        for (; len - off >= 128; off += 128) {
            __m256i d = _mm256_or_si256(
                _mm256_or_si256(nocase_diff256(x + off, z + off), nocase_diff256(x + off + 32, z + off + 32)),
                _mm256_or_si256(nocase_diff256(x + off + 64, z + off + 64),
                                nocase_diff256(x + off + 96, z + off + 96)));
            if (!is_zero256(d))
                return 0;
        }
    }
    for (; len - off > 32; off += 32)
        acc = _mm256_or_si256(acc, nocase_diff256(x + off, z + off));
    return is_zero256(_mm256_or_si256(acc, nocase_diff256(x + len - 32, z + len - 32)));
}

TARN_TARGET("avx2") int ascii_equal_nocase_avx2(const void* a, const void* b, size_t len) noexcept
{
    if (len >= 32)
        return ascii_equal_nocase_ymm_avx2(a, b, len);
    // 16-byte vectors without early exit below 256 bytes, portable below 16.
    return ascii_equal_nocase_sse2(a, b, len);
}

TARN_TARGET("avx2") int ascii_equal_nocase_slow256_avx2(const void* a, const void* b, size_t len) noexcept
{
    if (len >= 128)
        return ascii_equal_nocase_ymm_avx2(a, b, len);
    // 16-byte vectors without early exit below 256 bytes, portable below 16.
    return ascii_equal_nocase_sse2(a, b, len);
}
