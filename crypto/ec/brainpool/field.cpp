// Brainpool field, plain member: CIOS Montgomery multiplication and square
// over 32-bit words, and the out-of-line mask barriers of the SSE2 member.
#include "crypto/ec/brainpool/field_internal.h"
#include "crypto/ec/brainpool/internal.h"

// Supplies the portable multiplication, with the square as the product of a with itself, so both
// give fully reduced words by the same path. The inputs are read before r is written, so r may be
// a or b. The barrier's empty asm makes the mask opaque to the compiler, which then cannot turn
// the masked selection into a branch; it sits here, apart from its SSE2 callers, and is marked
// noinline.
#define TARN_BRAINPOOL_FIELD_GENERIC(N)                                                            \
    void brainpool##N##_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,         \
                                          const ecp_field_ctx* ctx) noexcept                      \
    {                                                                                              \
        bp_mul_cios<brainpool##N##_consts>(r, a, b, ctx->scratch);                                 \
    }                                                                                              \
    void brainpool##N##_field_sqr_generic(mp_limb* r, const mp_limb* a,                           \
                                          const ecp_field_ctx* ctx) noexcept                      \
    {                                                                                              \
        bp_mul_cios<brainpool##N##_consts>(r, a, a, ctx->scratch);                                 \
    }                                                                                              \
    [[gnu::noinline]] uint32_t brainpool##N##_mask_barrier(uint32_t mask) noexcept                \
    {                                                                                              \
        __asm__("" : "+r"(mask));                                                                  \
        return mask;                                                                               \
    }

// Each multiplication leaves its accumulator of W + 2 words in ctx->scratch: 10, 14 and 18 words
// for these sizes.
TARN_BRAINPOOL_FIELD_GENERIC(256)
TARN_BRAINPOOL_FIELD_GENERIC(384)
TARN_BRAINPOOL_FIELD_GENERIC(512)
