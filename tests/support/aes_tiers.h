// AES tier forcing: the list of tiers with what they need, and a guard that
// holds all 26 AES slots at one tier for its lifetime. Every AES test that
// forces a tier does it here.
#pragma once

#include "crypto/cipher/aes/internal.h"
#include "tests/support/cpu.h"

#include <vector>

namespace tarn_test {

struct aes_tier_case {
    const aes_tier* tier;
    std::vector<cpu_feature> needs;  // owned: a list member would dangle after construction
    const char* name() const { return tier->name; }
    bool runnable() const
    {
        for (cpu_feature f : needs)
            if (!machine_has(f))
                return false;
        return true;
    }
};

inline const std::vector<aes_tier_case>& aes_tiers()
{
    static const std::vector<aes_tier_case> tiers = {
        {&aes_tier_generic, {}},
        {&aes_tier_aesni, {CPU_AESNI, CPU_SSSE3}},
    };
    return tiers;
}

// Installs a tier; restores the slots' previous contents on destruction.
class force_aes {
public:
    explicit force_aes(const aes_tier* t)
    {
#define AES_SAVE(op, type) saved_.op = op##_slot.get();
        AES_OPERATIONS(AES_SAVE)
#undef AES_SAVE
        aes_install_tier(t);
    }
    ~force_aes() { aes_install_tier(&saved_); }
    force_aes(const force_aes&) = delete;
    force_aes& operator=(const force_aes&) = delete;

private:
    aes_tier saved_{};
};

}  // namespace tarn_test

// Inside a loop over aes_tiers(): names and passes over tiers this machine
// cannot run.
#define TARN_SKIP_AES_TIER_IF_MISSING(t)                                   \
    if (!(t).runnable()) {                                                \
        std::cout << "tier " << (t).name()                                \
                  << " not run: not supported by this processor\n";      \
        continue;                                                         \
    }
