// What a row of a tier (or variant) table is: a name (member or function)
// and runnable(), or needs: one feature or a list of them. The GoogleTest
// helper (each_tier.h) and the valgrind programs (ct_tier.h) read rows
// through these.
#pragma once

#include "tests/support/cpu.h"

#include <iterator>
#include <string>

namespace tarn_test {

template <class Row>
std::string row_name(const Row& r)
{
    if constexpr (requires { r.name(); })
        return r.name();
    else
        return r.name;
}

// A row runs here when its runnable() says so, or when this machine has the
// feature (or every feature of the list) in its needs.
template <class Row>
bool row_runnable(const Row& r)
{
    if constexpr (requires { r.runnable(); }) {
        return r.runnable();
    } else if constexpr (requires { std::begin(r.needs); }) {
        for (cpu_feature f : r.needs)
            if (!machine_has(f))
                return false;
        return true;
    } else {
        return machine_has(r.needs);
    }
}

// Why row r does not run here: "needs VPCLMULQDQ", the features machine_has
// denied while runnable() asked; empty when it runs.
template <class Row>
std::string row_skip_reason(const Row& r)
{
    feature_misses misses;
    return row_runnable(r) ? "" : misses.reason();
}

}  // namespace tarn_test
