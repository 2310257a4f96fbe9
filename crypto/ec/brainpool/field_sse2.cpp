// Brainpool field, SSE2 member: FIOS multiplication in 64-bit lanes, and the
// square by the same loop or, with the tuning flag set, by product scanning.
#include "crypto/ec/brainpool/field_internal.h"
#include "crypto/ec/brainpool/internal.h"

// Binds the SSE2 kernels to one size, together with the constants and the tuning flag they read.
// Multiplication goes through the FIOS loop, while the square checks the flag on each call and
// takes either that loop or product scanning. The flag starts at 0, meaning FIOS, and a relaxed
// load is enough because both paths return the same words: a stale value costs speed, not
// correctness. The constants are read through __m128i pointers, so they must be aligned to 16
// bytes.
#define TARN_BRAINPOOL_FIELD_SSE2(N)                                                               \
    std::atomic<uint8_t> brainpool##N##_cpu_tuning{0};                                             \
    constinit const brainpool_sse2_consts<brainpool##N##_consts>                                   \
        brainpool##N##_field_sse2_consts{};                                                        \
    void brainpool##N##_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,            \
                                       const ecp_field_ctx* ctx) noexcept                         \
    {                                                                                              \
        bp_mul_fios<brainpool##N##_consts>(r, a, b, ctx->scratch,                                  \
                                           brainpool##N##_field_sse2_consts.v,                     \
                                           brainpool##N##_mask_barrier);                           \
    }                                                                                              \
    void brainpool##N##_field_sqr_sse2(mp_limb* r, const mp_limb* a,                              \
                                       const ecp_field_ctx* ctx) noexcept                         \
    {                                                                                              \
        if (brainpool##N##_cpu_tuning.load(std::memory_order_relaxed))                             \
            bp_sqr_scan<brainpool##N##_consts>(r, a, ctx->scratch);                                \
        else                                                                                       \
            bp_mul_fios<brainpool##N##_consts>(r, a, a, ctx->scratch,                              \
                                               brainpool##N##_field_sse2_consts.v,                 \
                                               brainpool##N##_mask_barrier);                       \
    }

// ctx->scratch must fit the larger square path whatever the flag says: FIOS stores W + 1 words,
// scanning up to 21 W + 11, which is 179, 263 and 347 words here.
TARN_BRAINPOOL_FIELD_SSE2(256)
TARN_BRAINPOOL_FIELD_SSE2(384)
TARN_BRAINPOOL_FIELD_SSE2(512)
