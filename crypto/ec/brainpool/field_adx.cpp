// Brainpool field, adx member: CIOS Montgomery multiplication and a square
// with each cross product once, on 64-bit limbs, compiled for MULX and ADX.
// Same words as the other members.
#include "crypto/ec/brainpool/internal.h"
#include "crypto/ec/brainpool/field.h"

#define TARN_BRAINPOOL_FIELD_ADX(N)                                                                \
    TARN_TARGET("bmi2,adx")                                                                        \
    void brainpool##N##_field_mul_adx(mp_limb* r, const mp_limb* a, const mp_limb* b,             \
                                      const ecp_field_ctx*) noexcept                              \
    {                                                                                              \
        bp_mul_cios64<brainpool##N##_consts>(r, a, b);                                         \
    }                                                                                              \
    TARN_TARGET("bmi2,adx")                                                                        \
    void brainpool##N##_field_sqr_adx(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept \
    {                                                                                              \
        bp_sqr_sos64<brainpool##N##_consts>(r, a);                                          \
    }

TARN_BRAINPOOL_FIELD_ADX(256)
TARN_BRAINPOOL_FIELD_ADX(384)
TARN_BRAINPOOL_FIELD_ADX(512)
