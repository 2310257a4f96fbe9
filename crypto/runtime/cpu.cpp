// CPUID record, decoding and the feature tests every resolver uses.
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/internal.h"

#include <cpuid.h>
#include <string.h>

namespace {

cpu_info g_cpu;

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t out[4]) noexcept
{
    __cpuid_count(leaf, subleaf, out[0], out[1], out[2], out[3]);
}

// The standard leaves the feature tests read, besides leaf 0.
constexpr uint32_t feature_leaves_std[] = {1, 7};

bool is_feature_leaf_std(uint32_t n) noexcept
{
    for (uint32_t f : feature_leaves_std)
        if (n == f)
            return true;
    return false;
}

// The maximum leaf of each half of the leaf space.
struct leaf_limits {
    uint32_t std_max;
    uint32_t ext_max;
};

// Stores a leaf only when the maximum leaf of its half of the space covers it.
void guarded_query(cpu_query_fn* query, const leaf_limits& lim, uint8_t* dst, uint32_t leaf,
                   uint32_t subleaf) noexcept
{
    uint32_t max = leaf < 0x80000000u ? lim.std_max : lim.ext_max;
    if (max == 0 || max < leaf)
        return;
    uint32_t r[4];
    query(leaf, subleaf, r);
    memcpy(dst, r, 16);
}

// The last leaf of a block to read: none when the base leaf (already stored)
// does not belong to the block's range.
uint32_t block_last(const uint8_t* block, uint32_t base, uint32_t span) noexcept
{
    uint32_t eax;
    memcpy(&eax, block, 4);
    if ((eax >> 16) != (base >> 16))
        return base;
    return eax < base + span ? eax : base + span;
}

void fill_block(cpu_query_fn* query, const leaf_limits& lim, uint8_t* block, uint32_t base,
                uint32_t span) noexcept
{
    guarded_query(query, lim, block, base, 0);
    const uint32_t last = block_last(block, base, span);
    for (uint32_t leaf = base + 1; leaf <= last; leaf++)
        guarded_query(query, lim, block + 16 * (leaf - base), leaf, 0);
}

// The limits the features step found, read back from the leaves it stored
// (an unstored leaf 0 or 0x80000000 means no leaf of its half is read).
leaf_limits stored_limits(const cpu_info& ci) noexcept
{
    leaf_limits lim;
    memcpy(&lim.std_max, ci.raw + CPU_RAW_STD, 4);
    memcpy(&lim.ext_max, ci.raw + CPU_RAW_EXT, 4);
    return lim;
}

// XGETBV is only legal with OSXSAVE; the caller checks.
TARN_TARGET("xsave") uint64_t read_xcr0() noexcept
{
    return __builtin_ia32_xgetbv(0);
}

bool osxsave(const uint8_t* std_block) noexcept
{
    uint32_t ecx;
    memcpy(&ecx, std_block + 16 + 8, 4);
    return (ecx >> 27) & 1;
}

// CPUID traps to the hypervisor on virtual machines, about a microsecond or
// more each, and a current processor has some sixty leaves: the dispatch
// slots need five of them, the rest is read only when asked for.
const cpu_info* fill_features() noexcept
{
    cpu_info* ci = &g_cpu;
    // The EFLAGS ID bit always toggles on x86-64: CPUID is present.
    cpu_info_fill_features_with(ci, cpuid);
    ci->xcr0 = osxsave(ci->block_std) ? read_xcr0() : 0;
    return ci;
}

const cpu_info* fill_rest() noexcept
{
    cpu_info_get();
    cpu_info_fill_rest_with(&g_cpu, cpuid);
    return &g_cpu;
}

bool bit(const cpu_info& ci, uint32_t leaf, int reg, int b) noexcept
{
    uint32_t w[4];
    cpu_leaf(ci, leaf, w);
    return (w[reg] >> b) & 1;
}

enum { EAX, EBX, ECX, EDX };

}  // namespace

void cpu_info_fill_features_with(cpu_info* ci, cpu_query_fn* query) noexcept
{
    uint8_t* raw = ci->raw;
    ci->block_std = raw + CPU_RAW_STD;
    ci->block_20000000 = raw + CPU_RAW_20000000;
    ci->block_ext = raw + CPU_RAW_EXT;
    ci->block_transmeta = raw + CPU_RAW_TRANSMETA;
    ci->block_centaur = raw + CPU_RAW_CENTAUR;

    uint32_t r[4];
    query(0, 0, r);
    leaf_limits lim;
    lim.std_max = r[0];
    uint32_t ext[4];
    query(0x80000000u, 0, ext);
    lim.ext_max = ext[0];
    if (lim.std_max != 0) {
        memcpy(raw + CPU_RAW_STD, r, 16);
        // A maximum above 0xFFFF is garbage: keep leaf 0 only.
        if (lim.std_max <= 0xFFFF)
            for (uint32_t n : feature_leaves_std)
                guarded_query(query, lim, raw + CPU_RAW_STD + 16 * n, n, 0);
    }
    if (lim.ext_max >= 0x80000000u)
        memcpy(raw + CPU_RAW_EXT, ext, 16);
    if (block_last(raw + CPU_RAW_EXT, 0x80000000u, 63) >= 0x80000001u)
        guarded_query(query, lim, raw + CPU_RAW_EXT + 16, 0x80000001u, 0);
    cpu_info_decode(ci);
}

void cpu_info_fill_rest_with(cpu_info* ci, cpu_query_fn* query) noexcept
{
    uint8_t* raw = ci->raw;
    const leaf_limits lim = stored_limits(*ci);
    if (lim.std_max != 0 && lim.std_max <= 0xFFFF) {
        guarded_query(query, lim, raw + CPU_RAW_STD_SUB1, 0, 1);
        uint32_t last = lim.std_max < 63 ? lim.std_max : 63;
        for (uint32_t n = 1; n <= last; n++) {
            if (!is_feature_leaf_std(n))
                guarded_query(query, lim, raw + CPU_RAW_STD + 16 * n, n, 0);
            guarded_query(query, lim, raw + CPU_RAW_STD_SUB1 + 16 * n, n, 1);
        }
    }
    fill_block(query, lim, raw + CPU_RAW_20000000, 0x20000000u, 7);
    const uint32_t ext_last = block_last(raw + CPU_RAW_EXT, 0x80000000u, 63);
    for (uint32_t leaf = 0x80000002u; leaf <= ext_last; leaf++)
        guarded_query(query, lim, raw + CPU_RAW_EXT + 16 * (leaf - 0x80000000u), leaf, 0);
    fill_block(query, lim, raw + CPU_RAW_TRANSMETA, 0x80860000u, 7);
    fill_block(query, lim, raw + CPU_RAW_CENTAUR, 0xC0000000u, 7);
    memcpy(ci->brand, raw + CPU_RAW_EXT + 16 * 2, 48);
}

void cpu_info_fill_with(cpu_info* ci, cpu_query_fn* query) noexcept
{
    cpu_info_fill_features_with(ci, query);
    cpu_info_fill_rest_with(ci, query);
}

const cpu_info* cpu_info_get() noexcept
{
    static const cpu_info* const ci = fill_features();
    return ci;
}

const cpu_info* cpu_info_complete() noexcept
{
    static const cpu_info* const ci = fill_rest();
    return ci;
}

void cpu_info_decode(cpu_info* ci) noexcept
{
    const uint8_t* std_block = ci->raw + CPU_RAW_STD;
    memcpy(ci->vendor + 0, std_block + 4, 4);   // EBX
    memcpy(ci->vendor + 4, std_block + 12, 4);  // EDX
    memcpy(ci->vendor + 8, std_block + 8, 4);   // ECX
    ci->vendor[12] = 0;

    uint32_t eax;
    memcpy(&eax, std_block + 16, 4);
    uint32_t base_family = (eax >> 8) & 0xF;
    ci->stepping = eax & 0xF;
    uint32_t model = (eax >> 4) & 0xF;
    if (base_family == 6 || base_family == 15)
        model += ((eax >> 16) & 0xF) << 4;
    ci->model = static_cast<uint8_t>(model);
    uint32_t family = base_family;
    if (base_family == 15)
        family += (eax >> 20) & 0xFF;
    ci->family = static_cast<uint16_t>(family);

    const uint8_t* ext = ci->raw + CPU_RAW_EXT;
    memcpy(ci->brand, ext + 16 * 2, 48);
    ci->brand[48] = 0;
    ci->tuning = cpu_tuning_class(ci->vendor, ci->family, ci->model);
    uint32_t leaf7[4];
    cpu_leaf(*ci, 7, leaf7);
    ci->tier_order = cpu_tier_order_class(ci->vendor, ci->family, ci->model, leaf7[EDX]);
}

// Each row measured side by side with the other tiers of its module: each
// kernel forced in turn in one process, pinned to one core, the fastest and
// the median of repeated runs.
const cpu_tier_order_rule cpu_tier_order_rules[] = {
    // AMD family 0x1A (Zen 5, measured on an EPYC of model 2): the
    // row-vectorised BLAKE2b (AVX2) and BLAKE2s (SSSE3, AVX-512VL)
    // compressions are 2.0x, 2.4x and 1.7x slower than the scalar code
    // (vector integer operations take two cycles there, and one block is a
    // single dependency chain). Whirlpool from 64 B to 16 KiB: the AVX-512
    // form (VBMI, GFNI) takes 0.27-0.45 of the eight-table code's time, the
    // four-table (SSE) form 1.05-1.2x. Tiger from 64 B to 16 KiB: the
    // portable code takes 0.87-0.99 of the SSE2 form's time.
    {"AuthenticAMD", 0x1A, 0x00, 0xFF, 0,
     CPU_ORDER_PORTABLE_BLAKE2B | CPU_ORDER_PORTABLE_BLAKE2S | CPU_ORDER_WHIRLPOOL_EIGHT_TABLES |
         CPU_ORDER_PORTABLE_TIGER},
    // SHA-512's AVX2 kernel (generated assembly) against the AVX-512VL form
    // (bench_hash pinned, four runs on the same EPYC): faster from 1 KiB on,
    // by 5-10% at 1 KiB in every run and at 16 KiB in 5 of 6; 7-11% slower
    // at 64 B, which the short-input row (the compact kernel) serves. With
    // it SHA-512 runs at 1.02 of OpenSSL's time at 16 KiB and 1.01 at 1 KiB,
    // SHA-384 at 1.03 at 16 KiB, HMAC-SHA-512 at 1.06 at 16 KiB. Both kernels
    // work on 256-bit registers, so the rule takes the whole family.
    {"AuthenticAMD", 0x1A, 0x00, 0xFF, 0, CPU_ORDER_SHA512_AVX2},
    // The rules below were measured on the same EPYC (model 2) and go to the
    // server cores of that family, models 0x00-0x1F, which run 512-bit
    // operations on full-width units; the client cores (some with
    // 256-bit units) keep the default until measured.
    // SHA3-256, SHA3-512 and SHAKE256 from 64 B to 16 KiB take 0.87-0.93 of
    // the portable code's time with Keccak one lane per AVX-512VL
    // register, 0.95-0.99 with BMI2 and 1.02-1.08 with the five-register
    // AVX-512 form.
    {"AuthenticAMD", 0x1A, 0x00, 0x1F, 0, CPU_ORDER_KECCAK_AVX512_LANES},
    // The stitched 512-bit GCM kernels take 0.94-1.01 of the composed
    // kernels' time at 16 blocks (256 B) and 0.77-0.97 from 17 blocks to
    // 16 KiB (AES-128 seal and open, AES-256 seal); below 16 blocks both run
    // the AES-NI kernels.
    {"AuthenticAMD", 0x1A, 0x00, 0x1F, 0, CPU_ORDER_STITCHED_GCM_512},
    // A Poly1305 message of 8 to 15 blocks takes 0.77-0.90 of the time
    // through the portable loop alone that it takes with the IFMA kernel on
    // one group and the portable loop on the rest; from 16 blocks both run
    // the IFMA kernel.
    {"AuthenticAMD", 0x1A, 0x00, 0x1F, 0, CPU_ORDER_POLY1305_IFMA_TWO_GROUPS},
    // P-256's table scan in 512-bit registers: the 37 scans of a [k]G take
    // 0.53 of the AVX2 form's time, [k]G 0.92-0.93 (8.0 / 8.4 us against
    // 8.6 / 9.1 us, fastest / median), with no slow phase in 48 processes
    // once every entry is loaded whole (a masked load that reads nothing
    // took a slow path on each call while a table page was unmapped or not
    // yet marked accessed).
    {"AuthenticAMD", 0x1A, 0x00, 0x1F, 0, CPU_ORDER_P256_SELECT_512},
    // AMD family 0x19, the Zen 3 cores (measured on an EPYC of model 0x01,
    // a KVM guest; Vermeer, 0x20-0x2F, is built from the same core dies,
    // and Rembrandt and Cezanne, 0x40-0x5F, have the same core; the Zen 4
    // models between them are not measured). The BMI2 Keccak (generated
    // assembly) takes 0.87-0.88 of the portable code's time at 16 KiB in
    // pinned runs (SHA3-256 and SHA3-512, the fastest of 2,000 interleaved
    // runs; 0.87-0.88 in bench_sha3's tier lines), and 0.89-0.92 for a
    // single permutation (the fastest of 50,000). Tiger at 16 KiB: the SSE2
    // form is 1.06-1.14x slower than the portable code in six pinned runs,
    // 1.03-1.10x at 64 B, 1 KiB and 16 KiB. Whirlpool: the four-table (SSE)
    // form is 1.00-1.05x slower than the eight-table code at 16 KiB in five
    // pinned runs, 1.01-1.09x (medians) at 64 B, 1 KiB and 16 KiB. Zen 1 and
    // 2 (family 0x17) are not measured.
    {"AuthenticAMD", 0x19, 0x00, 0x0F, 0,
     CPU_ORDER_KECCAK_BMI2 | CPU_ORDER_PORTABLE_TIGER | CPU_ORDER_WHIRLPOOL_EIGHT_TABLES},
    {"AuthenticAMD", 0x19, 0x20, 0x2F, 0,
     CPU_ORDER_KECCAK_BMI2 | CPU_ORDER_PORTABLE_TIGER | CPU_ORDER_WHIRLPOOL_EIGHT_TABLES},
    {"AuthenticAMD", 0x19, 0x40, 0x5F, 0,
     CPU_ORDER_KECCAK_BMI2 | CPU_ORDER_PORTABLE_TIGER | CPU_ORDER_WHIRLPOOL_EIGHT_TABLES},
    // Intel family 6 model 0xA7 with AVX512-FP16, as a KVM guest on a
    // Sapphire Rapids class Xeon (AMX, AVX512-FP16) reports it; Rocket Lake,
    // the desktop core of that model number, has neither and is not
    // measured. The four-table Whirlpool is 1.06x slower than the
    // eight-table one (it matters only when AVX-512 is off: the AVX-512 form
    // is 2.6x faster than either); the Tiger forms are level, the SSE2 one
    // 1.02-1.03x slower than the portable one in every pinned run.
    {"GenuineIntel", 6, 0xA7, 0xA7, CPU_MARK_AVX512FP16,
     CPU_ORDER_WHIRLPOOL_EIGHT_TABLES | CPU_ORDER_PORTABLE_TIGER},
    // Intel Sapphire and Emerald Rapids: the stitched 512-bit GCM kernels
    // take 0.66-0.78 of the time of the wide counter and GHASH kernels run
    // one after the other at 1024 blocks, 0.62-0.91 from 16 to 65 blocks
    // (AES-128 and AES-256, both directions), measured on the guest above.
    // Models 0x8F and 0xCF are those two server cores alone; model 0xA7
    // takes the rule only with AVX512-FP16, which Rocket Lake lacks. Other
    // cores with 512-bit VAES (Ice Lake, Tiger Lake, Rocket Lake, Granite
    // Rapids) keep the composed kernels until measured there.
    {"GenuineIntel", 6, 0x8F, 0x8F, 0, CPU_ORDER_STITCHED_GCM_512},
    {"GenuineIntel", 6, 0xA7, 0xA7, CPU_MARK_AVX512FP16, CPU_ORDER_STITCHED_GCM_512},
    {"GenuineIntel", 6, 0xCF, 0xCF, 0, CPU_ORDER_STITCHED_GCM_512},
    // Intel Sapphire and Emerald Rapids (the same guest, the same keys): a
    // Poly1305 message of 8 to 15 blocks takes 1.08x (8 blocks) to 1.26x (9
    // to 15, the IFMA kernel on one group and the portable loop on the
    // rest) the time of the portable loop alone; from 16 blocks the IFMA
    // kernel takes 0.75x and less.
    {"GenuineIntel", 6, 0x8F, 0x8F, 0, CPU_ORDER_POLY1305_IFMA_TWO_GROUPS},
    {"GenuineIntel", 6, 0xA7, 0xA7, CPU_MARK_AVX512FP16, CPU_ORDER_POLY1305_IFMA_TWO_GROUPS},
    {"GenuineIntel", 6, 0xCF, 0xCF, 0, CPU_ORDER_POLY1305_IFMA_TWO_GROUPS},
    // The same cores and keys: P-256's 64-entry table scan in 512-bit
    // registers (a lane-mask test and a masked OR per entry) takes 0.7 of
    // the time of the AVX2 form (two 256-bit halves, each masked and ORed),
    // and [k]G 0.85. AMD Zen 4 runs 512-bit operations as two 256-bit
    // halves (level at best) and keeps the AVX2 form, as do the other Intel
    // cores until measured.
    {"GenuineIntel", 6, 0x8F, 0x8F, 0, CPU_ORDER_P256_SELECT_512},
    {"GenuineIntel", 6, 0xA7, 0xA7, CPU_MARK_AVX512FP16, CPU_ORDER_P256_SELECT_512},
    {"GenuineIntel", 6, 0xCF, 0xCF, 0, CPU_ORDER_P256_SELECT_512},
    // Intel family 6 model 0x55 (Skylake-SP, the KVM guest of the tuning
    // class, no VBMI or GFNI for the AVX-512 form): the eight-table
    // Whirlpool takes 0.92-0.94 of the four-table (SSE) form's time at
    // 16 KiB. Cascade and Cooper Lake share the model and the core.
    {"GenuineIntel", 6, 0x55, 0x55, 0, CPU_ORDER_WHIRLPOOL_EIGHT_TABLES},
};
const size_t cpu_tier_order_rule_count = sizeof cpu_tier_order_rules / sizeof cpu_tier_order_rules[0];

uint32_t cpu_tier_order_class(const char* vendor, uint32_t family, uint32_t model,
                              uint32_t leaf7_edx) noexcept
{
    uint32_t order = 0;
    for (const cpu_tier_order_rule& r : cpu_tier_order_rules)
        if (strcmp(vendor, r.vendor) == 0 && family == r.family && model >= r.model_first &&
            model <= r.model_last && (leaf7_edx & r.marks) == r.marks)
            order |= r.order;
    return order;
}

uint32_t cpu_tuning_class(const char* vendor, uint32_t family, uint32_t model) noexcept
{
    if (strcmp(vendor, "GenuineIntel") == 0) {
        if (family != 6)
            return 0;
        if (model == 0x0F || model == 0x16)
            return CPU_TUNING_SLOW_PSHUFB;
        // Cores that lower their clock for 512-bit work. Model 0x55
        // (Skylake-SP, Cascade Lake, Cooper Lake) was measured, on a
        // Skylake-SP KVM guest at 2.0 GHz: after one 512-bit instruction a
        // chain of scalar additions runs 1.10-1.23x slower for 4 ms, after a
        // stall of about 12.5 us; after the same work in 256-bit registers
        // 0.98-1.04. Ice Lake (0x6A, 0x6C, 0x7D, 0x7E) and Tiger Lake (0x8C,
        // 0x8D) are not measured: they follow the list of such cores that
        // operating-system kernels keep (Skylake-X, Ice Lake, Tiger Lake),
        // where those kernels prefer 256-bit registers.
        static constexpr uint32_t wide_clock_cost[] = {0x55, 0x6A, 0x6C, 0x7D, 0x7E, 0x8C, 0x8D};
        for (uint32_t m : wide_clock_cost)
            if (model == m)
                return CPU_TUNING_WIDE_CLOCK_COST;
        return 0;
    }
    if (strcmp(vendor, "AuthenticAMD") == 0) {
        if (family <= 0x16)
            return CPU_TUNING_SLOW_256;
        if (family == 0x17)
            return model <= 0x2F ? CPU_TUNING_SLOW_256 : CPU_TUNING_ALT_AVX512;
        if (family == 0x18 || family == 0x19)
            return CPU_TUNING_ALT_AVX512;
        if (family == 0x1A)
            return (model <= 0x1F || (model >= 0x44 && model <= 0x4F)) ? 0u : CPU_TUNING_ALT_AVX512;
        return 0;
    }
    if (strcmp(vendor, "HygonGenuine") == 0)
        return family == 0x18 ? CPU_TUNING_SLOW_256 : 0u;
    return 0;
}

int32_t cpu_leaf_offset(uint32_t leaf) noexcept
{
    if (leaf < 64)
        return int32_t(CPU_RAW_STD + 16 * leaf);
    if (leaf >= 0x20000000u && leaf < 0x20000008u)
        return int32_t(CPU_RAW_20000000 + 16 * (leaf - 0x20000000u));
    if (leaf >= 0x80000000u && leaf < 0x80000040u)
        return int32_t(CPU_RAW_EXT + 16 * (leaf - 0x80000000u));
    if (leaf >= 0x80860000u && leaf < 0x80860008u)
        return int32_t(CPU_RAW_TRANSMETA + 16 * (leaf - 0x80860000u));
    if (leaf >= 0xC0000000u && leaf < 0xC0000008u)
        return int32_t(CPU_RAW_CENTAUR + 16 * (leaf - 0xC0000000u));
    return -1;
}

// raw is a byte array: its words are copied out, never read through a
// uint32_t pointer (that would break the aliasing rules).
void cpu_leaf(const cpu_info& ci, uint32_t leaf, uint32_t out[4]) noexcept
{
    int32_t at = cpu_leaf_offset(leaf);
    if (at < 0)
        memset(out, 0, 16);
    else
        memcpy(out, ci.raw + at, 16);
}

bool cpu_has(const cpu_info& ci, cpu_feature f) noexcept
{
    const bool xcr0_avx = (ci.xcr0 & 0x6) == 0x6;
    const bool xcr0_avx512 = (ci.xcr0 & 0xE6) == 0xE6;
    switch (f) {
    case CPU_SSE: return bit(ci, 1, EDX, 25);
    case CPU_SSE2: return bit(ci, 1, EDX, 26);
    case CPU_SSSE3: return bit(ci, 1, ECX, 9);
    case CPU_SSE41: return bit(ci, 1, ECX, 19);
    case CPU_SSE42: return bit(ci, 1, ECX, 20);
    case CPU_AVX: return bit(ci, 1, ECX, 28) && xcr0_avx;
    case CPU_AVX2: return bit(ci, 7, EBX, 5) && xcr0_avx;
    case CPU_AVX512F: return bit(ci, 7, EBX, 16) && xcr0_avx512;
    case CPU_AVX512DQ: return bit(ci, 7, EBX, 17) && xcr0_avx512;
    case CPU_AVX512IFMA: return bit(ci, 7, EBX, 21) && xcr0_avx512;
    case CPU_AVX512VBMI: return bit(ci, 7, ECX, 1) && xcr0_avx512;
    case CPU_AVX512BW: return bit(ci, 7, EBX, 30) && xcr0_avx512;
    case CPU_AVX512VL: return bit(ci, 7, EBX, 31) && xcr0_avx512;
    case CPU_XOP: return bit(ci, 0x80000001u, ECX, 11) && xcr0_avx;  // VEX-like encoding
    case CPU_AESNI: return bit(ci, 1, ECX, 25);
    case CPU_PCLMUL: return bit(ci, 1, ECX, 1);
    case CPU_VAES: return bit(ci, 7, ECX, 9);
    case CPU_VPCLMUL: return bit(ci, 7, ECX, 10);
    case CPU_GFNI: return bit(ci, 7, ECX, 8);
    case CPU_SHA: return bit(ci, 7, EBX, 29);
    case CPU_RDRAND: return bit(ci, 1, ECX, 30);
    case CPU_LZCNT: return bit(ci, 0x80000001u, ECX, 5);
    case CPU_BMI1: return bit(ci, 7, EBX, 3);
    case CPU_BMI2: return bit(ci, 7, EBX, 8);
    case CPU_ADX: return bit(ci, 7, EBX, 19);
    case CPU_OSXSAVE: return bit(ci, 1, ECX, 27);
    }
    return false;
}

const uint8_t* cpu_leaves_std() noexcept { return cpu_info_complete()->raw + CPU_RAW_STD; }
const uint8_t* cpu_leaves_std_subleaf1() noexcept { return cpu_info_complete()->raw + CPU_RAW_STD_SUB1; }
const uint8_t* cpu_leaves_20000000() noexcept { return cpu_info_complete()->raw + CPU_RAW_20000000; }
const uint8_t* cpu_leaves_ext() noexcept { return cpu_info_complete()->raw + CPU_RAW_EXT; }
const uint8_t* cpu_leaves_transmeta() noexcept { return cpu_info_complete()->raw + CPU_RAW_TRANSMETA; }
const uint8_t* cpu_leaves_centaur() noexcept { return cpu_info_complete()->raw + CPU_RAW_CENTAUR; }
const uint8_t* cpu_info_raw() noexcept { return cpu_info_complete()->raw; }
const char* cpu_vendor() noexcept { return cpu_info_get()->vendor; }
uint16_t cpu_family() noexcept { return cpu_info_get()->family; }
uint8_t cpu_model() noexcept { return cpu_info_get()->model; }
uint8_t cpu_stepping() noexcept { return cpu_info_get()->stepping; }
const char* cpu_brand() noexcept { return cpu_info_complete()->brand; }
uint32_t cpu_tuning_flags() noexcept { return cpu_info_get()->tuning; }

uint64_t cpu_xcr0() noexcept
{
    return osxsave(cpu_info_get()->block_std) ? read_xcr0() : 0;
}
