// BLAKE2b at its eight digest sizes: plain, salted, personalised, keyed and
// HMAC forms.
#include "crypto/hash/construction_templates.h"
#include "crypto/hash/internal_blake2.h"

TARN_BLAKE2_SIZE_DEFINE(blake2b, 128, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 160, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 192, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 224, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 256, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 320, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 384, void)
TARN_BLAKE2_SIZE_DEFINE(blake2b, 512, void)
