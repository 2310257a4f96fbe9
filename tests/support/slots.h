// Every dispatch slot of the library resolved as on another processor: the
// benchmarks' TARN_BENCH_AS mode and the tests that run a whole operation as
// a processor class would (the tool's token paths on a Skylake-SP record).
#pragma once

#include "crypto/runtime/cpu.h"

#include <functional>
#include <vector>

namespace tarn_test {

// as_host_can: ci without the features this machine cannot run
// (machine_has), with ci's vendor, family, model, stepping and core marks,
// decoded again: the record whose choices this machine can execute.
cpu_info as_host_can(const cpu_info& ci);
// as_host_record_can: the same kept to what this host's own record reports,
// whatever processor class the run stands for (machine_limit), and read by
// no slot record: for a test that runs one processor's record on this host.
cpu_info as_host_record_can(const cpu_info& ci);

// Holds every dispatch slot at what the library's resolvers choose for ci
// (each *_choose function, as its first-call resolver would store it), for
// the life of the object, then restores what each slot held.
class slots_as {
public:
    explicit slots_as(const cpu_info& ci);
    ~slots_as();
    slots_as(const slots_as&) = delete;
    slots_as& operator=(const slots_as&) = delete;
    // Whether the slot at this address is among those held, and how many are.
    bool holds(const void* slot) const;
    size_t count() const { return held_.size(); }
    // What each held slot holds (a function or a kernel table), in the order
    // held.
    const std::vector<const void*>& values() const { return values_; }
    // The held slots' addresses, in the same order.
    const std::vector<const void*>& slot_addresses() const { return held_; }
    // Their names ("sha256_compress_slot"), in the same order.
    const std::vector<const char*>& names() const { return names_; }

private:
    std::vector<std::function<void()>> restore_;
    std::vector<const void*> held_;
    std::vector<const void*> values_;
    std::vector<const char*> names_;
};

// One dispatch slot, read and written without its type: a function slot
// (table false) or a kernel-table slot.
struct slot_access {
    const char* name;
    const void* address;
    bool table;
    std::function<const void*()> get;
    std::function<void(const void*)> set;
};

// every_slot: the slots slots_as holds, in the same order, none changed.
std::vector<slot_access> every_slot();

}  // namespace tarn_test
