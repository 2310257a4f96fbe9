// The five operation tables, the tier choice and the nine entry points.
#include "crypto/ec/gf233/gf233.h"
#include "crypto/ec/k233/internal.h"

// The initialiser is positional, so its order must match the fields of binary_curve_ops.
// point_on_curve and point_check_subgroup share a signature, so swapping them would still compile.
#define K233_OPS(sfx, scratch)                                                                  \
    const binary_curve_ops k233_ops_##sfx = {                                                   \
        k233_point_on_curve_##sfx, k233_point_decompress_##sfx, k233_point_check_subgroup_##sfx, \
        k233_point_to_affine_##sfx, k233_point_check_x_##sfx,   k233_mul_var_##sfx,              \
        k233_mul_fixed_##sfx,       k233_muladd_##sfx,          scratch};
// The carry-less tiers share a 99-word scratch size, set by the any-point path: 15 words for 60
// digit bytes, 18 for r0 and r1, 66 for the scalar reduction.
K233_OPS(avx512, k233_scratch_words_pclmul)
K233_OPS(avx2, k233_scratch_words_pclmul)
K233_OPS(avx, k233_scratch_words_pclmul)
K233_OPS(sse41, k233_scratch_words_pclmul)
K233_OPS(generic, k233_scratch_words_generic)
#undef K233_OPS

uint32_t k233_scratch_words_pclmul() noexcept { return 99; }
// This is the count passed to k233_tau_recode, which also writes a closing digit at index 59.
uint32_t k233_window_digits() noexcept { return 59; }
// Digits are odd, from -15 to 15, so eight table entries suffice.
uint32_t k233_window_points() noexcept { return 15; }

// For example, AVX2 with PCLMULQDQ but no VPCLMULQDQ gets the avx table.
const binary_curve_ops* k233_ops_choose(const cpu_info& ci) noexcept
{
    switch (gf233_tier_choose(ci)) {
    case GF233_TIER_AVX512:
        return &k233_ops_avx512;
    case GF233_TIER_AVX2:
        return &k233_ops_avx2;
    case GF233_TIER_AVX:
        return &k233_ops_avx;
    case GF233_TIER_SSE41:
        return &k233_ops_sse41;
    default:
        return &k233_ops_generic;
    }
}

// Null means no tier has been chosen yet; ops() fills the slot on first use.
dispatch_slot<const binary_curve_ops> k233_ops_slot{nullptr};

namespace {
const binary_curve_ops* ops() noexcept { return k233_ops_slot.get_or_choose(k233_ops_choose); }
}  // namespace

bool k233_point_on_curve(const uint32_t* p) noexcept { return ops()->point_on_curve(p); }

bool k233_point_decompress(uint32_t* out, const uint32_t* x, uint8_t bit) noexcept
{
    return ops()->point_decompress(out, x, bit);
}

bool k233_point_check_subgroup(const uint32_t* p) noexcept
{
    return ops()->point_check_subgroup(p);
}

// The carry-less tiers ignore scratch but the generic one receives it, so callers must supply it
// regardless.
bool k233_point_to_affine(uint32_t* out, const uint32_t* p, uint32_t* scratch) noexcept
{
    return ops()->point_to_affine(out, p, scratch);
}

bool k233_point_check_x(const uint32_t* p, const uint32_t* r) noexcept
{
    return ops()->point_check_x(p, r);
}

void k233_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* blind,
                  uint32_t* scratch) noexcept
{
    ops()->mul_var(out, k, p, blind, scratch);
}

void k233_mul_fixed(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept
{
    ops()->mul_fixed(out, k, scratch);
}

// No scratch parameter: the carry-less tiers keep their 99 words on the stack.
void k233_muladd(uint32_t* out, const uint32_t* u1, const uint32_t* u2, const uint32_t* q) noexcept
{
    ops()->muladd(out, u1, u2, q);
}

// The size depends on the chosen tier, so callers should not hard-code it.
uint32_t k233_scratch_words() noexcept { return ops()->scratch_words(); }
