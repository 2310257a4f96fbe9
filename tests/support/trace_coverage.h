// Coverage of the traced kernels: which instructions of each kernel function
// the traces of a trace program executed, against all of them.
//
// A kernel function is a function of the executable, holding at least one
// instruction beyond baseline x86-64 (AVX, AVX-512, AES-NI, SHA, PCLMULQDQ,
// BMI2, ADX, ...: a tier's code, not the portable front ends), that a trace
// entered, or that such a function calls or jumps to directly (so a size
// class no input reaches, e.g. a template instance never called, is counted
// too). Each trace program's tests, one process each under ctest, append the
// instructions they executed to a directory (TARN_TRACE_COVERAGE); the
// program's coverage test (trace_coverage_main.cpp) merges them once all
// have run, prints "coverage <function>: <executed>/<total>" per kernel and
// fails on an unexecuted instruction unless tests/support/trace_coverage_allow.txt
// lists the function with at least that many unexecuted instructions and
// the reason.
#pragma once

#include "tests/support/elf_functions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarn_test {

// The variable naming the directory where a trace program's tests leave
// what they executed; unset, nothing is written.
constexpr const char* coverage_dir_variable = "TARN_TRACE_COVERAGE";

struct function_coverage {
    const elf_function* function = nullptr;
    size_t executed = 0;
    size_t total = 0;                  // instructions, NOPs (alignment padding) aside
    std::vector<uint64_t> unexecuted;  // their link-time addresses
    bool tier = false;                 // holds an instruction beyond baseline x86-64
    std::vector<uint64_t> targets;     // direct call and jump targets that start functions
    std::string error;                 // the decoder rejected an instruction
};

// count_coverage: decodes f linearly from its start to its size and counts
// its instructions, and those whose link-time address is in executed.
function_coverage count_coverage(const elf_functions& elf, const elf_function& f,
                                 const std::unordered_set<uint64_t>& executed);

// kernel_coverage: the coverage of every kernel function (as above), by
// address.
std::vector<function_coverage> kernel_coverage(const elf_functions& elf,
                                               const std::unordered_set<uint64_t>& executed);

// One line of the allow-list: function (as function_name writes it; a '*'
// stands for any run of characters, so one line can name the instances of
// a template) may keep up to `unexecuted` instructions unexecuted, each
// function it names, for reason.
struct coverage_allowance {
    std::string function;
    size_t unexecuted = 0;
    std::string reason;
    std::vector<std::string> programs;  // the trace programs it serves; empty: all
};

// allowance_names: whether the function name of an allow-list line (with
// its '*' wildcards) names function.
bool allowance_names(const std::string& pattern, const std::string& function);

// read_allowances: the entries of an allow-list file, one a line:
// "function | N | reason", or "function | N | reason | only in program..."
// for an entry that serves only the trace programs named (so another program
// that reaches the function must execute all of it); '#' comments and blank lines
// ignored. A malformed line is an
// error (its number in error).
bool read_allowances(const std::string& path, std::vector<coverage_allowance>& out, std::string& error);

}  // namespace tarn_test
