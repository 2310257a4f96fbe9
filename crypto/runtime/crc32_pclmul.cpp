// CRC-32 by carry-less multiplication: four 128-bit lanes fold the message
// 64 bytes at a time, then one lane 16 bytes at a time; the last 128-bit
// remainder and the tail go through the table form.
#include "crypto/runtime/internal.h"

#include <immintrin.h>

namespace {

// Lane constants: the low half multiplies by x^(d+32), the high half by
// x^(d-32), for a fold distance of d bits.
constexpr uint64_t fold64_lo = crc32_fold_constant(512 + 32);
constexpr uint64_t fold64_hi = crc32_fold_constant(512 - 32);
constexpr uint64_t fold16_lo = crc32_fold_constant(128 + 32);
constexpr uint64_t fold16_hi = crc32_fold_constant(128 - 32);
// Published values of the 64-byte fold (Intel's white paper on CRC by
// PCLMULQDQ) check the generator.
static_assert(fold64_lo == 0x154442bd4 && fold64_hi == 0x1c6e41596);

TARN_TARGET("pclmul,sse4.1")
__m128i fold(__m128i x, __m128i k, __m128i next)
{
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

TARN_TARGET("pclmul,sse4.1")
__m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

TARN_TARGET("pclmul,sse4.1")
uint32_t crc32_absorb_pclmul(uint32_t reg, const void* data, size_t len) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (len < CRC32_FOLD_MIN)
        return crc32_absorb_generic(reg, p, len);
    // The register enters as a XOR into the first four message bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    len -= 64;
    const __m128i k64 = _mm_set_epi64x(static_cast<long long>(fold64_hi), static_cast<long long>(fold64_lo));
    for (; len >= 64; p += 64, len -= 64) {
        x0 = fold(x0, k64, load(p));
        x1 = fold(x1, k64, load(p + 16));
        x2 = fold(x2, k64, load(p + 32));
        x3 = fold(x3, k64, load(p + 48));
    }
    const __m128i k16 = _mm_set_epi64x(static_cast<long long>(fold16_hi), static_cast<long long>(fold16_lo));
    __m128i x = fold(fold(fold(x0, k16, x1), k16, x2), k16, x3);
    for (; len >= 16; p += 16, len -= 16)
        x = fold(x, k16, load(p));
    // The remainder stands for everything absorbed so far: its CRC from a
    // zero register continues over the tail.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return crc32_absorb_generic(crc32_absorb_generic(0, rest, sizeof rest), p, len);
}
