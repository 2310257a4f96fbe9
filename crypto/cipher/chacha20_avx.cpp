// ChaCha20 kernels on AVX: the SSSE3 kernels in VEX encoding (128-bit).
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

// Sets the target, name suffix, register clearing and rotation method for the 128-bit kernel
// source included below, then lists the resulting kernels widest first: 4, 2 and 1 blocks.
#define SIMD_TARGET TARN_TARGET("avx")
#define SIMD_SUFFIX avx
#define SIMD_CLEAR TARN_WIPE_YMM
#define SIMD_ROTATE SIMD_ROTATE_SHUFFLE
#include "crypto/cipher/chacha20_simd128.inc"

SIMD_EXPORT(1, rows1, 0)
SIMD_EXPORT(2, rows2, 192)
SIMD_EXPORT(4, words4, 640)

const chacha20_kernel_row chacha20_avx_table[3] = {
    {chacha20_xor4_avx, chacha20_keystream4_avx, 4, 3, nullptr},
    {chacha20_xor2_avx, chacha20_keystream2_avx, 2, 2, nullptr},
    {chacha20_xor1_avx, chacha20_keystream1_avx, 1, 1, nullptr},
};
