// B-233 tier: AVX three-operand encodings of the same operations and PCLMULQDQ.
#include "crypto/runtime/cpu.h"

#define B233_TIER 2
#define B233_TARGET TARN_TARGET("avx,pclmul")
#define B233_NAME(x) x##_avx
#include "crypto/ec/b233/tier.inc"

const binary_curve_ops b233_ops_avx = {
    b233_point_on_curve_avx, b233_point_decompress_avx, b233_point_check_subgroup_avx,
    b233_point_to_affine_avx, b233_point_check_x_avx,   b233_mul_var_avx,
    b233_mul_fixed_avx,       b233_muladd_avx,           b233_scratch_words_pclmul,
};
