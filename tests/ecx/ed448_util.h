// Shared helpers of the Ed448 tests: the Curve448 rows, forcing one, and
// affine conversions.
#pragma once

#include "crypto/ecx/curve448_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>
#include <string>

namespace ed448_test {

using kernel = void(ed448_work*) noexcept;

// A back-end row and its kernels; tests run one per row
// (tests/support/each_tier.h). The first row is the portable one.
struct row_case {
    const char* name;
    const curve448_backend_table* row;
    kernel *madd, *add_cached, *dbl, *dbl_xyz;
    std::vector<cpu_feature> needs;
};

#define ED448_TEST_ROW(suffix, ...)                                                             \
    row_case                                                                                    \
    {                                                                                           \
        #suffix, &curve448_backend_##suffix, ed448_madd_##suffix, ed448_add_cached_##suffix,    \
            ed448_dbl_##suffix, ed448_dbl_xyz_##suffix, __VA_ARGS__                             \
    }

inline const std::vector<row_case>& all_rows()
{
    static const std::vector<row_case> list = {
        ED448_TEST_ROW(generic, {}), ED448_TEST_ROW(sse2, {}), ED448_TEST_ROW(x64, {}),
        ED448_TEST_ROW(mulx, {CPU_BMI2, CPU_ADX})};
    return list;
}

// Holds the Curve448 back-end slot at one row.
using row_override = tarn_test::slot_override<const curve448_backend_table>;

inline std::string hex57(const uint8_t* p) { return tarn_test::hex(p, 57); }

inline std::string fe_hex(const fe448& a)
{
    fe448 c, s;
    fe448_to_canonical(&c, &a, &s);
    return tarn_test::hex(c.v, 56);
}

// Affine (x, y) of a projective point, canonical.
inline void affine(fe448* x, fe448* y, const ed448_point& p)
{
    fe448 zi, z, s;
    fe448_scratch sc;
    fe448_to_canonical(&z, &p.Z, &s);
    fe448_invert(&zi, &z);
    fe448_mul_generic(x, &p.X, &zi, &sc);
    fe448_mul_generic(y, &p.Y, &zi, &sc);
    fe448_to_canonical(x, x, &s);
    fe448_to_canonical(y, y, &s);
}

// The same affine point.
inline bool same_point(const ed448_point& a, const ed448_point& b)
{
    fe448 ax, ay, bx, by;
    affine(&ax, &ay, a);
    affine(&bx, &by, b);
    return fe_hex(ax) == fe_hex(bx) && fe_hex(ay) == fe_hex(by);
}

}  // namespace ed448_test
