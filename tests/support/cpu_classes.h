// The processor classes the test command runs the dispatch-dependent tests
// as (TARN_TEST_AS=<name>, tests/support/test_main.cpp) and the benchmarks
// time as (TARN_BENCH_AS): one record each, as the library's resolvers would
// see that processor.
#pragma once

#include "crypto/runtime/cpu.h"

#include <string>
#include <vector>

namespace tarn_test {

struct cpu_class {
    const char* name;
    cpu_info (*record)();
    const char* about;
};

// Every class, in the order the test command runs them.
const std::vector<cpu_class>& cpu_classes();
// The class of that name, or null.
const cpu_class* find_cpu_class(const std::string& name);

// cpu_record_from_dump: a record filled, as the library fills the process
// record, from a CPUID dump of tests/support/cpu/ ("leaf subleaf eax ebx ecx
// edx" in hex a line), with XCR0 set to what leaf 0xD says the processor
// supports.
cpu_info cpu_record_from_dump(const std::string& file);

// Names of the features ci reports that this machine cannot run
// (machine_has), comma-separated; empty when it can run them all.
std::string features_host_lacks(const cpu_info& ci);

}  // namespace tarn_test
