// SM2 field pair on 64-bit limbs with MULX and ADX: the same Montgomery
// product (R = 2^256), so the same words as the plain and SSE2 pairs.
#include "crypto/ec/sm2/internal.h"

#include "crypto/ec/fixed/fixed_field.h"

TARN_FIXED_ADX_PAIR(sm2, sm2_consts)
