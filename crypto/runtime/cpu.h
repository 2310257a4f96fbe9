// Processor feature record and run-time dispatch.
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

// Enables an instruction set for one function. Helpers called from such a
// function must be static (or in an anonymous namespace) in the variant's own
// file, so that no shared inline function is emitted with wide instructions.
#define TARN_TARGET(isa) __attribute__((target(isa)))

// The process-wide CPUID record. Raw leaves are 16 bytes each (EAX, EBX, ECX,
// EDX); leaf n of a block sits at 16 * (n - base). Unqueried leaves are zero.
struct cpu_info {
    uint32_t tuning;          // 0, 1, 2 or 4; tested bitwise
    uint8_t stepping;
    uint8_t model;
    uint16_t family;
    char brand[49];
    char vendor[13];
    uint64_t xcr0;            // XCR0 at fill time (0 without OSXSAVE)
    const uint8_t* block_centaur;
    const uint8_t* block_transmeta;
    const uint8_t* block_ext;
    const uint8_t* block_20000000;
    const uint8_t* block_std;
    alignas(16) uint8_t raw[3456];
};

enum cpu_block_offset : uint32_t {
    CPU_RAW_STD = 0,
    CPU_RAW_STD_SUB1 = 1024,
    CPU_RAW_20000000 = 2048,
    CPU_RAW_EXT = 2176,
    CPU_RAW_TRANSMETA = 3200,
    CPU_RAW_CENTAUR = 3328,
};

// Features a resolver tests. The AVX, AVX2 and AVX-512 entries include the
// XCR0 test (the operating system saves the registers); the rest are bits.
enum cpu_feature : uint32_t {
    CPU_SSE2,
    CPU_SSSE3,
    CPU_SSE41,
    CPU_SSE42,
    CPU_AVX,
    CPU_AVX2,
    CPU_AVX512F,
    CPU_AVX512BW,
    CPU_AVX512VL,
    CPU_AVX512DQ,
    CPU_AVX512IFMA,
    CPU_XOP,
    CPU_AESNI,
    CPU_PCLMUL,
    CPU_VAES,
    CPU_VPCLMUL,
    CPU_SHA,
    CPU_RDRAND,
    CPU_LZCNT,
    CPU_BMI1,
    CPU_BMI2,
    CPU_ADX,
    CPU_OSXSAVE,
};

// cpu_info_get: the process record, filled completely on first use (once,
// thread-safe) and never changed afterwards.
const cpu_info* cpu_info_get() noexcept;

// cpu_info_decode: fills the decoded fields (vendor, family, model, stepping,
// brand, tuning) of ci from its raw leaves. Used by the fill and by tests
// that build made-up records.
void cpu_info_decode(cpu_info* ci) noexcept;

// cpu_tuning_class: the tuning class for a vendor string, family and model.
uint32_t cpu_tuning_class(const char* vendor, uint32_t family, uint32_t model) noexcept;

// cpu_has: whether the record reports feature f (with the XCR0 rule for the
// AVX families). A pure function of the record.
bool cpu_has(const cpu_info* ci, cpu_feature f) noexcept;

// cpu_leaf: the 16-byte entry of leaf `leaf` (subleaf 0) in the record, or a
// zero entry for leaves outside the stored blocks.
const uint32_t* cpu_leaf(const cpu_info* ci, uint32_t leaf) noexcept;

// Accessors of the process record; each fills it first if needed.
const uint8_t* cpu_leaves_std() noexcept;
const uint8_t* cpu_leaves_std_subleaf1() noexcept;
const uint8_t* cpu_leaves_20000000() noexcept;
const uint8_t* cpu_leaves_ext() noexcept;
const uint8_t* cpu_leaves_transmeta() noexcept;
const uint8_t* cpu_leaves_centaur() noexcept;
const uint8_t* cpu_info_raw() noexcept;
constexpr uint32_t cpu_info_raw_size() noexcept { return 3456; }
const char* cpu_vendor() noexcept;
uint16_t cpu_family() noexcept;
uint8_t cpu_model() noexcept;
uint8_t cpu_stepping() noexcept;
const char* cpu_brand() noexcept;
uint32_t cpu_tuning_flags() noexcept;
// cpu_xcr0: XCR0 read afresh with XGETBV when OSXSAVE is set, else 0.
uint64_t cpu_xcr0() noexcept;

// A dispatch slot: a function pointer that starts at the operation's resolver
// and holds the chosen variant after the first call. Relaxed loads and stores:
// every thread that resolves stores the same value.
template <class Fn>
struct dispatch_slot {
    std::atomic<Fn*> fn;
    constexpr explicit dispatch_slot(Fn* resolver) noexcept : fn(resolver) {}
    Fn* get() const noexcept { return fn.load(std::memory_order_relaxed); }
    void set(Fn* f) noexcept { fn.store(f, std::memory_order_relaxed); }
};
