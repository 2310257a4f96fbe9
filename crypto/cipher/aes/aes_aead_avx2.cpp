// The AVX2 form of an open's plaintext release (aes_aead_keep_if).
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <immintrin.h>

// 128 bytes a step in four 256-bit stores: a 16 KiB message in 0.43-0.52 of
// the portable form's time on AMD Zen 5 (which there is 16 % of a VAES GCM
// open and 5 % of an AES-NI one). No 512-bit register: the clock stays.
TARN_TARGET("avx2")
void aes_aead_keep_if_avx2(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    const uint64_t m64 = ct_barrier_u64(uint64_t(ok) | (uint64_t(ok) << 32));
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(m64));
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        __m256i* p = reinterpret_cast<__m256i*>(out + i);
        const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
        const __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
        _mm256_storeu_si256(p, _mm256_and_si256(a, m));
        _mm256_storeu_si256(p + 1, _mm256_and_si256(b, m));
        _mm256_storeu_si256(p + 2, _mm256_and_si256(c, m));
        _mm256_storeu_si256(p + 3, _mm256_and_si256(d, m));
    }
    for (; i + 32 <= n; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(p, _mm256_and_si256(_mm256_loadu_si256(p), m));
    }
    // The last 0 to 31 bytes by the bits of their count, each part once.
    const size_t r = n - i;
    if (r & 16) {
        __m128i* p = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), _mm256_castsi256_si128(m)));
        i += 16;
    }
    if (r & 8) {
        store_le64(out + i, load_le64(out + i) & m64);
        i += 8;
    }
    if (r & 4) {
        store_le32(out + i, load_le32(out + i) & uint32_t(m64));
        i += 4;
    }
    if (r & 2) {
        store_le16(out + i, uint16_t(load_le16(out + i) & m64));
        i += 2;
    }
    if (r & 1)
        out[i] = uint8_t(out[i] & m64);
}
