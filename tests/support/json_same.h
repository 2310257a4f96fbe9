// Structural equality of two tarn::json_value trees, for the JSON tests and
// fuzz target (header-only: the fuzzers link no test support library).
#pragma once

#include "tarn/json.h"

#include <cmath>

namespace tarn_test {

// Same kinds and contents; numbers equal within a relative tolerance (0 for
// exact), NaN equal to NaN.
inline bool json_same(const tarn::json_value& a, const tarn::json_value& b, long double tolerance = 0)
{
    using tarn::json_value;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case json_value::kind_string: return a.as_string() == b.as_string();
    case json_value::kind_number: {
        long double x = a.as_number(), y = b.as_number();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return x == y || std::fabs(x - y) <= tolerance * std::fmax(std::fabs(x), std::fabs(y));
    }
    case json_value::kind_bool: return a.as_bool() == b.as_bool();
    case json_value::kind_int64: return a.as_int64() == b.as_int64();
    case json_value::kind_array: {
        const tarn::json_array &x = a.as_array(), &y = b.as_array();
        if (x.size() != y.size())
            return false;
        for (size_t k = 0; k < x.size(); k++)
            if (!json_same(x[k], y[k], tolerance))
                return false;
        return true;
    }
    case json_value::kind_object: {
        const tarn::json_object &x = a.as_object(), &y = b.as_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !json_same(i->second, j->second, tolerance))
                return false;
        return true;
    }
    default: return true;
    }
}

}  // namespace tarn_test
