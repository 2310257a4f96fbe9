// B-233 tier: SSE4.1 (with SSSE3 byte shuffles) and PCLMULQDQ, two-operand SSE encodings.
#include "crypto/runtime/cpu.h"

#define B233_TIER 1
#define B233_TARGET TARN_TARGET("sse4.1,ssse3,pclmul")
#define B233_NAME(x) x##_sse41
#include "crypto/ec/b233/tier.inc"

const binary_curve_ops b233_ops_sse41 = {
    b233_point_on_curve_sse41, b233_point_decompress_sse41, b233_point_check_subgroup_sse41,
    b233_point_to_affine_sse41, b233_point_check_x_sse41,   b233_mul_var_sse41,
    b233_mul_fixed_sse41,       b233_muladd_sse41,           b233_scratch_words_pclmul,
};
