// Made-up processor records and forced dispatch slots, so that every variant
// runs (on x86-64 the portable forms are otherwise never chosen). Every test
// that forces a tier does it here, with slot_override.
#pragma once

#include "crypto/runtime/cpu.h"

#include <initializer_list>
#include <iostream>
#include <string>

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

// While an object of this type lives, the features machine_has answers no
// for are collected: names() lists them ("VPCLMULQDQ", "AVX-512F, SHA"), so a
// skipped row says what the processor lacks. A row's runnable() stops at the
// first missing feature, so that one is named.
class feature_misses {
public:
    feature_misses();
    ~feature_misses();
    feature_misses(const feature_misses&) = delete;
    feature_misses& operator=(const feature_misses&) = delete;
    std::string names() const;
    // "needs <names>, which this processor lacks", or without names
    // "not supported by this processor".
    std::string reason() const;
};

// machine_limit: from now on machine_has also asks that ci (null: nothing)
// report the feature, so tier lists run only what that processor class
// could (the benchmarks' TARN_BENCH_AS mode). ci must outlive its use.
void machine_limit(const cpu_info* ci);
// run_record: the record the slots of this run follow: machine_limit's while
// one is set (a run as another processor class), else the process record.
const cpu_info& run_record();

// take_feature_view_use: what was asked of the view above since the last
// call (then cleared): the features machine_has was asked about (bit
// 1 << f) and whether run_record was read. A run as another class can answer
// these differently, so the test command's record of what each test reads
// (slot_record.h) keeps them.
struct feature_view_use {
    uint32_t features;
    bool record;
};
feature_view_use take_feature_view_use();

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
