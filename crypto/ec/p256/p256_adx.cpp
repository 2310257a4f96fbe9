// P-256 field pair on 64-bit limbs with MULX and ADX.
#include "crypto/ec/p256/p256_internal.h"

#include "crypto/ec/fixed/fixed_field.h"

TARN_FIXED_ADX_PAIR(p256, p256_consts)
