// A valgrind program that runs one row of a tier table per ctest test:
// tarn_add_ct_test(... TIERS a b ...) registers NAME/a, NAME/b, each passing
// its tier's name, and a tier this processor lacks, or valgrind cannot
// execute, exits with ct_skip_code (saying which), which ctest reports as
// skipped.
#pragma once

#include "tests/support/slot_record.h"
#include "tests/support/tier_row.h"
#include "tests/support/valgrind_cpu.h"

#include <cstdio>
#include <string>

namespace tarn_test {

// The SKIP_RETURN_CODE tarn_add_ct_test sets for programs with TIERS.
constexpr int ct_skip_code = 77;

// Runs run(row) for the row named by argv[1]: 0 when it returns 0, 1 when it
// does not; 2 for a missing or unknown name, so a TIERS list that names no
// row fails instead of passing.
template <class Rows, class Run>
int ct_run_tier(int argc, char** argv, const Rows& rows, Run run)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TIER\n", argv[0]);
        return 2;
    }
    for (const auto& r : rows) {
        if (row_name(r) != argv[1])
            continue;
        const bool runnable = row_runnable(r);
        const std::string why = runnable ? "" : skip_reason([&] { return row_runnable(r); });
        slot_record_row();
        if (!runnable) {
            std::printf("tier %s: %s\n", argv[1], why.c_str());
            return ct_skip_code;
        }
        return run(r) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "%s: no tier named %s\n", argv[0], argv[1]);
    return 2;
}

}  // namespace tarn_test
