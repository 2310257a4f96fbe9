// B-233 tier: AVX2 with 256-bit VPCLMULQDQ for paired products.
#include "crypto/runtime/cpu.h"

// These macros must precede tier.inc, which reads them; B233_NAME(b233_mul_var) becomes
// b233_mul_var_avx2.
#define B233_TIER 3
#define B233_TARGET TARN_TARGET("avx2,pclmul,vpclmulqdq")
#define B233_NAME(x) x##_avx2
#include "crypto/ec/b233/tier.inc"

// Chosen only through b233_ops_choose, since these functions need VPCLMULQDQ besides AVX2.
const binary_curve_ops b233_ops_avx2 = {
    b233_point_on_curve_avx2, b233_point_decompress_avx2, b233_point_check_subgroup_avx2,
    b233_point_to_affine_avx2, b233_point_check_x_avx2,   b233_mul_var_avx2,
    b233_mul_fixed_avx2,       b233_muladd_avx2,           b233_scratch_words_pclmul,
};
