// AES and GHASH tier forcing: the lists of tiers with what they need, and
// guards that hold the slots at one tier for their lifetime. Every AES or
// GHASH test that forces a tier does it here.
#pragma once

#include "crypto/cipher/aes/internal.h"
#include "tests/support/cpu.h"

#include <string>
#include <vector>

namespace tarn_test {

// A tier (AES or GHASH) and the features it needs.
template <class Tier>
struct tier_case {
    const Tier* tier;
    // A vector, not an initializer_list: the tier list is copied into a
    // std::vector, and a copied initializer_list would outlive its array.
    std::vector<cpu_feature> needs;
    const char* name() const { return tier->name; }
    bool runnable() const
    {
        for (cpu_feature f : needs)
            if (!machine_has(f))
                return false;
        return true;
    }
};
using aes_tier_case = tier_case<aes_tier>;
using ghash_tier_case = tier_case<ghash_tier>;

// The AVX-512 tier with the composed GCM (the wide counter and GHASH kernels
// one after the other from 16 blocks on) in place of the stitched 512-bit
// kernels: what Ice Lake, Tiger Lake, Rocket Lake and Granite Rapids run,
// which no tier-order rule names.
inline const aes_tier* aes_tier_avx512_composed()
{
    static const aes_tier t = [] {
        aes_tier c = aes_tier_avx512;
        c.name = "avx512_composed";
        c.aes_gcm_encrypt_blocks = aes_tier_vaes.aes_gcm_encrypt_blocks;
        c.aes_gcm_decrypt_blocks = aes_tier_vaes.aes_gcm_decrypt_blocks;
        return c;
    }();
    return &t;
}

inline const std::vector<aes_tier_case>& aes_tiers()
{
    static const std::vector<aes_tier_case> tiers = {
        {&aes_tier_generic, {}},
        {&aes_tier_sse2, {CPU_SSE2}},
        {&aes_tier_ssse3, {CPU_SSE2, CPU_SSSE3}},
        {&aes_tier_aesni, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL}},
        {&aes_tier_vaes, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2}},
        {&aes_tier_avx512, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
        {aes_tier_avx512_composed(),
         {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
        {&aes_tier_avx512_alt, {CPU_AESNI, CPU_SSSE3, CPU_PCLMUL, CPU_VAES, CPU_VPCLMUL, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}},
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

// GHASH tiers; force_ghash holds both GHASH slots at one.
inline const std::vector<ghash_tier_case>& ghash_tiers()
{
    static const std::vector<ghash_tier_case> tiers = {
        {&ghash_tier_generic, {}},
        {&ghash_tier_sse2, {CPU_SSE2}},
        {&ghash_tier_pclmul, {CPU_PCLMUL, CPU_SSSE3}},
        {&ghash_tier_avx2, {CPU_VPCLMUL, CPU_AVX2, CPU_PCLMUL, CPU_SSSE3}},
        {&ghash_tier_avx512, {CPU_VPCLMUL, CPU_AVX512F, CPU_AVX512BW, CPU_AVX2, CPU_PCLMUL, CPU_SSSE3}},
    };
    return tiers;
}

class force_ghash {
public:
    explicit force_ghash(const ghash_tier* t)
        : update_(ghash_update_blocks_slot, t->update), precompute_(ghash_precompute_slot, t->precompute)
    {
    }

private:
    slot_override<ghash_update_fn> update_;
    slot_override<ghash_precompute_fn> precompute_;
};

// AES and GHASH tiers together for the AEAD tests: each AES tier with the
// portable GHASH, and each other GHASH tier with the last AES tier.
struct aead_tier_case {
    const aes_tier_case* aes;
    const ghash_tier_case* ghash;
    std::string name() const { return std::string(aes->name()) + "+" + ghash->name(); }
    bool runnable() const { return aes->runnable() && ghash->runnable(); }
};

inline const std::vector<aead_tier_case>& aead_tiers()
{
    static const std::vector<aead_tier_case> tiers = [] {
        std::vector<aead_tier_case> v;
        for (const auto& a : aes_tiers())
            v.push_back({&a, &ghash_tiers().front()});
        for (size_t g = 1; g < ghash_tiers().size(); g++)
            v.push_back({&aes_tiers().back(), &ghash_tiers()[g]});
        return v;
    }();
    return tiers;
}

// Forces both the AES and the GHASH tier of an AEAD case.
class force_aead {
public:
    explicit force_aead(const aead_tier_case& t) : aes_(t.aes->tier), ghash_(t.ghash->tier) {}

private:
    force_aes aes_;
    force_ghash ghash_;
};

}  // namespace tarn_test
