// The Poly1305 kernel tables with the features each needs, for tests that run
// every table this machine can.
#pragma once

#include "crypto/cipher/internal.h"
#include "tests/support/cpu.h"

namespace tarn_test {

// Pairs a kernel table with the CPU features it needs, so a test can force the table into
// poly1305_table_slot after asking whether this machine can run it.
struct poly1305_table {
    const char* name;
    const poly1305_kernel_row* rows;
    // Refers to an array it doesn't own; that array lasts here because the entries are static, but
    // an entry built locally and copied out would dangle.
    std::initializer_list<cpu_feature> needs;
    bool runnable() const { return variant<void()>{name, nullptr, needs}.runnable(); }
};

// Forcing a table bypasses poly1305_choose, so needs must list every feature its kernels use.
inline const poly1305_table poly1305_tables[] = {
    {"portable", poly1305_portable_table, {}},
    {"sse2", poly1305_sse2_table, {CPU_SSE2}},
    {"avx2", poly1305_avx2_table, {CPU_AVX2}},
    {"avx2 (one group a step)", poly1305_avx2_single_table, {CPU_AVX2}},
    {"avx2 (tuning class 2)", poly1305_avx2_amd_table, {CPU_AVX2}},
    {"avx512", poly1305_avx512_table, {CPU_AVX512F, CPU_AVX2}},
    {"avx512 (one group a step)", poly1305_avx512_single_table, {CPU_AVX512F, CPU_AVX2}},
    {"ifma", poly1305_ifma_table, {CPU_AVX512F, CPU_AVX512IFMA}},
    {"ifma (from two groups)", poly1305_ifma_two_table, {CPU_AVX512F, CPU_AVX512IFMA}},
    {"avx512 (long runs, tuning class 8)", poly1305_avx512_long_table, {CPU_AVX512F, CPU_AVX2}},
    {"ifma (long runs, tuning class 8)", poly1305_ifma_long_table, {CPU_AVX512F, CPU_AVX512IFMA, CPU_AVX2}},
};

}  // namespace tarn_test
