// ChaCha20 kernels on AVX2: 2 and 4 blocks with a block per 128-bit half, 8
// blocks in word arrangement; rotations as with SSSE3. The 1-block row of
// both AVX2 tables is the AVX kernel. On tuning class 2 processors (older AMD
// families, Hygon) only the 8-block kernel runs on 256-bit registers.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define SIMD_TARGET TARN_TARGET("avx2")
#define SIMD_SUFFIX avx2
#define SIMD_CLEAR TARN_WIPE_YMM
#define SIMD_ROTATE SIMD_ROTATE_SHUFFLE
#include "crypto/cipher/chacha20_simd256.inc"

SIMD_EXPORT(2, pairs2, 0)
SIMD_EXPORT(4, pairs4, 320)
SIMD_EXPORT(8, words8, 0)

const chacha20_kernel_row chacha20_avx2_table[4] = {
    {chacha20_xor8_avx2, chacha20_keystream8_avx2, 8, 6, nullptr},
    {chacha20_xor4_avx2, chacha20_keystream4_avx2, 4, 3, nullptr},
    {chacha20_xor2_avx2, chacha20_keystream2_avx2, 2, 2, nullptr},
    {chacha20_xor1_avx, chacha20_keystream1_avx, 1, 1, nullptr},
};

const chacha20_kernel_row chacha20_avx2_avx_table[4] = {
    {chacha20_xor8_avx2, chacha20_keystream8_avx2, 8, 6, nullptr},
    {chacha20_xor4_avx, chacha20_keystream4_avx, 4, 3, nullptr},
    {chacha20_xor2_avx, chacha20_keystream2_avx, 2, 2, nullptr},
    {chacha20_xor1_avx, chacha20_keystream1_avx, 1, 1, nullptr},
};
