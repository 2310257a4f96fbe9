// The BLAKE2b and BLAKE2s tiers with the features each needs, for the tests
// that run every tier this machine can.
#pragma once

#include "crypto/hash/blake2_internal.h"
#include "tests/support/cpu.h"

inline const tarn_test::variant<const blake2b_tier> b2b_tiers[] = {
    {"generic", &blake2b_tier_generic, {}},
    {"sse2", &blake2b_tier_sse2, {CPU_SSE2}},
    {"ssse3", &blake2b_tier_ssse3, {CPU_SSSE3}},
    {"avx2", &blake2b_tier_avx2, {CPU_AVX2}},
};
inline const tarn_test::variant<const blake2s_tier> b2s_tiers[] = {
    {"generic", &blake2s_tier_generic, {}},
    {"sse2", &blake2s_tier_sse2, {CPU_SSE2}},
    {"ssse3", &blake2s_tier_ssse3, {CPU_SSSE3}},
    {"avx512", &blake2s_tier_avx512, {CPU_AVX512F, CPU_AVX512VL}},
};
