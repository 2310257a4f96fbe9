// Coverage of the traced kernels: which instructions of each kernel function
// the trace programs of a run executed, against all of them.
//
// A kernel function is a function of an executable, holding at least one
// instruction beyond baseline x86-64 (AVX, AVX-512, AES-NI, SHA, PCLMULQDQ,
// BMI2, ADX, ...: a tier's code, not the portable front ends), that a trace
// entered, or that such a function calls or jumps to directly (so a size
// class no input reaches, e.g. a template instance never called, is counted
// too). Each test of a trace program, one process under ctest, appends what
// its traces executed to a directory of its program (TARN_TRACE_COVERAGE),
// with the features of the tier each trace forced (the row's owner mask,
// from the instruction classes its isa argument names). Once every trace
// program has run, one check (trace_coverage_main.cpp) merges the records of
// them all: a function is matched across programs by its name and its code
// (relative addresses aside), and its instructions by offset. A kernel is
// judged only where a row that owns it (owns, below) entered it, or entered
// a kernel calling it that no trace entered: so a wide tier's row that hands
// a tail to a narrower kernel does not judge that kernel, and a wider host,
// which runs more rows, only adds to what a judged kernel executed. What any
// row executed counts toward every kernel. A judged kernel fails on an
// unexecuted instruction unless
// tests/support/trace_coverage_allow.txt lists the function with at least
// that many unexecuted instructions and the reason.
#pragma once

#include "tests/support/elf_functions.h"
#include "tests/support/valgrind_cpu.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarn_test {

// The variable naming the directory where a trace program's tests leave
// what they executed; unset, nothing is written.
constexpr const char* coverage_dir_variable = "TARN_TRACE_COVERAGE";

// Features as a mask, bit f for cpu_feature f (crypto/runtime/cpu.h).
using feature_mask = uint32_t;

// What a process's traces executed (link-time addresses): all of it, and
// what the rows owning kernels of each feature mask executed.
struct executed_record {
    std::unordered_set<uint64_t> all;
    std::map<feature_mask, std::unordered_set<uint64_t>> by_owner;
};

// owner_mask: the features a row's forced tier needs, from the decoder
// classes (name, extension) its trace executed: those of the classes whose
// name contains isa ("AVX512", "SHA", "AVX512_IFMA"), the features all of
// them need (so "AVX512" gives AVX-512F, not the VL or BW one instruction
// needs). False when no executed class has that name.
bool owner_mask(const std::vector<std::pair<std::string, std::string>>& classes, const std::string& isa,
                feature_mask& out);

// owns: whether a row of owner mask `owner` owns a kernel of tier features
// `tier`. The features that count are those valgrind cannot execute, which
// the traces are for (tests/support/valgrind_cpu.h). A kernel's tier
// features are those of the slot contents reaching it (slot_classes
// --tiers: the features every such content needs of them, so a BMI2 kernel
// that an AVX-512 tier hands its tails to has none), or else of its own
// instructions. A row owns a kernel with tier features when it needs one of
// them, and one without when it needs none: a wide tier's row does not own
// the narrower kernel it hands a tail to, nor a narrower row a wider kernel.
inline bool owns(feature_mask owner, feature_mask tier)
{
    const feature_mask row = owner & valgrind_cannot_run_mask, kernel = tier & valgrind_cannot_run_mask;
    return kernel ? (row & kernel) != 0 : row == 0;
}

struct function_coverage {
    const elf_function* function = nullptr;
    size_t executed = 0;
    size_t total = 0;                  // instructions, NOPs (padding) aside
    std::vector<uint64_t> unexecuted;  // their link-time addresses
    std::vector<uint64_t> instructions;  // every counted one's link-time address
    bool tier = false;                 // holds an instruction beyond baseline x86-64
    feature_mask needs = 0;            // the features its instructions need
    std::string shape;                 // its code with relative addresses zeroed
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
};

// allowance_names: whether the function name of an allow-list line (with
// its '*' wildcards) names function.
bool allowance_names(const std::string& pattern, const std::string& function);

// read_allowances: the entries of an allow-list file, one a line:
// "function | N | reason"; '#' comments and blank lines ignored. A malformed
// line is an error (its number in error).
bool read_allowances(const std::string& path, std::vector<coverage_allowance>& out, std::string& error);

}  // namespace tarn_test
