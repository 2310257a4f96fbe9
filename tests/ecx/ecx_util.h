// Shared helpers of the ecx tests: the back-end rows, forcing one, and hex
// literals.
#pragma once

#include "crypto/ecx/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <string>

namespace ecx_test {

struct row_case {
    const char* name;
    const curve_backend_table* row;
    cpu_feature needs;
};

inline const row_case rows[] = {
    {"generic", &curve25519_backend_generic, CPU_SSE2},
    {"sse2", &curve25519_backend_sse2, CPU_SSE2},
    {"mulx", &curve25519_backend_mulx, CPU_BMI2},
};

inline bool runnable(const row_case& r)
{
    return tarn_test::machine_has(r.needs) &&
           (r.row != &curve25519_backend_mulx || tarn_test::machine_has(CPU_ADX));
}

// Holds the back-end slot at one row.
using row_override = tarn_test::slot_override<const curve_backend_table>;

inline tarn_test::bytes h(const char* hex) { return tarn_test::unhex(hex); }

inline std::string hex32(const uint8_t* p) { return tarn_test::hex(p, 32); }

}  // namespace ecx_test

#define ECX_FOR_EACH_ROW(r)                                                              \
    for (const auto& r : ::ecx_test::rows)                                               \
        if (!::ecx_test::runnable(r))                                                    \
            std::cout << "row " << r.name << " not run: not supported by this processor\n"; \
        else
