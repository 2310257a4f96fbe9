// B-233 tier: AVX-512F/VL with VPCLMULQDQ, ternary logic and carry-less squaring.
#include "crypto/runtime/cpu.h"

// The suffix keeps this tier's functions distinct from those other tiers build from the same
// tier.inc.
#define B233_TIER 4
#define B233_TARGET TARN_TARGET("avx512f,avx512vl,avx2,pclmul,vpclmulqdq")
#define B233_NAME(x) x##_avx512
#include "crypto/ec/b233/tier.inc"

// Entries follow the slot order of binary_curve_ops, with the shared zero-scratch function last.
const binary_curve_ops b233_ops_avx512 = {
    b233_point_on_curve_avx512, b233_point_decompress_avx512, b233_point_check_subgroup_avx512,
    b233_point_to_affine_avx512, b233_point_check_x_avx512,   b233_mul_var_avx512,
    b233_mul_fixed_avx512,       b233_muladd_avx512,           b233_scratch_words_pclmul,
};
