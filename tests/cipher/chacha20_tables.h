// The processor-specific ChaCha20 kernel tables with the features each needs,
// for tests that run every table this machine can.
#pragma once

#include "crypto/cipher/internal.h"
#include "tests/support/cpu.h"

namespace tarn_test {

struct chacha20_table {
    const char* name;
    const chacha20_kernel_row* rows;
    std::initializer_list<cpu_feature> needs;
    bool runnable() const { return variant<void()>{name, nullptr, needs}.runnable(); }
};

inline const chacha20_table chacha20_simd_tables[] = {
    {"sse2", chacha20_sse2_table, {CPU_SSE2}},
    {"ssse3", chacha20_ssse3_table, {CPU_SSSE3}},
    {"avx", chacha20_avx_table, {CPU_AVX}},
    {"xop", chacha20_xop_table, {CPU_AVX, CPU_XOP}},
    {"avx2", chacha20_avx2_table, {CPU_AVX2}},
    {"avx2_avx", chacha20_avx2_avx_table, {CPU_AVX2}},
    {"avx512", chacha20_avx512_table, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}},
    {"avx512_long", chacha20_avx512_long_table, {CPU_AVX2, CPU_AVX512F, CPU_AVX512VL}},
};

}  // namespace tarn_test
