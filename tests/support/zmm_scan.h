// Which executed instructions name a zmm register: a decoder pass over the
// addresses of a single-step trace (trace_steps in ct_trace.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn_test {

struct zmm_use {
    uint64_t address;
    std::string text;   // the instruction, disassembled
    std::string where;  // function+offset, or the object file
    bool in_program;    // inside the test program's own code (not a shared library)
};

// zmm_uses: each distinct instruction of steps (each step's first word is
// its address) that has a zmm register operand or a 512-bit vector length.
std::vector<zmm_use> zmm_uses(const std::vector<std::vector<uint64_t>>& steps);

}  // namespace tarn_test
