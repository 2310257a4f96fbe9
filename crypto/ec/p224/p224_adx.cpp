// P-224 field pair on 64-bit limbs with MULX and ADX.
#include "crypto/ec/p224/p224_internal.h"

#include "crypto/ec/fixed/fixed_field.h"

TARN_FIXED_ADX_PAIR(p224, p224_consts)
