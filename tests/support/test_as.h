// Running a test program as on another processor class: with
// TARN_TEST_AS=<class> (a name of cpu_classes.h) every dispatch slot is held,
// for the rest of the process, at what the library's resolvers choose for the
// class's record kept to the features this host can execute, and tier lists
// run only what the class has (machine_limit). Only test code reads the
// variable; the library reads none.
#pragma once

#include <string>

namespace tarn_test {

// start_test_as: sets the run up as TARN_TEST_AS says (nothing when it is
// unset or empty) and returns a line for the log ("as zen3: ..."), or an
// empty string. An unknown class name ends the process with status 2.
std::string start_test_as();

}  // namespace tarn_test
