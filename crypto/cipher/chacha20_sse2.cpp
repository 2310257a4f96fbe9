// ChaCha20 kernels on SSE2: 16-bit rotation by word shuffles, the others by two shifts
// and an OR.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define SIMD_TARGET TARN_TARGET("sse2")
#define SIMD_SUFFIX sse2
#define SIMD_CLEAR TARN_WIPE_XMM
#define SIMD_ROTATE SIMD_ROTATE_SHIFT
#include "crypto/cipher/chacha20_simd128.inc"

SIMD_EXPORT(1, rows1, 0)
SIMD_EXPORT(2, rows2, 128)
SIMD_EXPORT(4, words4, 576)

const chacha20_kernel_row chacha20_sse2_table[3] = {
    {chacha20_xor4_sse2, chacha20_keystream4_sse2, 4, 3, nullptr},
    {chacha20_xor2_sse2, chacha20_keystream2_sse2, 2, 2, nullptr},
    {chacha20_xor1_sse2, chacha20_keystream1_sse2, 1, 1, nullptr},
};
