// The counter step and the plaintext release shared by the AES AEAD modes.
#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <immintrin.h>
#include <string.h>

void aes_aead_ctr(const aes_key_schedule* ks, aes_counter_block* counter, uint8_t keystream[16],
                  uint32_t* left, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    const size_t done = aes_xor_buffered(keystream, left, in, out, len);
    in += done;
    out += done;
    len -= uint32_t(done);
    const uint32_t n = len / 16, t = len % 16;
    if (n > 0)
        aes_ctr_xor_blocks(ks, counter, in, out, n);
    if (t == 0)
        return;
    uint8_t block[16];
    memcpy(block, counter->high, 8);
    store_be64(block + 8, counter->low);
    aes_encrypt_block(ks, block, keystream);
    aes_ctr_increment(counter);
    mem_xor(out + 16 * size_t(n), in + 16 * size_t(n), keystream, t);
    *left = 16 - t;
}

void aes_aead_keep_if_generic(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    const uint64_t m64 = ct_barrier_u64(uint64_t(ok) | (uint64_t(ok) << 32));
    size_t i = 0;
    // A cache line per step: the compiler keeps several vector stores in
    // flight (a 16 KiB message in about two thirds of the time of 8 bytes a
    // step, measured on AMD Zen 5).
    for (; i + 64 <= n; i += 64)
        for (size_t j = 0; j < 64; j += 8)
            store_le64(out + i + j, load_le64(out + i + j) & m64);
    for (; i + 8 <= n; i += 8)
        store_le64(out + i, load_le64(out + i) & m64);
    for (; i < n; i++)
        out[i] = uint8_t(out[i] & m64);
}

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

aes_aead_keep_if_fn* aes_aead_keep_if_choose(const cpu_info& ci) noexcept
{
    return cpu_has(ci, CPU_AVX2) ? aes_aead_keep_if_avx2 : aes_aead_keep_if_generic;
}

namespace {

void keep_if_resolve(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    aes_aead_keep_if_slot.choose_now(aes_aead_keep_if_choose)(out, n, ok);
}

}  // namespace

constinit dispatch_slot<aes_aead_keep_if_fn> aes_aead_keep_if_slot{keep_if_resolve};

void aes_aead_keep_if(uint8_t* out, size_t n, uint32_t ok) noexcept
{
    aes_aead_keep_if_slot.get()(out, n, ok);
}
