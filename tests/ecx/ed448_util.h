// Shared helpers of the Ed448 tests: the Curve448 rows, forcing one, and
// affine conversions.
#pragma once

#include "crypto/ecx/curve448.h"
#include "tests/support/cpu.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace ed448_test {

struct row_case {
    const char* name;
    const curve448_backend_table* row;
};

inline const row_case rows[] = {
    {"generic", &curve448_backend_generic},
    {"sse2", &curve448_backend_sse2},
    {"x64", &curve448_backend_x64},
};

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
