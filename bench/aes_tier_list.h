// The AES tiers the per-tier cycle counts force in turn, with the features
// each needs; runnable() tells whether this processor has them.
#pragma once

#include "crypto/cipher/aes/internal.h"

#include <vector>

namespace tarn_bench {

struct aes_tier_entry {
    const aes_tier* tier;
    std::vector<cpu_feature> needs;
    bool runnable() const
    {
        for (cpu_feature f : needs)
            if (!cpu_has(*cpu_info_get(), f))
                return false;
        return true;
    }
};

inline const std::vector<aes_tier_entry>& aes_tier_list()
{
    static const std::vector<aes_tier_entry> list = {
        {&aes_tier_generic, {}},
        {&aes_tier_sse2, {CPU_SSE2}},
        {&aes_tier_ssse3, {CPU_SSE2, CPU_SSSE3}},
        {&aes_tier_aesni, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL}},
        {&aes_tier_vaes, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2}},
        {&aes_tier_avx512, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
        {&aes_tier_avx512_alt,
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
    };
    return list;
}

}  // namespace tarn_bench
