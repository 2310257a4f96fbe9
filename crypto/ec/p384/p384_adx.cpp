// P-384 field pair on 64-bit limbs with MULX and ADX.
#include "crypto/ec/p384/p384_internal.h"

#include "crypto/ec/fixed/fixed_field.h"

TARN_FIXED_ADX_PAIR(p384, p384_consts)
