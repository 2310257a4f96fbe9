/*
 * Builds processor records by writing each requested feature as its CPUID bit into the record's
 * raw leaves, together with the XCR0 state it depends on. Vendor, family, model and feature bits
 * all go in first, because cpu_info_decode works from the finished leaves. The host processor is
 * not consulted.
 */
#include "tests/support/cpu.h"

#include <cstring>

namespace tarn_test {

namespace {

void set_bit(cpu_info& ci, uint32_t leaf, int reg, int bit)
{
    // OR keeps bits set by earlier features. For leaf 7 EBX bit 5, the word 4 bytes into the leaf
    // gains 0x20.
    uint8_t* at = ci.raw + cpu_leaf_offset(leaf) + 4 * reg;
    uint32_t w;
    memcpy(&w, at, 4);
    w |= 1u << bit;
    memcpy(at, &w, 4);
}

enum { EAX, EBX, ECX, EDX };

}  // namespace

cpu_info fake_cpu(std::initializer_list<cpu_feature> features, const char* vendor,
                  uint32_t family, uint32_t model)
{
    return fake_cpu(features.begin(), features.size(), vendor, family, model);
}

cpu_info fake_cpu(const cpu_feature* features, size_t n, const char* vendor, uint32_t family,
                  uint32_t model)
{
    cpu_info ci{};
    // Leaf 0: maximum leaf 7 and the vendor in EBX, EDX, ECX.
    uint32_t leaf0[4] = {7, 0, 0, 0};
    // vendor must hold at least 12 characters.
    memcpy(&leaf0[1], vendor, 4);
    memcpy(&leaf0[3], vendor + 4, 4);
    memcpy(&leaf0[2], vendor + 8, 4);
    memcpy(ci.raw + CPU_RAW_STD, leaf0, 16);
    uint32_t ext0[4] = {0x80000008u, 0, 0, 0};
    memcpy(ci.raw + CPU_RAW_EXT, ext0, 16);
    // Leaf 1 EAX: family and model in the extended encoding.
    uint32_t base_family = family >= 15 ? 15 : family;
    // Family 0x19 model 0x11 gives 0x10F10 here, and the extended family 25 - 15 = 10 then makes
    // it 0xA10F10. A model above 0xFF would spill into the extended family bits.
    uint32_t eax = (base_family << 8) | ((model & 0xF) << 4) | ((model >> 4) << 16);
    if (family >= 15)
        eax |= (family - 15) << 20;
    memcpy(ci.raw + CPU_RAW_STD + 16, &eax, 4);
    for (size_t i = 0; i < n; i++) {
        switch (features[i]) {
        case CPU_SSE: set_bit(ci, 1, EDX, 25); break;
        case CPU_SSE2: set_bit(ci, 1, EDX, 26); break;
        case CPU_SSSE3: set_bit(ci, 1, ECX, 9); break;
        case CPU_SSE41: set_bit(ci, 1, ECX, 19); break;
        case CPU_SSE42: set_bit(ci, 1, ECX, 20); break;
        // XCR0 0x7 enables x87, SSE and AVX state; the 0xE7 of the AVX-512 cases adds the mask
        // registers and the ZMM state.
        case CPU_AVX: set_bit(ci, 1, ECX, 28); ci.xcr0 |= 0x7; break;
        case CPU_AVX2: set_bit(ci, 7, EBX, 5); ci.xcr0 |= 0x7; break;
        case CPU_AVX512F: set_bit(ci, 7, EBX, 16); ci.xcr0 |= 0xE7; break;
        case CPU_AVX512DQ: set_bit(ci, 7, EBX, 17); ci.xcr0 |= 0xE7; break;
        case CPU_AVX512IFMA: set_bit(ci, 7, EBX, 21); ci.xcr0 |= 0xE7; break;
        case CPU_AVX512VBMI: set_bit(ci, 7, ECX, 1); ci.xcr0 |= 0xE7; break;
        case CPU_AVX512BW: set_bit(ci, 7, EBX, 30); ci.xcr0 |= 0xE7; break;
        case CPU_AVX512VL: set_bit(ci, 7, EBX, 31); ci.xcr0 |= 0xE7; break;
        case CPU_XOP: set_bit(ci, 0x80000001u, ECX, 11); ci.xcr0 |= 0x7; break;
        case CPU_AESNI: set_bit(ci, 1, ECX, 25); break;
        case CPU_PCLMUL: set_bit(ci, 1, ECX, 1); break;
        case CPU_VAES: set_bit(ci, 7, ECX, 9); break;
        case CPU_VPCLMUL: set_bit(ci, 7, ECX, 10); break;
        case CPU_GFNI: set_bit(ci, 7, ECX, 8); break;
        case CPU_SHA: set_bit(ci, 7, EBX, 29); break;
        case CPU_RDRAND: set_bit(ci, 1, ECX, 30); break;
        case CPU_LZCNT: set_bit(ci, 0x80000001u, ECX, 5); break;
        case CPU_BMI1: set_bit(ci, 7, EBX, 3); break;
        case CPU_BMI2: set_bit(ci, 7, EBX, 8); break;
        case CPU_ADX: set_bit(ci, 7, EBX, 19); break;
        case CPU_OSXSAVE: set_bit(ci, 1, ECX, 27); break;
        }
    }
    // XCR0 is readable only where OSXSAVE is reported, so enabled state implies that bit even if
    // the caller left it out.
    if (ci.xcr0)
        set_bit(ci, 1, ECX, 27);
    cpu_info_decode(&ci);
    return ci;
}

}  // namespace tarn_test
