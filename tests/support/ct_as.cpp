// Linked into each constant-time program: before its main, TARN_TEST_AS=<class>
// sets the program up as on that class (test_as.h), so its own result checks
// run on the class's choices.
#include "tests/support/test_as.h"

namespace {

[[maybe_unused]] const bool started = (tarn_test::start_test_as(), true);

}  // namespace
