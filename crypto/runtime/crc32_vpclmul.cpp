// CRC-32 by carry-less multiplication on 512-bit registers: four registers
// (sixteen 128-bit lanes) fold the message 256 bytes at a time, one
// register 64 bytes at a time; the 128-bit form finishes.
#include "crypto/runtime/internal.h"

#include <immintrin.h>
#include <string.h>

namespace {

constexpr uint64_t fold256_lo = crc32_fold_constant(2048 + 32);
constexpr uint64_t fold256_hi = crc32_fold_constant(2048 - 32);
constexpr uint64_t fold64_lo = crc32_fold_constant(512 + 32);
constexpr uint64_t fold64_hi = crc32_fold_constant(512 - 32);

TARN_TARGET("avx512f,vpclmulqdq")
__m512i fold(__m512i x, __m512i k, __m512i next)
{
    __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // three-way XOR
}

TARN_TARGET("avx512f,vpclmulqdq")
__m512i load(const uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

TARN_TARGET("avx512f,vpclmulqdq")
__m512i broadcast(uint64_t hi, uint64_t lo)
{
    const long long h = static_cast<long long>(hi), l = static_cast<long long>(lo);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

}  // namespace

TARN_TARGET("avx512f,vpclmulqdq")
uint32_t crc32_absorb_vpclmul(uint32_t reg, const void* data, size_t len) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (len < 256)
        return crc32_absorb_pclmul(reg, p, len);
    __m512i x0 = _mm512_xor_si512(load(p), _mm512_maskz_mov_epi32(1, _mm512_set1_epi32(static_cast<int>(reg))));
    __m512i x1 = load(p + 64), x2 = load(p + 128), x3 = load(p + 192);
    p += 256;
    len -= 256;
    const __m512i k256 = broadcast(fold256_hi, fold256_lo);
    for (; len >= 256; p += 256, len -= 256) {
        x0 = fold(x0, k256, load(p));
        x1 = fold(x1, k256, load(p + 64));
        x2 = fold(x2, k256, load(p + 128));
        x3 = fold(x3, k256, load(p + 192));
    }
    const __m512i k64 = broadcast(fold64_hi, fold64_lo);
    __m512i x = fold(fold(fold(x0, k64, x1), k64, x2), k64, x3);
    for (; len >= 64; p += 64, len -= 64)
        x = fold(x, k64, load(p));
    // The 64-byte remainder stands for everything absorbed so far; the
    // 128-bit form takes it and the tail from a zero register.
    alignas(64) uint8_t rest[128];
    _mm512_store_si512(rest, x);
    memcpy(rest + 64, p, len);
    return crc32_absorb_pclmul(0, rest, 64 + len);
}
