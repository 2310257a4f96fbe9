// Constant time checked on the processor itself: a kernel runs in a forked
// child stopped before every instruction, once per secret, and the tracer
// records every instruction address and the address of every memory
// operand (each lane of a gather or scatter, the mask of a masked access,
// the operands of a division, whether a conditional jump is taken, the
// lanes of a VEX masked move, the byte a bit test reads). The traces of different secrets must be
// equal. The instructions the traces executed are counted against each
// kernel function's (tests/support/trace_coverage.h).
//
//     uint8_t key[32], out[64];
//     expect_same_trace([&](unsigned v) { trace_fill(key, sizeof key, v); },
//                       [&] { kernel(out, key); }, "AVX512F");
//
// set_secret(v) runs in the child before tracing starts and writes the
// secret inputs of variant v; run() is traced. Everything else (buffers,
// tables, forced tiers) is prepared before the call, so each child starts
// from the same memory layout. Only run() and what it calls are traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn_test {

struct trace_report {
    bool same = false;          // every variant gave the first one's trace
    size_t steps = 0;           // instructions in the first variant's trace
    std::string difference;     // where the first differing trace left the first one
    std::vector<std::string> isa_sets;  // the instruction-set classes executed (decoder names)
    std::string error;          // a tracer failure (the child crashed, the trace overflowed)
};

// trace_compare: traces run() once for each variant 0 .. variants - 1. A
// variant whose breakpoint trace differs from variant 0's is traced again,
// with variant 0, under the trap flag: only a difference there counts (a
// note on standard error names the breakpoint traces' difference). owners
// name the instruction classes of the tiers the row forces ("AVX512", "SHA",
// as expect_same_trace's isa): the coverage check judges the kernels of
// those tiers by what the row executed (tests/support/trace_coverage.h); a
// row with none judges no kernel, and what it executes counts toward none.
trace_report trace_compare(const std::function<void(unsigned)>& set_secret,
                           const std::function<void()>& run, unsigned variants = 3,
                           const std::vector<std::string>& owners = {});

// expect_same_trace: trace_compare as a GoogleTest expectation, after one
// untraced run of variant 0 here (so first-use set-up, such as a dispatch
// slot's first call, is not part of the traces); with isa set,
// also expects an instruction of the program's own code (not a shared
// library's) of a decoder class whose name contains it (the forced tier
// really ran: "AVX512", "SHA", "VAES", "IFMA", ...), and the row
// owns that tier's kernels for the coverage check (trace_compare's owners).
// owner, when set, is a further owner for trace_compare ("=VPCLMULQDQ":
// tests/support/trace_coverage.h's owner_mask).
void expect_same_trace(const std::function<void(unsigned)>& set_secret,
                       const std::function<void()>& run, const char* isa = nullptr,
                       unsigned variants = 3, const char* owner = nullptr);

// trace_steps: the trace of run() alone (no secret), one entry per
// instruction: its address, then the values recorded for it (memory operand
// addresses, masks, lanes, division operands). For the tracer's own tests.
std::vector<std::vector<uint64_t>> trace_steps(const std::function<void()>& run);

// trace_steps_by: trace_steps with the stops made as asked: by breakpoints
// (what every trace does) or by the trap flag at every instruction, which
// must give the same steps; with the stops the trap flag made, and the
// tracer's failure (empty when none). For the tracer's own tests.
enum class stepping { breakpoints, trap_flag };
struct stepped_run {
    std::vector<std::vector<uint64_t>> steps;
    size_t trap_flag_stops = 0;
    size_t stops = 0;  // every stop, the trap flag's included
    std::string error;
};
stepped_run trace_steps_by(const std::function<void()>& run, stepping how);

// trace_coverage_of: for the function holding the code at `code` (from the
// executable's symbol table), its name, its instructions (NOPs aside), and
// how many of them any trace of this process has executed; unexecuted holds
// the others' offsets from the function's start. An empty name when no
// function holds it.
struct trace_coverage_count {
    std::string function;
    size_t executed = 0;
    size_t total = 0;
    std::vector<uint64_t> unexecuted;
};
trace_coverage_count trace_coverage_of(const void* code);

// trace_kernel_coverage: the same for every kernel function of the traces
// this process has taken (tests/support/trace_coverage.h: those holding a
// tier's instructions that a trace entered or that they call directly).
std::vector<trace_coverage_count> trace_kernel_coverage();

// trace_fill: n pseudo-random bytes for variant v, different per buffer
// (salt), the same in every run.
void trace_fill(void* p, size_t n, unsigned v, uint64_t salt = 0);

}  // namespace tarn_test
