// Brainpool field, adx member: CIOS Montgomery multiplication on 64-bit limbs
// with MULX and the two carry chains of ADCX/ADOX (field_adx_asm.cpp); the
// square is the product with itself. Same words as the other members.
#include "crypto/ec/brainpool/internal.h"

#define TARN_BRAINPOOL_FIELD_ADX(N)                                                                \
    void brainpool##N##_field_mul_adx(mp_limb* r, const mp_limb* a, const mp_limb* b,             \
                                      const ecp_field_ctx*) noexcept                              \
    {                                                                                              \
        brainpool##N##_mont_mul_adx(r, a, b);                                                      \
    }                                                                                              \
    void brainpool##N##_field_sqr_adx(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept \
    {                                                                                              \
        brainpool##N##_mont_mul_adx(r, a, a);                                                      \
    }

TARN_BRAINPOOL_FIELD_ADX(256)
TARN_BRAINPOOL_FIELD_ADX(384)
TARN_BRAINPOOL_FIELD_ADX(512)
