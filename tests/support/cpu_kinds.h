// Made-up records of the processor kinds the tier-order rules
// (crypto/runtime/cpu.cpp) were measured on or must tell apart, for the
// resolvers' tables of cases.
#pragma once

#include "tests/support/cpu.h"
#include "tests/support/cpu_classes.h"

#include <cstring>

namespace tarn_test {

// ci with the cpu_core_mark bits `marks` added to CPUID leaf 7 EDX, decoded
// again.
inline cpu_info with_core_marks(cpu_info ci, uint32_t marks)
{
    uint8_t* edx = ci.raw + cpu_leaf_offset(7) + 12;
    uint32_t w;
    memcpy(&w, edx, 4);
    w |= marks;
    memcpy(edx, &w, 4);
    cpu_info_decode(&ci);
    return ci;
}

// What the three kinds below share: AVX-512 with IFMA, VBMI and GFNI, VAES
// and VPCLMULQDQ, AES-NI, SHA, BMI1 and BMI2.
inline cpu_info avx512_cpu(const char* vendor, uint32_t family, uint32_t model)
{
    return fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX, CPU_AVX2,
                     CPU_AVX512F, CPU_AVX512BW, CPU_AVX512VL, CPU_AVX512DQ, CPU_AVX512IFMA,
                     CPU_AVX512VBMI, CPU_AESNI, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_GFNI, CPU_SHA,
                     CPU_RDRAND, CPU_LZCNT, CPU_BMI1, CPU_BMI2, CPU_ADX},
                    vendor, family, model);
}

// Intel Rocket Lake: family 6 model 0xA7, AVX-512 without AMX or AVX512-FP16.
inline cpu_info rocket_lake_cpu()
{
    return avx512_cpu("GenuineIntel", 6, 0xA7);
}

// AMD Zen 5 (the EPYC measured): family 0x1A model 2.
inline cpu_info zen5_cpu()
{
    return avx512_cpu("AuthenticAMD", 0x1A, 0x02);
}

// A Sapphire Rapids class Xeon (AMX, AVX512-FP16): model 0x8F natively, 0xA7
// as the measured guest reports it.
inline cpu_info sapphire_rapids_cpu(uint32_t model = 0xA7)
{
    return with_core_marks(avx512_cpu("GenuineIntel", 6, model), CPU_MARK_AMX_TILE | CPU_MARK_AVX512FP16);
}

// ci with CPUID leaf 1's stepping field set, decoded again.
inline cpu_info with_stepping(cpu_info ci, uint32_t stepping)
{
    uint8_t* eax = ci.raw + cpu_leaf_offset(1);
    uint32_t w;
    memcpy(&w, eax, 4);
    w = (w & ~0xFu) | (stepping & 0xF);
    memcpy(eax, &w, 4);
    cpu_info_decode(&ci);
    return ci;
}

// Intel Xeon Skylake-SP (family 6 model 0x55 stepping 4, the guest the
// wide-clock-cost class was measured on): AVX-512 F/BW/DQ/VL/CD, AVX2, BMI2,
// ADX, AES-NI, PCLMULQDQ; no IFMA, VBMI, VAES, VPCLMULQDQ, GFNI or SHA.
// (CD has no cpu_feature: nothing here needs it.)
inline cpu_info skylake_sp_cpu()
{
    return with_stepping(fake_cpu({CPU_SSE, CPU_SSE2, CPU_SSSE3, CPU_SSE41, CPU_SSE42, CPU_AVX, CPU_AVX2,
                                   CPU_AVX512F, CPU_AVX512BW, CPU_AVX512VL, CPU_AVX512DQ, CPU_AESNI,
                                   CPU_PCLMUL, CPU_RDRAND, CPU_LZCNT, CPU_BMI1, CPU_BMI2, CPU_ADX},
                                  "GenuineIntel", 6, 0x55),
                         4);
}

// AMD EPYC Zen 3 (family 0x19 model 0x01), from its CPUID dump: AVX2, BMI2,
// ADX, SHA, AES-NI, 256-bit VAES and VPCLMULQDQ; no AVX-512.
inline cpu_info zen3_cpu()
{
    return cpu_record_from_dump("amd-epyc-zen3-19-01.txt");
}

// Intel Ice Lake server (family 6 model 0x6A), on the operating systems'
// list of cores that lower their clock for 512-bit work: the features of
// avx512_cpu (IFMA, VBMI, GFNI, VAES, VPCLMULQDQ, SHA).
inline cpu_info ice_lake_sp_cpu()
{
    return avx512_cpu("GenuineIntel", 6, 0x6A);
}

}  // namespace tarn_test
