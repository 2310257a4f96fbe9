// The main of the GoogleTest programs: TARN_TEST_AS=<class> runs the program
// as on that processor class (test_as.h); its first line says so.
#include "tests/support/test_as.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const std::string as = tarn_test::start_test_as(); !as.empty()) {
        std::printf("%s\n", as.c_str());
        std::fflush(stdout);
    }
    return RUN_ALL_TESTS();
}
