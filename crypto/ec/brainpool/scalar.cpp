// Brainpool scalar multiplications on the t1 curves: [k]G from the
// run-time base-point table (signed 7-bit windows, no doublings), [k]P with
// signed 5-bit windows over 16 batch-normalised multiples, and the
// variable-time [u1]G + [u2]Q. Both constant-time ones end with the masked
// doubling that covers an equal-point last addition (bit w - 1 of n clear).
#include "crypto/ec/brainpool/members_internal.h"

#define TARN_BRAINPOOL_SCALAR(N, m)                                                                \
    void brainpool##N##_mul_fixed_##m(mp_limb* out, const mp_limb* k, const mp_limb* table,       \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept        \
    {                                                                                              \
        fx_scalar<brainpool##N##_consts, bp##N##_##m>::mul_fixed(out, k, table, 7, ctx, scratch);  \
    }                                                                                              \
    void brainpool##N##_mul_var_##m(mp_limb* out, const mp_limb* k, const mp_limb* point,         \
                                    const mp_limb* blind, const ecp_field_ctx* ctx,               \
                                    mp_limb* scratch) noexcept                                    \
    {                                                                                              \
        fx_scalar<brainpool##N##_consts, bp##N##_##m>::mul_var(out, k, point, blind, ctx,          \
                                                               scratch);                          \
    }                                                                                              \
    void brainpool##N##_muladd_##m(mp_limb* out, const mp_limb* u1, const mp_limb* table,         \
                                   const mp_limb* u2, const mp_limb* q,                           \
                                   const ecp_field_ctx* ctx) noexcept                             \
    {                                                                                              \
        fx_scalar<brainpool##N##_consts, bp##N##_##m>::muladd(out, u1, table, 7, u2, q, ctx);      \
    }

TARN_BRAINPOOL_EACH_MEMBER(TARN_BRAINPOOL_SCALAR)

// The constant-time selections, exposed for tests: index -1 (a zero digit)
// or any index outside the table gives zeros.
#define TARN_BRAINPOOL_SELECT(N)                                                                   \
    void brainpool##N##_select_sse2(mp_limb* out, const mp_limb* window, uint32_t count,          \
                                    int32_t index) noexcept                                       \
    {                                                                                              \
        fx_scalar<brainpool##N##_consts, bp##N##_sse2>::select(out, window, count,                 \
                                                               (uint32_t)(index + 1));            \
    }                                                                                              \
    void brainpool##N##_select16_sse2(mp_limb* out, const mp_limb* table, int32_t index) noexcept \
    {                                                                                              \
        brainpool##N##_select_sse2(out, table, 16, index);                                         \
    }

TARN_BRAINPOOL_SELECT(256)
TARN_BRAINPOOL_SELECT(384)
TARN_BRAINPOOL_SELECT(512)
