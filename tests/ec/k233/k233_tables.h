// Every table of the K-233 entries, the portable one first, with the
// features each needs, and forcing one for a scope (shared by the curve's
// tests and the key layer's).
#pragma once

#include "crypto/ec/k233/internal.h"
#include "tests/support/cpu.h"

#include <initializer_list>

namespace k233_test {

inline bool machine_runs(std::initializer_list<cpu_feature> needs)
{
    for (cpu_feature f : needs)
        if (!tarn_test::machine_has(f))
            return false;
    return true;
}

struct table_row {
    const char* name;
    const binary_curve_ops* ops;
    std::initializer_list<cpu_feature> needs;
    bool runnable() const { return machine_runs(needs); }
};

inline const table_row all_tables[] = {
    {"generic", &k233_ops_generic, {}},
    {"sse41", &k233_ops_sse41, {CPU_SSE41, CPU_PCLMUL}},
    {"avx", &k233_ops_avx, {CPU_AVX, CPU_PCLMUL}},
    {"avx2", &k233_ops_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL}},
    {"avx512", &k233_ops_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_PCLMUL, CPU_VPCLMUL}},
};

// Holds the entries at one table for a scope.
struct force_tier {
    tarn_test::slot_override<const binary_curve_ops> slot;
    explicit force_tier(const binary_curve_ops* ops) : slot(k233_ops_slot, ops) {}
};

}  // namespace k233_test
