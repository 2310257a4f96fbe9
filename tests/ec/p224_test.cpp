// P-224's own rule: the width of its engine-built fixed-base table. Its
// field, points and scalar multiplications run in the fixed-curve tests
// (fixed_curve_test.cpp and the suite in tests/ec/fixed).
#include "crypto/ec/p224/p224_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(P224, WindowWidthFollowsTheOrderSize)
{
    EXPECT_EQ(p224_fixed_window_bits(320), 6u);
    EXPECT_EQ(p224_fixed_window_bits(321), 7u);
    EXPECT_EQ(p224_fixed_window_bits(224), 6u);
}

}  // namespace
