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
// a kernel calling it that no trace entered, and only what such rows
// executed counts toward it: a wide tier's row that hands a tail to a
// narrower kernel neither judges nor covers that kernel, so a kernel's count
// is the same on every host that runs its rows. A judged kernel fails
// unless it executed every instruction or
// tests/support/trace_coverage_allow.txt grants it exactly the number it
// left unexecuted, with the reason.
//
// The list of what must be judged is closed: every function of the trace
// programs whose own instructions need a feature valgrind cannot execute,
// however it is reached (through a register, a table of pointers), is
// judged wherever the run can run its tier's rows, unless
// tests/support/trace_required.txt exempts it by name with a reason.
#pragma once

#include "tests/support/elf_functions.h"
#include "tests/support/valgrind_cpu.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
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
// needs). False when no executed class has that name. An isa written
// "=CLASS" gives the features of that class (its extension of the same
// name) whether one ran or not: a row forcing a tier on a path that runs
// none of the tier's own classes (K-233's AVX2 ladder) still owns its kernels.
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

// own_row_coverage: for each kernel found[i] of elf, with tier features
// tier[i], whether a row owning it (owns) entered it, or entered a kernel of
// found calling it directly that no row entered (judged), and the offsets of
// its instructions such rows executed (executed): what other rows executed
// counts toward no verdict.
struct kernel_view {
    std::vector<bool> judged;
    std::vector<std::set<uint64_t>> executed;
};
kernel_view own_row_coverage(const elf_functions& elf, const std::vector<function_coverage>& found,
                             const std::vector<feature_mask>& tier, const executed_record& executed);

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

// judge_coverage: a judged kernel's verdict from the instructions its own
// rows left unexecuted and the allow-list entry naming it (null: none):
// complete, allowed (exactly the entry's count), loose (fewer: the count is
// exact, so a path that many instructions long could go unexecuted unseen)
// or short (more, or any without an entry).
enum class coverage_verdict { complete, allowed, loose, short_of_it };
coverage_verdict judge_coverage(size_t unexecuted, const coverage_allowance* entry);

// read_allowances: the entries of an allow-list file, one a line:
// "function | N | reason"; '#' comments and blank lines ignored. A malformed
// line is an error (its number in error).
bool read_allowances(const std::string& path, std::vector<coverage_allowance>& out, std::string& error);

}  // namespace tarn_test
