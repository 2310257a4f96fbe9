// The processor the constant-time programs see under valgrind. Valgrind 3.19's
// CPUID hides ADX, AVX-512 (with IFMA), VAES, VPCLMULQDQ and the SHA
// extensions. Of those it executes only ADX's ADCX and ADOX; the others stop
// the program with SIGILL. The programs are started by valgrind_launch
// (tests/support/valgrind_launch.cpp), which reads the host's features
// natively and passes them in TARN_CT_HOST_FEATURES, so machine_has
// (tests/support/cpu.h) answers yes for ADX where the host has it, and the
// tiers that need it run.
#pragma once

#include "crypto/runtime/cpu.h"
#include "tests/support/cpu.h"

#include <stdint.h>

#include <string>

namespace tarn_test {

// The variable valgrind_launch sets: the host's features as a hexadecimal mask,
// bit f for cpu_feature f.
constexpr const char* host_features_variable = "TARN_CT_HOST_FEATURES";

// Features valgrind executes though its CPUID hides them.
bool valgrind_executes(cpu_feature f);

// Features valgrind cannot execute (AVX-512 of any kind, IFMA, VBMI, SHA,
// VAES, VPCLMULQDQ, GFNI), as a mask (bit f for cpu_feature f): their
// kernels are traced on the processor.
constexpr uint32_t valgrind_cannot_run_mask =
    1u << CPU_AVX512F | 1u << CPU_AVX512BW | 1u << CPU_AVX512VL | 1u << CPU_AVX512DQ | 1u << CPU_AVX512IFMA |
    1u << CPU_AVX512VBMI | 1u << CPU_SHA | 1u << CPU_VAES | 1u << CPU_VPCLMUL | 1u << CPU_GFNI;
inline bool valgrind_cannot_run(cpu_feature f) { return (valgrind_cannot_run_mask >> f) & 1; }

// Whether the program was given the host's features, and whether the host
// has f (false when it was not given them).
bool host_features_known();
bool host_has(cpu_feature f);

// The name of a feature as the processor manuals write it ("AVX-512F").
const char* feature_name(cpu_feature f);

// While an object of this type lives, machine_has answers for the host
// (host_has) and records each feature the host has but valgrind cannot run.
class host_view {
public:
    host_view();
    ~host_view();
    host_view(const host_view&) = delete;
    host_view& operator=(const host_view&) = delete;
    // The features recorded so far, as a mask (bit f for cpu_feature f).
    uint32_t beyond_valgrind() const;
};

// Why a tier whose runnable() returns false does not run here: the
// processor lacks a feature it needs, or valgrind does not execute one
// (named); without the host's features, both are possible.
template <class Runnable>
std::string skip_reason(Runnable runnable)
{
    if (!host_features_known())
        return "not supported by this processor (or valgrind)";
    host_view host;
    {
        feature_misses misses;
        if (!runnable())
            return misses.reason();
    }
    std::string names;
    for (uint32_t f = 0; f < 32; f++)
        if ((host.beyond_valgrind() >> f) & 1)
            names += std::string(names.empty() ? "" : ", ") + feature_name(cpu_feature(f));
    return "valgrind does not execute " + names + " (the tier is traced on the processor instead)";
}

}  // namespace tarn_test
