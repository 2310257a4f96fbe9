// The SHA-256 and SHA-1 block functions with the features each needs, for
// the tests that run a slot on every tier.
#pragma once

#include "crypto/hash/internal.h"
#include "tests/support/cpu.h"

// Pairs each kernel with the full set of CPU features it needs, so wider tiers repeat the narrower
// flags: avx512vl names AVX2, BMI1 and BMI2 beside its two AVX-512 flags. The generic entry asks
// for nothing.
inline const tarn_test::variant<sha256_compress_fn> sha256_tiers[] = {
    {"generic", sha256_compress_generic, {}},
    {"shani", sha256_compress_shani, {CPU_SHA, CPU_SSSE3, CPU_SSE41}},
    {"shani_avx", sha256_compress_shani_avx, {CPU_SHA, CPU_SSSE3, CPU_SSE41, CPU_AVX}},
    {"avx2", sha256_compress_avx2, {CPU_AVX2, CPU_BMI1, CPU_BMI2}},
    {"avx512vl", sha256_compress_avx512vl, {CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"ssse3", sha256_compress_ssse3, {CPU_SSSE3}},
    {"avx", sha256_compress_avx, {CPU_SSSE3, CPU_AVX}},
};

// Tier names and feature lists match the SHA-256 table; a kernel that gains an instruction set
// needs its list extended too.
inline const tarn_test::variant<sha1_compress_fn> sha1_tiers[] = {
    {"generic", sha1_compress_generic, {}},
    {"shani", sha1_compress_shani, {CPU_SHA, CPU_SSSE3, CPU_SSE41}},
    {"shani_avx", sha1_compress_shani_avx, {CPU_SHA, CPU_SSSE3, CPU_SSE41, CPU_AVX}},
    {"avx2", sha1_compress_avx2, {CPU_AVX2, CPU_BMI1, CPU_BMI2}},
    {"avx512vl", sha1_compress_avx512vl, {CPU_AVX2, CPU_BMI1, CPU_BMI2, CPU_AVX512F, CPU_AVX512VL}},
    {"ssse3", sha1_compress_ssse3, {CPU_SSSE3}},
    {"avx", sha1_compress_avx, {CPU_SSSE3, CPU_AVX}},
};
