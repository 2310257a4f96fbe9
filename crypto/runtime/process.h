// Process facts and clocks behind one replaceable table: the system entropy
// sources, the process id, the clocks, and the process-state items the random
// generator hashes when it seeds. Tests install a table of their own to make
// the generator deterministic.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Hands one item (data, len) to the consumer's hash state.
using process_absorb_fn = void(void* state, const void* data, size_t len) noexcept;

struct process_sources {
    // entropy_os_fill / entropy_cpu_fill semantics (all or nothing; a prefix).
    size_t (*os_fill)(void* buf, size_t len) noexcept;
    size_t (*cpu_fill)(void* buf, size_t len) noexcept;
    // The process id.
    uint32_t (*pid)() noexcept;
    // The value hashed for a stack address (the address itself by default).
    uint64_t (*address)(const void* p) noexcept;
    // Clock readings in nanoseconds (8 bytes); false when the clock fails.
    bool (*realtime)(uint64_t* ns) noexcept;
    bool (*monotonic)(uint64_t* ns) noexcept;
    // Seeding items, each handed to absorb in a fixed order; an item that
    // cannot be read is skipped.
    // runtime: 4 code bytes at own_code, errno (4), 4 code bytes each of
    // malloc, strlen and puts, the environment pointer (8).
    void (*runtime)(process_absorb_fn* absorb, void* state, const void* own_code) noexcept;
    // memory: /proc/self/statm (7 x 8 bytes) and the memory fields of
    // getrusage (maxrss, minflt, majflt, nvcsw, nivcsw; 5 x 8 bytes) when
    // they can be read, then the address of getrusage (8).
    void (*memory)(process_absorb_fn* absorb, void* state) noexcept;
    // network: per interface of getifaddrs its name, flags (4) and address
    // bytes (the sockaddr of its family), then the address of getifaddrs (8).
    void (*network)(process_absorb_fn* absorb, void* state) noexcept;
    // times: process start time (/proc/self/stat, clock ticks), system and
    // user time (getrusage, microseconds), 8 bytes each, when they can be read.
    void (*times)(process_absorb_fn* absorb, void* state) noexcept;
};

// process_sources_get: the table in use (the system's unless replaced).
const process_sources* process_sources_get() noexcept;

// process_sources_set: installs t (null restores the system's table). The
// table must outlive its use; meant for tests.
void process_sources_set(const process_sources* t) noexcept;

// process_sources_system: the table of the system's own sources.
const process_sources* process_sources_system() noexcept;
