// ChaCha20 kernels on XOP: every rotation by vprotd (128-bit). Chosen only on
// processors that report XOP.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"

#include <immintrin.h>
#include <x86intrin.h>

#define SIMD_TARGET TARN_TARGET("avx,xop")
#define SIMD_SUFFIX xop
#define SIMD_CLEAR TARN_WIPE_YMM
#define SIMD_ROTATE SIMD_ROTATE_XOP
#include "crypto/cipher/chacha20_simd128.inc"

SIMD_EXPORT(1, rows1, 0)
SIMD_EXPORT(2, rows2, 192)
SIMD_EXPORT(4, words4, 704)

const chacha20_kernel_row chacha20_xop_table[3] = {
    {chacha20_xor4_xop, chacha20_keystream4_xop, 4, 3, nullptr},
    {chacha20_xor2_xop, chacha20_keystream2_xop, 2, 2, nullptr},
    {chacha20_xor1_xop, chacha20_keystream1_xop, 1, 1, nullptr},
};
