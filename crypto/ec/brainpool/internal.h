// Brainpool internals: the constants of each size, the field kernels, point
// routines and scalar multiplications of the plain and SSE2 members, the
// tuning flag and the variant choice, for the curves' own files and tests.
#pragma once

#include "crypto/ec/brainpool/brainpool.h"
#include "crypto/ec/brainpool/consts.h"
#include "crypto/runtime/cpu.h"

#include <atomic>
#include <stdint.h>

// The members of one size: field pair, points and multiplications. The
// mixed addition returns all ones (flag clear) when both operands are equal.
// Besides the plain (32-bit) and SSE2 members, an adx member multiplies with
// 64-bit limbs (MULX/ADX); all three return the same words.
#define TARN_BRAINPOOL_MEMBER_DECLS(N, m)                                                          \
    void brainpool##N##_field_mul_##m(mp_limb* r, const mp_limb* a, const mp_limb* b,             \
                                      const ecp_field_ctx* ctx) noexcept;                         \
    void brainpool##N##_field_sqr_##m(mp_limb* r, const mp_limb* a,                               \
                                      const ecp_field_ctx* ctx) noexcept;                         \
    void brainpool##N##_point_double_##m(mp_limb* out, const mp_limb* in,                         \
                                         const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;    \
    uint32_t brainpool##N##_point_add_mixed_##m(mp_limb* out, const mp_limb* in1,                 \
                                                const mp_limb* in2, const mp_limb* one,           \
                                                const ecp_field_ctx* ctx, mp_limb* scratch,       \
                                                bool flag) noexcept;                              \
    void brainpool##N##_point_add_##m(mp_limb* out, const mp_limb* in1, const mp_limb* in2,       \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;       \
    void brainpool##N##_fixed_table_build_##m(mp_limb* table, const mp_limb* base,                \
                                              const ecp_field_ctx* ctx,                           \
                                              mp_limb* scratch) noexcept;                         \
    void brainpool##N##_mul_fixed_##m(mp_limb* out, const mp_limb* k, const mp_limb* table,       \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;       \
    void brainpool##N##_mul_var_##m(mp_limb* out, const mp_limb* k, const mp_limb* point,         \
                                    const mp_limb* blind, const ecp_field_ctx* ctx,               \
                                    mp_limb* scratch) noexcept;                                   \
    void brainpool##N##_muladd_##m(mp_limb* out, const mp_limb* u1, const mp_limb* table,         \
                                   const mp_limb* u2, const mp_limb* q,                           \
                                   const ecp_field_ctx* ctx) noexcept;                            \
    extern const fixed_curve_ops brainpool##N##_ops_##m;

// The SSE2 multiply's constants: m0inv, 0xffffffff, p_0 .. p_(W-1), each in
// the low word of its 16 bytes.
template <class C>
struct brainpool_sse2_consts {
    alignas(16) uint32_t v[4 * (C::W + 2)] = {};
    constexpr brainpool_sse2_consts() noexcept
    {
        v[0] = C::M0INV;
        v[4] = 0xffffffff;
        for (uint32_t i = 0; i < C::W; i++)
            v[4 * (i + 2)] = C::P[i];
    }
};

#define TARN_BRAINPOOL_DECLS(N)                                                                    \
    TARN_BRAINPOOL_MEMBER_DECLS(N, generic)                                                        \
    TARN_BRAINPOOL_MEMBER_DECLS(N, sse2)                                                           \
    TARN_BRAINPOOL_MEMBER_DECLS(N, adx)                                                            \
    /* Identity kept out of line, so the final selection stays branch-free. */                    \
    uint32_t brainpool##N##_mask_barrier(uint32_t mask) noexcept;                                  \
    /* Set: the SSE2 square takes its product-scanning path. */                                   \
    extern std::atomic<uint8_t> brainpool##N##_cpu_tuning;                                         \
    extern const brainpool_sse2_consts<brainpool##N##_consts> brainpool##N##_field_sse2_consts;   \
    /* Entry index of a window of count entries (2W words each); zeros outside. */                \
    void brainpool##N##_select_sse2(mp_limb* out, const mp_limb* window, uint32_t count,          \
                                    int32_t index) noexcept;                                      \
    void brainpool##N##_select16_sse2(mp_limb* out, const mp_limb* table, int32_t index) noexcept; \
    /* The variant cache and its resolver. */                                                     \
    extern dispatch_slot<const fixed_curve_ops> brainpool##N##_ops_slot;                           \
    const fixed_curve_ops* brainpool##N##_ops_choose(const cpu_info& ci) noexcept;

TARN_BRAINPOOL_DECLS(256)
TARN_BRAINPOOL_DECLS(384)
TARN_BRAINPOOL_DECLS(512)

// brainpool_tuning_choose: the square's tuning flag for a processor: AMD
// family 0x17 up to model 0x2f, and every Hygon, take the product-scanning
// square.
uint8_t brainpool_tuning_choose(const cpu_info& ci) noexcept;

// Field scratch the kernels need: plain W + 2, SSE2 multiply W + 1, the
// product-scanning square 21W + 11 (with the alignment of its start).
constexpr uint32_t brainpool_field_scratch_words(uint32_t w) noexcept { return 21 * w + 11; }
// Scratch of the entries: 70W for [k]P, then the field scratch.
constexpr uint32_t brainpool_scratch_words(uint32_t w) noexcept { return 91 * w + 11; }
constexpr uint32_t brainpool_windows(uint32_t bits) noexcept { return (bits + 7) / 7; }
