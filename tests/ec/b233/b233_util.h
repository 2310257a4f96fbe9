// Shared helpers of the B-233 tests: the tiers with what they need, forcing
// a tier, elements as bit sets.
#pragma once

#include "crypto/ec/b233/b233_internal.h"
#include "tests/support/cpu.h"

#include <array>
#include <initializer_list>
#include <random>
#include <stdint.h>
#include <string.h>

namespace b233_test {

using elem = std::array<uint32_t, 8>;

// Features as a bit set (a static table must not hold initializer lists,
// whose arrays would not outlive its initialisation).
constexpr uint64_t needs(std::initializer_list<cpu_feature> fs)
{
    // Feature f takes bit f, so order and repeats in the list make no difference and an empty list
    // gives 0. Enumerators have to be below 64 for the shift to be defined.
    uint64_t m = 0;
    for (cpu_feature f : fs)
        m |= uint64_t{1} << f;
    return m;
}
// Turns each set bit back into its cpu_feature; one feature the machine lacks is enough for false.
// A mask of 0 asks for nothing and passes, which is how the generic row runs everywhere.
inline bool machine_runs(uint64_t mask)
{
    for (uint32_t f = 0; f < 64; f++)
        if ((mask >> f) & 1 && !tarn_test::machine_has(static_cast<cpu_feature>(f)))
            return false;
    return true;
}
using point = std::array<uint32_t, 16>;
using proj = std::array<uint32_t, 24>;

// Direct pointers to one vector tier's functions, so a test can call them without going through
// b233_ops_slot. The macro below fills the fields by position, so the two orders have to match.
struct tier {
    const char* name;
    const binary_curve_ops* ops;
    uint64_t need;
    void (*mul)(uint32_t*, const uint32_t*, const uint32_t*) noexcept;
    void (*sqr)(uint32_t*, const uint32_t*) noexcept;
    void (*normalize)(uint32_t*, const uint32_t*) noexcept;
    void (*linear_map)(uint32_t*, const uint32_t*, const uint32_t*) noexcept;
    void (*inv)(uint32_t*, const uint32_t*) noexcept;
    // Takes out (24 words), k, the number of low bits of k to use, the point and an optional
    // randomiser. Returns all ones when the product is infinity, else 0.
    uint32_t (*ladder)(uint32_t*, const uint32_t*, uint32_t, const uint32_t*,
                       const uint32_t*) noexcept;
    // Null where a tier has no affine addition. Returns 1 for a finite sum and 0 for infinity,
    // unlike the ladder's mask.
    uint32_t (*add_affine)(uint32_t*, uint32_t*, const uint32_t*, const uint32_t*) noexcept;
    bool runnable() const { return machine_runs(need); }
};

#define B233_TEST_TIER(T, ADD, ...)                                                       \
    tier                                                                                  \
    {                                                                                     \
        #T, &b233_ops_##T, needs({__VA_ARGS__}), b233_fe_mul_##T, b233_fe_sqr_##T,               \
            b233_fe_normalize_##T, b233_fe_linear_map_##T, b233_inv_##T, b233_mul_ladder_##T, \
            ADD                                                                           \
    }
inline const tier vector_tiers[] = {
    B233_TEST_TIER(sse41, b233_add_affine_sse41, CPU_SSE41, CPU_SSSE3, CPU_PCLMUL),
    B233_TEST_TIER(avx, b233_add_affine_avx, CPU_AVX, CPU_PCLMUL),
    B233_TEST_TIER(avx2, b233_add_affine_avx2, CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL),
    B233_TEST_TIER(avx512, nullptr, CPU_AVX512F, CPU_AVX512VL, CPU_AVX2, CPU_PCLMUL,
                   CPU_VPCLMUL),
};
#undef B233_TEST_TIER

// Every table of the entries, the portable one first.
struct table_row {
    const char* name;
    const binary_curve_ops* ops;
    uint64_t need;
    bool runnable() const { return machine_runs(need); }
};
inline const table_row all_tables[] = {
    {"generic", &b233_ops_generic, 0},
    {"sse41", &b233_ops_sse41, needs({CPU_SSE41, CPU_SSSE3, CPU_PCLMUL})},
    {"avx", &b233_ops_avx, needs({CPU_AVX, CPU_PCLMUL})},
    {"avx2", &b233_ops_avx2, needs({CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL})},
    {"avx512", &b233_ops_avx512,
     needs({CPU_AVX512F, CPU_AVX512VL, CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL})},
};

// Holds the entries at one table for a scope.
struct force_tier {
    tarn_test::slot_override<const binary_curve_ops> slot;
    explicit force_tier(const binary_curve_ops* ops) : slot(b233_ops_slot, ops) {}
};

// i has to be below 256. Exponents from 233 up give unreduced elements: 233 = 7 * 32 + 9, so
// monomial(233) sets bit 9 of word 7.
inline elem monomial(uint32_t i)
{
    elem e{};
    e[i / 32] |= 1u << (i % 32);
    return e;
}
inline elem random_elem(std::mt19937& rng, bool canonical = true)
{
    elem e;
    for (auto& w : e)
        w = rng();
    // Seven full words and 9 bits make 224 + 9 = 233 bits. Without the mask the element is a
    // random 256-bit, partially reduced value.
    if (canonical)
        e[7] &= 0x1ff;
    return e;
}
inline elem from(const uint32_t* p)
{
    elem e;
    memcpy(e.data(), p, sizeof e);
    return e;
}

}  // namespace b233_test
