// The tier choice and the small constants of the GF(2^233) code.
#include "crypto/ec/gf233/gf233.h"

alignas(16) const uint8_t gf233_sqr_spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11,
                                                  0x14, 0x15, 0x40, 0x41, 0x44, 0x45,
                                                  0x50, 0x51, 0x54, 0x55};
alignas(16) const uint32_t gf233_high_mask[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0x000001ff};

gf233_tier gf233_tier_choose(const cpu_info& ci) noexcept
{
    if (!cpu_has(ci, CPU_PCLMUL))
        return GF233_TIER_GENERIC;
    // cpu_has folds in the XCR0 test: AVX2 or AVX without saved YMM state
    // fall through to SSE4.1.
    if (cpu_has(ci, CPU_AVX2)) {
        if (cpu_has(ci, CPU_VPCLMUL))
            // Cores of the wide clock cost keep the 256-bit tier (cpu.cpp).
            return cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL) && cpu_wide_short_ok(ci)
                       ? GF233_TIER_AVX512
                       : GF233_TIER_AVX2;
        if (cpu_has(ci, CPU_AVX))
            return GF233_TIER_AVX;
    } else if (cpu_has(ci, CPU_AVX)) {
        return GF233_TIER_AVX;
    }
    return cpu_has(ci, CPU_SSE41) ? GF233_TIER_SSE41 : GF233_TIER_GENERIC;
}
