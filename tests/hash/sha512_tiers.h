// The SHA-512 block functions with the features each needs, for the tests
// that run a SHA-512 slot on every tier.
#pragma once

#include "crypto/hash/internal.h"
#include "tests/support/cpu.h"

inline const tarn_test::variant<sha512_compress_fn> sha512_tiers[] = {
    {"generic", sha512_compress_generic, {}},
    {"sse2", sha512_compress_sse2, {CPU_SSE2}},
    {"avx2", sha512_compress_avx2, {CPU_AVX2, CPU_BMI2}},
    {"avx512", sha512_compress_avx512, {CPU_AVX2, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"compact", sha512_compress_compact, {CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
};
