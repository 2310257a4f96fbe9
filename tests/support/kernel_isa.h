// The processor features a dispatch slot's content needs: the instruction
// classes of every function it reaches, decoded from this program's code.
#pragma once

#include "crypto/runtime/cpu.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn_test {

struct kernel_needs {
    std::set<cpu_feature> features;
    // Instruction classes no cpu_feature names ("AVX512_VBMI2_512"), each
    // with the function holding one; a kernel that uses one is reported.
    std::vector<std::string> unknown;
    // Functions reached, by name, each with the features its own
    // instructions need.
    std::set<std::string> functions;
    std::map<std::string, std::set<cpu_feature>> function_features;
};

// class_features: adds to out the features an instruction of decoder class
// `set` (extension `ext`) needs ("AVX512F_256": AVX-512F and VL); false for a
// class no cpu_feature names.
bool class_features(const char* set, const char* ext, std::set<cpu_feature>& out);

// needs_of: what the code at run-time address p needs. p is a function, or a
// kernel table whose words that point at functions (or at further tables)
// are followed. From each function, the direct calls and jumps to other
// functions are followed; calls through other slots are the business of
// those slots.
kernel_needs needs_of(const void* p);

}  // namespace tarn_test
