// ChaCha20 kernels on SSSE3: 16- and 8-bit rotations by byte shuffle, 12 and 7 by
// two shifts and an OR.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>

#define SIMD_TARGET TARN_TARGET("ssse3")
#define SIMD_SUFFIX ssse3
#define SIMD_CLEAR TARN_WIPE_XMM
#define SIMD_ROTATE SIMD_ROTATE_SHUFFLE
#include "crypto/cipher/chacha20_simd128.inc"

SIMD_EXPORT(1, rows1, 0)
SIMD_EXPORT(2, rows2, 192)
SIMD_EXPORT(4, words4, 640)

const chacha20_kernel_row chacha20_ssse3_table[3] = {
    {chacha20_xor4_ssse3, chacha20_keystream4_ssse3, 4, 3, nullptr},
    {chacha20_xor2_ssse3, chacha20_keystream2_ssse3, 2, 2, nullptr},
    {chacha20_xor1_ssse3, chacha20_keystream1_ssse3, 1, 1, nullptr},
};
