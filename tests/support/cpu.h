// Made-up processor records and forced dispatch slots, so that every variant
// runs (on x86-64 the portable forms are otherwise never chosen). Every test
// that forces a tier does it here, with slot_override.
#pragma once

#include "crypto/runtime/cpu.h"

#include <initializer_list>
#include <iostream>

namespace tarn_test {

// A record with exactly the given features (XCR0 set to what they need). The
// default model (0x9E) is one no tuning class or tier-order rule names.
cpu_info fake_cpu(std::initializer_list<cpu_feature> features,
                  const char* vendor = "GenuineIntel", uint32_t family = 6,
                  uint32_t model = 0x9E);
// The same from a list of n features.
cpu_info fake_cpu(const cpu_feature* features, size_t n, const char* vendor, uint32_t family,
                  uint32_t model);

// Whether this machine can run code that needs feature f. Under valgrind the
// machine is valgrind's processor: what its CPUID reports, and the features it
// hides but executes where the host has them (tests/support/valgrind_cpu.h).
bool machine_has(cpu_feature f);

// machine_limit: from now on machine_has also asks that ci (null: nothing)
// report the feature, so tier lists run only what that processor class
// could (the benchmarks' TARN_BENCH_AS mode). ci must outlive its use.
void machine_limit(const cpu_info* ci);

// Holds a slot (function or kernel table) at a chosen variant for the life of
// the object, then restores what it held.
template <class T>
class slot_override {
public:
    slot_override(dispatch_slot<T>& slot, T* value) : slot_(slot), saved_(slot.get()) { slot.set(value); }
    ~slot_override() { slot_.set(saved_); }
    slot_override(const slot_override&) = delete;
    slot_override& operator=(const slot_override&) = delete;

private:
    dispatch_slot<T>& slot_;
    T* saved_;
};

// A variant of an operation with the features it needs to run.
template <class Fn>
struct variant {
    const char* name;
    Fn* fn;
    std::initializer_list<cpu_feature> needs;
    bool runnable() const
    {
        for (cpu_feature f : needs)
            if (!machine_has(f))
                return false;
        return true;
    }
};

}  // namespace tarn_test
