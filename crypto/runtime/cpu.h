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
    uint32_t tuning;          // 0 or one cpu_tuning bit
    uint8_t stepping;
    uint8_t model;
    uint16_t family;
    char brand[49];
    char vendor[13];
    uint64_t xcr0;            // XCR0 at fill time (0 without OSXSAVE)
    uint32_t tier_order;      // cpu_tier_order bits: measured exceptions to widest-first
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

// The tuning class: 0 or one of these bits, which resolvers test by name.
enum cpu_tuning : uint32_t {
    // Intel family 6 models 0x0F and 0x16: byte shuffles (SSSE3 pshufb) are slow.
    CPU_TUNING_SLOW_PSHUFB = 1,
    // Older AMD and Hygon: 256-bit integer code is slower than 128-bit.
    CPU_TUNING_SLOW_256 = 2,
    // AMD family 0x17 model 0x30 on: the alternative AVX-512 kernels are faster.
    CPU_TUNING_ALT_AVX512 = 4,
    // Intel cores that lower their clock for 512-bit work (cpu_tuning_class
    // names them): short work uses no zmm register, and each wide kernel
    // runs only above the size at which it wins with the cost it leaves.
    CPU_TUNING_WIDE_CLOCK_COST = 8,
};

// cpu_wide_short_ok: whether short work (scans, XORs, tags, masks) may use
// 512-bit registers on ci: false on the cores of CPU_TUNING_WIDE_CLOCK_COST.
inline bool cpu_wide_short_ok(const cpu_info& ci) noexcept
{
    return (ci.tuning & CPU_TUNING_WIDE_CLOCK_COST) == 0;
}

// Measured exceptions to "the widest tier is the fastest": on the processor
// families named in cpu_tier_order_rules a module's portable code beats its
// SIMD tiers, and its resolver picks the portable tier when the bit is set;
// or a kernel measured faster there than the one taken elsewhere.
enum cpu_tier_order : uint32_t {
    CPU_ORDER_PORTABLE_BLAKE2B = 1,
    CPU_ORDER_PORTABLE_BLAKE2S = 2,
    // Whirlpool: the eight-table portable code beats the four-table (SSE)
    // form, while the AVX-512 form stays first.
    CPU_ORDER_WHIRLPOOL_EIGHT_TABLES = 8,
    CPU_ORDER_PORTABLE_TIGER = 16,
    // GCM from 16 blocks on in the 512-bit stitched kernels rather than the
    // wide counter and GHASH kernels one after the other.
    CPU_ORDER_STITCHED_GCM_512 = 32,
    // Poly1305: the IFMA kernel from two groups (16 blocks) on; a single
    // group goes through the portable loop.
    CPU_ORDER_POLY1305_IFMA_TWO_GROUPS = 64,
    // P-256's table scans one entry per 512-bit register rather than two
    // 256-bit halves.
    CPU_ORDER_P256_SELECT_512 = 128,
    // Keccak: the one-lane-per-register AVX-512VL form, else the BMI2 form,
    // where other vendors than Intel keep the portable code.
    CPU_ORDER_KECCAK_AVX512_LANES = 256,
    // Keccak: the BMI2 form where other vendors than Intel keep the
    // portable code.
    CPU_ORDER_KECCAK_BMI2 = 512,
    // SHA-512: the AVX2 kernel for long inputs where the AVX-512VL form
    // would serve them; short inputs keep the compact kernel.
    CPU_ORDER_SHA512_AVX2 = 1024,
};

// Bits of CPUID.(EAX=7,ECX=0):EDX that tell apart cores reporting the same
// vendor, family and model: a virtual machine may report the model number
// of another core (the Xeon guest of the rules reports Rocket Lake's 0xA7).
enum cpu_core_mark : uint32_t {
    CPU_MARK_AVX512FP16 = 1u << 23,
    CPU_MARK_AMX_TILE = 1u << 24,
};

// One rule: processors of this vendor, family and model range whose leaf 7
// EDX has every bit of marks (0: any) take these cpu_tier_order bits.
struct cpu_tier_order_rule {
    const char* vendor;
    uint16_t family;
    uint8_t model_first;
    uint8_t model_last;
    uint32_t marks;
    uint32_t order;
};
extern const cpu_tier_order_rule cpu_tier_order_rules[];
extern const size_t cpu_tier_order_rule_count;

// cpu_tier_order_class: the OR of the rules matching a vendor, family, model
// and the core's CPUID.(EAX=7,ECX=0):EDX (the rules read only the
// cpu_core_mark bits of it).
uint32_t cpu_tier_order_class(const char* vendor, uint32_t family, uint32_t model,
                              uint32_t leaf7_edx) noexcept;

// Features a resolver tests. The AVX, AVX2, AVX-512 and XOP entries include
// the XCR0 test (the operating system saves the registers); the rest are bits.
// Modules never test XCR0 themselves.
enum cpu_feature : uint32_t {
    CPU_SSE,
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
    CPU_AVX512VBMI,
    CPU_XOP,
    CPU_AESNI,
    CPU_PCLMUL,
    CPU_VAES,
    CPU_VPCLMUL,
    CPU_GFNI,
    CPU_SHA,
    CPU_RDRAND,
    CPU_LZCNT,
    CPU_BMI1,
    CPU_BMI2,
    CPU_ADX,
    CPU_OSXSAVE,
};

// cpu_info_get: the process record, its feature leaves (those cpu_has and
// the decoded fields but the brand read) filled on first use, once and
// thread-safe, and never changed afterwards; the other leaves and the brand
// read as zero until cpu_info_complete or an accessor below fills them.
// Read only the feature leaves through it: copying or scanning the whole
// record takes cpu_info_complete (another thread may be filling the rest).
const cpu_info* cpu_info_get() noexcept;
// cpu_info_complete: the same record with every leaf and the brand filled.
const cpu_info* cpu_info_complete() noexcept;

// cpu_info_decode: fills the decoded fields (vendor, family, model, stepping,
// brand, tuning, tier order) of ci from its raw leaves (the brand is zero
// until the brand leaves are filled). Used by the fill and by tests
// that build made-up records.
void cpu_info_decode(cpu_info* ci) noexcept;

// cpu_tuning_class: the tuning class for a vendor string, family and model.
uint32_t cpu_tuning_class(const char* vendor, uint32_t family, uint32_t model) noexcept;

// cpu_has: whether the record reports feature f (with the XCR0 rule for the
// AVX and XOP families). A pure function of the record.
bool cpu_has(const cpu_info& ci, cpu_feature f) noexcept;

// cpu_leaf_offset: the byte offset in raw of leaf `leaf` (subleaf 0), or -1
// for leaves outside the stored blocks.
int32_t cpu_leaf_offset(uint32_t leaf) noexcept;

// cpu_leaf: copies the 16-byte entry (EAX, EBX, ECX, EDX) of leaf `leaf`
// (subleaf 0) to out; zeros for leaves outside the stored blocks.
void cpu_leaf(const cpu_info& ci, uint32_t leaf, uint32_t out[4]) noexcept;

// Accessors of the process record; each fills it completely first if needed.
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

// A dispatch slot: the chosen variant of one operation, either a function or
// a kernel table, held in a std::atomic with relaxed loads and stores (every
// thread that resolves stores the same value). A function slot starts at the
// operation's first-call resolver, which stores the choice and runs it; a
// table slot starts null and is chosen on its first use (get_or_choose).
// Resolvers are pure functions of a record: T* xxx_choose(const cpu_info&).
// Tests force a tier with tarn_test::slot_override.
template <class T>
struct dispatch_slot {
    using choose_fn = T*(const cpu_info&) noexcept;
    std::atomic<T*> ptr;
    constexpr explicit dispatch_slot(T* initial) noexcept : ptr(initial) {}
    T* get() const noexcept { return ptr.load(std::memory_order_relaxed); }
    void set(T* p) noexcept { ptr.store(p, std::memory_order_relaxed); }
    // choose_now: stores choose(process record) and returns it (a resolver's body).
    T* choose_now(choose_fn* choose) noexcept
    {
        T* p = choose(*cpu_info_get());
        set(p);
        return p;
    }
    // get_or_choose: the slot's value, chosen first when the slot is still null.
    T* get_or_choose(choose_fn* choose) noexcept
    {
        T* p = get();
        return p ? p : choose_now(choose);
    }
};

// vector_state_clear: on processors with AVX, zeroes the upper halves of the
// vector registers (vzeroupper) that a caller's AVX or AVX-512 code may have
// left set, so the legacy-SSE code after it runs at full speed; nothing on
// others. Public operations whose kernels (or compiled SSE2 moves) are
// legacy-SSE encoded call it on entry.
void vector_state_clear() noexcept;

// Kernel tables (rows widest first) all end the same way: the last row has
// blocks_per_group 1 and a kernel that takes any count, so a walk stops after it.
